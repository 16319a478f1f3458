// The triangle set's interfaces: material and textures.
#include <cmath>

#include "render/device/K5Texture.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInterfaces.h"
#include "render/effects/ShaderParams.h"

using namespace os::d3dx;
namespace ep = effect_parameters;

namespace {

// Texture ids are 30 and 33-39, material ids 50-54. They have to agree with the kind masks in
// K5EffectParameterInterface.cpp.
constexpr int kTextureMatrix = 30;
constexpr int kDiffuseMap = 33;
constexpr int kSpecularMap = 34;
constexpr int kNormalMap = 35;
constexpr int kReflectionMap = 36;
constexpr int kLightMapId = 37;
constexpr int kAmbientMap = 38;
constexpr int kLookupMap = 39;
constexpr int kSpecularExponent = 50;
constexpr int kSpecularIntensity = 51;
constexpr int kSpecularColor = 52;
constexpr int kReflectivity = 53;
constexpr int kBumpDepth = 54;

bool Uses(uint64_t usedMask, int id) { return (usedMask & ep::Id(id)) != 0; }

D3DXVECTOR4 MaterialVector(const Color& c)
{
    D3DXVECTOR4 v;
    v.x = c.r;
    v.y = c.g;
    v.z = c.b;
    v.w = c.a;
    return v;
}

// "Static Black Texture": the stand-in for a missing map.
K5Texture* BlackTexture() { return GetStaticDefaultTexture(); }

} // namespace

// ---- Material ----------------------------------------------------------------------------------

uint32_t K5EffectMaterialInterface::WriteImage(SerialImage& image) const
{
    image.AddFloat(mSpecularExponent);
    image.AddFloat(mSpecularIntensity);
    image.AddColor(mSpecularColor);
    image.AddFloat(mReflectivity);
    image.AddFloat(mBumpDepth);
    return image.GetSize();
}

// Refills the fields from the parameter block, then takes the serial. Values the effect does not
// use stay 0, so two draws that differ only in an unused bump height get the same image and
// serial. A null block leaves everything at 0.
void K5EffectMaterialInterface::Gather(const ShaderParams* set, uint64_t usedMask)
{
    mSpecularExponent = 0.0f;
    mSpecularIntensity = 0.0f;
    mSpecularColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    mReflectivity = 0.0f;
    mBumpDepth = 0.0f;
    if (set) {
        if (usedMask & ep::kMaterialSpecular) {
            // The exponent is the inverse square of the eccentricity, so a smaller value gives a
            // tighter highlight: 0.5 gives 4, 0.1 gives 100.
            mSpecularExponent = 1.0f / std::pow(set->GetEccentricity(), 2.0f);
            mSpecularColor = set->GetSpecularColor();
            // The block's reflectivity feeds two parameters: the specular intensity here and the
            // reflectivity below, each under its own test of the mask.
            mSpecularIntensity = set->GetReflectivity();
        }
        if (Uses(usedMask, kReflectivity))
            mReflectivity = set->GetReflectivity();
        // A bump height of 0.5 is sent as a depth of 1.3.
        if (Uses(usedMask, kBumpDepth))
            mBumpDepth = set->GetBumpHeight() * 2.6f;
    }
    // The serial comes last, since it must describe the final values.
    SerialImage image;
    WriteImage(image);
    TakeSerial(image, mSerialMemo);
}

void K5EffectMaterialInterface::SetValues(K5Effect* effect, uint64_t usedMask)
{
    // The three specular values are gathered and sent as a group when any one of them is used.
    // Reflectivity and bump depth below are sent without a test and are 0 when Gather found them
    // unused.
    if (usedMask & ep::kMaterialSpecular) {
        effect->SetFloat(kSpecularExponent, mSpecularExponent);
        effect->SetFloat(kSpecularIntensity, mSpecularIntensity);
        effect->SetVector(kSpecularColor, MaterialVector(mSpecularColor));
    }
    effect->SetFloat(kReflectivity, mReflectivity);
    effect->SetFloat(kBumpDepth, mBumpDepth);
}

// ---- Textures ----------------------------------------------------------------------------------

uint32_t K5EffectTexturesInterface::WriteImage(SerialImage& image) const
{
    // Textures enter by address, not by content: repainting a texture in place leaves the serial
    // as it was. Each map has its own position, so the same texture moved from one map to another
    // changes the image.
    image.AddPointer(mpDiffuse);
    image.AddPointer(mpNormal);
    image.AddPointer(mpSpecular);
    image.AddPointer(mpReflection);
    image.AddPointer(mpLightMap);
    image.AddPointer(mpAmbient);
    image.AddPointer(mpLookup);
    image.AddFloat(mXlateU);
    image.AddFloat(mXlateV);
    image.AddFloat(mScaleU);
    image.AddFloat(mScaleV);
    image.AddFloat(mRotate);
    return image.GetSize();
}

