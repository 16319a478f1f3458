// The lights interface: its image and what it sends. The lights are chosen by the render objects.
#include "core/uid/IdSlotTable.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInterfaces.h"

using namespace os::d3dx;
namespace ep = effect_parameters;

namespace {

// Ids 0-17 belong to the three point lights, six each; the directional light and the ambient
// colour follow them, which fills the 0-22 range of the lights kind.
constexpr int kLightDirColor = 18;
constexpr int kLightDirDirection = 19;
constexpr int kLightDirIntensity = 20;
constexpr int kLightDirLightMapSpecularOnly = 21;
constexpr int kAmbientLightColor = 22;

uint64_t sSelections = 0;

D3DXVECTOR4 LightVector(const Color& c)
{
    D3DXVECTOR4 v;
    v.x = c.r;
    v.y = c.g;
    v.z = c.b;
    v.w = c.a;
    return v;
}

D3DXVECTOR4 FourFloats(float x, float y, float z, float w)
{
    D3DXVECTOR4 v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = w;
    return v;
}

} // namespace

// Holding a light pointer is not enough: the owner's id must still resolve in the slot table.
// SetValues asks this at send time, so a light whose owner has gone since the selection is sent as
// switched off.
bool K5EffectLightsInterface::SelectedLight::IsPresent() const
{
    return mpLight && GetObjectSlotTable1().Resolve(mOwnerId) != nullptr;
}

uint64_t K5EffectLightsInterface::GetSelectionCount() { return sSelections; }
void K5EffectLightsInterface::CountSelection() { ++sSelections; }

// The fields are written in a fixed order and without tags, so the order itself is part of what
// the serial stands for.
uint32_t K5EffectLightsInterface::WriteImage(SerialImage& image) const
{
    image.AddPointer(mpAgent);
    image.AddPointer(mpLightGroup);
    image.AddColor(mAmbientColor);
    // Which lights were chosen and what they send: draws of one agent and group with other
    // lights, or with lights that moved, never share a serial.
    for (const SelectedLight* light :
         {&mPointLights[0], &mPointLights[1], &mPointLights[2], &mDirectionalLight}) {
        image.AddPointer(light->mpLight);
        image.AddVector3(light->mPosition);
        image.AddColor(light->mColor);
        image.AddFloat(light->mIntensity);
        image.AddFloat(light->mMaxDistance);
        image.AddFloat(light->mMinDistance);
        image.AddBool(light->mbDynamicOnLightMap);
    }
    return image.GetSize();
}

// Has to run after the selected lights or the ambient colour change. Effects compare serials, and
// with the old one they would skip the new values.
void K5EffectLightsInterface::UpdateSerial()
{
    SerialImage image;
    WriteImage(image);
    TakeSerial(image, mSerialMemo);
}

void K5EffectLightsInterface::SetValues(K5Effect* effect, uint64_t usedMask)
{
    int count;
    // Any used id of 12-17 sends all three point lights, any of 0-11 sends the first two. With
    // neither, nothing is sent, the directional and ambient values included.
    if (usedMask & ep::kLight2)
        count = 3;
    else if (usedMask & ep::kLights01)
        count = 2;
    else
        return;

    for (int i = 0; i < count; ++i) {
        // Light i owns ids 6i to 6i+5: colour, position, intensity, maximum distance, minimum
        // distance, light-map flag. Light 2 has base 12, so its position goes to id 13 and its
        // flag to id 17.
        const int base = 6 * i;
        const SelectedLight& light = mPointLights[i];
        if (light.IsPresent()) {
            effect->SetVector3(base + 1, light.mPosition, 1.0f);
            effect->SetVector(base + 0, LightVector(light.mColor));
            effect->SetFloat(base + 2, light.mIntensity);
            effect->SetFloat(base + 3, light.mMaxDistance);
            effect->SetFloat(base + 4, light.mMinDistance);
            effect->SetFloat(base + 5, light.mbDynamicOnLightMap ? 1.0f : 0.0f);
        } else {
            // An empty slot is written in full, so that no value of an earlier draw's light stays
            // in the effect. The maximum distance of 0.001 stays just above the minimum of 0.
            effect->SetVector(base + 1, FourFloats(0.0f, 0.0f, 0.0f, 1.0f));
            effect->SetVector(base + 0, FourFloats(0.0f, 0.0f, 0.0f, 1.0f));
            effect->SetFloat(base + 2, 0.0f);
            effect->SetFloat(base + 3, 0.001f);
            effect->SetFloat(base + 4, 0.0f);
            effect->SetFloat(base + 5, 0.0f);
        }
    }

    const SelectedLight& directional = mDirectionalLight;
    if (directional.IsPresent()) {
        // For this light mPosition carries the direction, and the light-map flag feeds the
        // specular-only parameter. Its two distances enter the serial but are not sent.
        effect->SetVector3(kLightDirDirection, directional.mPosition, 1.0f);
        effect->SetVector(kLightDirColor, LightVector(directional.mColor));
        effect->SetFloat(kLightDirIntensity, directional.mIntensity);
        effect->SetFloat(kLightDirLightMapSpecularOnly, directional.mbDynamicOnLightMap ? 1.0f : 0.0f);
    } else {
        // The direction keeps unit length even with no light; the black colour and zero intensity
        // are what switch it off.
        effect->SetVector(kLightDirDirection, FourFloats(1.0f, 0.0f, 0.0f, 1.0f));
        effect->SetVector(kLightDirColor, FourFloats(0.0f, 0.0f, 0.0f, 1.0f));
        effect->SetFloat(kLightDirIntensity, 0.0f);
        effect->SetFloat(kLightDirLightMapSpecularOnly, 0.0f);
    }
    effect->SetVector(kAmbientLightColor, LightVector(mAmbientColor));
}
