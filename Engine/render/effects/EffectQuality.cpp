// The quality path: which technique every mesh effect runs, from the current shader path and
// quality level, falling back from path 3 to 2 to 1 when the full-feature variant does not
// validate a path's technique. The render device's quality operations live here, above the
// device, because they ask the effects.
#include "core/string/Symbol.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"

namespace {

bool NewRenderingSystemCanRun() { return RenderSettings::Get().mbNewRenderingSystemSupported; }

// One path without fallback: false when the full-feature variant does not validate its
// technique; otherwise the path and level become current before the techniques are set.
bool ApplyPath(int path, int level, bool* validated)
{
    const String technique = GetTechniqueName(path, level);
    *validated = CanLoadFullFeatureEffect(technique);
    if (!*validated)
        return false;
    RenderSettings& rs = RenderSettings::Get();
    rs.mCurShaderPath = path;
    rs.mCurQualityLevel = level;
    return SetTechniqueForAllEffects(technique);
}

bool SetPath1(int level)
{
    if (RenderDevice::GetShaderPathCapability() == 0)
        return false;
    bool validated = false;
    return ApplyPath(1, level, &validated);
}

bool SetPath2(int level)
{
    if (RenderDevice::GetShaderPathCapability() < 2)
        return SetPath1(level);
    bool validated = false;
    const bool ok = ApplyPath(2, level, &validated);
    return validated ? ok : SetPath1(level);
}

bool SetPath3(int level)
{
    if (RenderDevice::GetShaderPathCapability() < 3)
        return SetPath2(level);
    bool validated = false;
    const bool ok = ApplyPath(3, level, &validated);
    return validated ? ok : SetPath2(level);
}

} // namespace

const String& GetFullFeatureVariantName()
{
    static const String sName = GetEffectVariantName(kEffectAllFeatures, 0);
    return sName;
}

bool CanLoadFullFeatureEffect(const String& technique)
{
    static const Symbol sSymbol(GetFullFeatureVariantName());
    K5EffectInstance* instance = K5Effect::FindOrLoadVariant(sSymbol, kEffectAllFeatures, 0);
    K5Effect* effect = instance ? instance->GetEffect() : nullptr;
    return effect && effect->ValidateTechnique(technique);
}

bool SetEffectTechnique(K5EffectInstance* instance, int path, int level)
{
    if (!NewRenderingSystemCanRun() || !instance || !instance->GetEffect())
        return false;
    return instance->GetEffect()->SetTechnique(GetTechniqueName(path, level));
}

bool SetTechniqueForAllEffects(const String& technique)
{
    for (K5EffectInstance* instance : GetEffectInstanceList().Walk()) {
        K5Effect* effect = instance->GetEffect();
        if (effect && !effect->IsFixedTechnique() && !effect->SetTechnique(technique))
            return false;
    }
    return true;
}

bool RenderDevice::IsQualityLevelAvailable(int path, int level)
{
    return NewRenderingSystemCanRun() && CanLoadFullFeatureEffect(GetTechniqueName(path, level));
}

bool RenderDevice::SetCurQualityLevel(int path, int level)
{
    if (!NewRenderingSystemCanRun())
        return false;
    switch (path) {
    case 1: return SetPath1(level);
    case 2: return SetPath2(level);
    case 3: return SetPath3(level);
    default: return false;
    }
}