void K5EffectTexturesInterface::Gather(const ShaderParams* set, K5Texture* diffuse, const TextureTransform& transform,
                                       uint64_t usedMask)
{
    // Clearing first keeps maps of the previous draw out of both the serial and SetValues.
    mpDiffuse = mpNormal = mpSpecular = mpReflection = mpLightMap = mpAmbient = mpLookup = nullptr;
    mXlateU = mXlateV = mScaleU = mScaleV = mRotate = 0.0f;

    if (!set) {
        mpDiffuse = diffuse;
    } else {
        const RenderSettings& settings = RenderSettings::Get();
        // Fetched ahead of the tests because the diffuse choice depends on it as well as the light
        // map's own.
        K5Texture* lightMap = set->GetLightMap();
        if (Uses(usedMask, kDiffuseMap)) {
            // In light-maps-only mode the diffuse map turns white, but just for sets that have a
            // light map; others keep their own texture.
            if (settings.mbLightmapsOnly && lightMap)
                mpDiffuse = GetStaticWhiteTexture();
            else
                mpDiffuse = diffuse ? diffuse : BlackTexture();
        }
        if (Uses(usedMask, kNormalMap)) {
            K5Texture* bump = set->GetBumpMap();
            if (!bump)
                bump = BlackTexture();
            if (bump)
                mpNormal = set->IsBumpAsNormalMap() ? bump->GetNormalMap(1.0f) : bump->GetNormalMapFromHeight(1.0f);
        }
        if (Uses(usedMask, kSpecularMap))
            mpSpecular = set->GetSpecularColorMap();
        if (Uses(usedMask, kLookupMap))
            mpLookup = GetStaticLookupTexture();
        if (Uses(usedMask, kAmbientMap))
            mpAmbient = set->GetAmbientMap();
        if (Uses(usedMask, kReflectionMap)) {
            mpReflection = set->GetEnvMap();
            if (!mpReflection)
                mpReflection = BlackTexture();
        }
        if (Uses(usedMask, kLightMapId)) {
            if (!lightMap) {
                mpLightMap = BlackTexture();
            } else if (settings.mbBaseTextureOnly) {
                mpLightMap = GetStaticWhiteTexture();
            } else {
                // Called on the set's own light map only, before it is bound; the black and white
                // static textures above are shared and left alone.
                lightMap->ForceHalfAlphaOnce();
                mpLightMap = lightMap;
            }
        }
        // The test is on the block's own diffuse map, not on the texture passed in. Without one
        // all five transform values stay 0, the scales included.
        if (Uses(usedMask, kTextureMatrix) && set->GetDiffuseMap()) {
            mXlateU = transform.mXlateU;
            mXlateV = transform.mXlateV;
            mScaleU = transform.mScaleU;
            mScaleV = transform.mScaleV;
            mRotate = transform.mRotate;
        }
    }
    SerialImage image;
    WriteImage(image);
    TakeSerial(image, mSerialMemo);
}

// Scales first, then rotates about Z, then translates, as D3DX multiplies row vectors from the
// left. With scale 2, rotation 90 and a U shift of 0.5, the point (1, 0) becomes (2, 0), then (0,
// 2), then (0.5, 2). Another order would scale or turn the shift as well.
D3DXMATRIX K5EffectTexturesInterface::GetTextureMatrix() const
{
    D3DXMATRIX scale, rotation, translation, m;
    D3DXMatrixScaling(&scale, mScaleU, mScaleV, 1.0f);
    // Degrees become radians and are halved, since a quaternion holds the sine and cosine of half
    // the angle. For 90 degrees, half is about 0.785 and q is (0, 0, 0.707, 0.707).
    const float half = mRotate * 0.017453292f * 0.5f;
    const D3DXQUATERNION q{0.0f, 0.0f, std::sin(half), std::cos(half)};
    D3DXMatrixRotationQuaternion(&rotation, &q);
    D3DXMatrixTranslation(&translation, mXlateU, mXlateV, 0.0f);
    D3DXMatrixMultiply(&m, &scale, &rotation);
    D3DXMatrixMultiply(&m, &m, &translation);
    return m;
}

void K5EffectTexturesInterface::SetValues(K5Effect* effect, uint64_t usedMask)
{
    if (Uses(usedMask, kTextureMatrix))
        effect->SetMatrix(kTextureMatrix, GetTextureMatrix());
    // The diffuse map is the one map whose wrap modes are set here, read from the texture itself.
    // A null texture is still sent, but then the sampler keeps its modes.
    if (Uses(usedMask, kDiffuseMap)) {
        effect->SetTexture(kDiffuseMap, mpDiffuse);
        if (mpDiffuse)
            effect->SetSamplerWrap(kDiffuseMap, mpDiffuse->mbIsWrapU, mpDiffuse->mbIsWrapV);
    }
    // The remaining maps need no more than the texture. A new map of this sort needs an entry here
    // as well as a choice in Gather and a line in WriteImage.
    const struct {
        int id;
        K5Texture* texture;
    } maps[] = {{kSpecularMap, mpSpecular}, {kReflectionMap, mpReflection}, {kLightMapId, mpLightMap},
                {kLookupMap, mpLookup},     {kAmbientMap, mpAmbient},       {kNormalMap, mpNormal}};
    for (const auto& map : maps)
        if (Uses(usedMask, map.id))
            effect->SetTexture(map.id, map.texture);
}
