// The interfaces of the frame rather than the object: after effect and debug.
#include "render/device/RenderSettings.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInterfaces.h"

namespace ep = effect_parameters;

namespace {
// Parameter ids passed to SetFloat; they must agree with the effect's parameter numbering.
constexpr int kDepthOfFieldFar = 55;
constexpr int kDepthOfFieldNear = 56;
constexpr int kDepthOfFieldFarRamp = 57;
constexpr int kDepthOfFieldNearRamp = 58;
constexpr int kGlowIntensity = 59;
constexpr int kDebugSpecular = 62;
constexpr int kDebugDiffuse = 63;
} // namespace

// ---- After effect ------------------------------------------------------------------------------

uint32_t K5EffectAfterEffectInterface::WriteImage(SerialImage& image) const
{
    // 8 bytes of pointer and 4 of float make the 12 of kImageSize. The focus distances are not in
    // the image: the camera's identity stands for them in the serial.
    image.AddPointer(mpCamera);
    image.AddFloat(mGlowIntensity);
    return image.GetSize();
}

// Call it after the camera and glow have been filled in, since the serial is taken from their
// current values.
void K5EffectAfterEffectInterface::UpdateSerial()
{
    SerialImage image;
    WriteImage(image);
    TakeSerial(image, mSerialMemo);
}

void K5EffectAfterEffectInterface::SetValues(K5Effect* effect, uint64_t usedMask)
{
    // Needs both the mask bit and a camera; otherwise the effect keeps the four values it had. The
    // glow below is sent whatever the mask says.
    if ((usedMask & ep::kDepthOfField) && mpCamera) {
        effect->SetFloat(kDepthOfFieldFar, mDOFFar);
        effect->SetFloat(kDepthOfFieldNear, mDOFNear);
        effect->SetFloat(kDepthOfFieldFarRamp, mDOFFarRamp);
        effect->SetFloat(kDepthOfFieldNearRamp, mDOFNearRamp);
    }
    effect->SetFloat(kGlowIntensity, mGlowIntensity);
}

// ---- Debug -------------------------------------------------------------------------------------

uint32_t K5EffectDebugInterface::WriteImage(SerialImage& image) const
{
    image.AddFloat(mSpecularScale);
    image.AddFloat(mDiffuseScale);
    return image.GetSize();
}

void K5EffectDebugInterface::Gather()
{
    const RenderSettings& settings = RenderSettings::Get();
    // Base texture mode is tested first, so with both modes on the scales are 0 specular and 1
    // diffuse.
    if (settings.mbBaseTextureOnly) {
        mSpecularScale = 0.0f;
        mDiffuseScale = 1.0f;
    } else if (settings.mbLightmapsOnly) {
        mSpecularScale = 0.0f;
        mDiffuseScale = 0.0f;
    } else {
        mSpecularScale = 1.0f;
        mDiffuseScale = 1.0f;
    }
    // Taken last, so that the serial reflects the scales just chosen.
    SerialImage image;
    WriteImage(image);
    TakeSerial(image, mSerialMemo);
}

void K5EffectDebugInterface::SetValues(K5Effect* effect, uint64_t)
{
    effect->SetFloat(kDebugSpecular, mSpecularScale);
    effect->SetFloat(kDebugDiffuse, mDiffuseScale);
}
