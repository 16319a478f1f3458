/*
 * Puts a stable object in front of an effect that may come and go: calls are passed on while an
 * effect is set and otherwise do nothing or return 0, false or null. A draw runs Begin, then
 * BeginPass and EndPass for each pass, then End. Light variants are separate instances, looked up
 * by ResolveLightVariants under derived names; until that has run, GetLightVariant answers null.
 */
#include "render/effects/K5EffectInstance.h"

#include "render/effects/EffectVariants.h"
#include "render/effects/K5Effect.h"

// Callers check for an effect first, as it is dereferenced here. The result may refer to the
// argument itself, so use it while that string lives.
const String& K5EffectInstance::ResolveTechnique(const String& technique) const
{
    if (!mpEffect->GetTechnique().empty())
        return mpEffect->GetTechnique();
    if (!technique.empty())
        return technique;
    return mpEffect->GetDefaultTechnique();
}

int K5EffectInstance::GetNumPasses(const String& technique)
{
    return mpEffect ? mpEffect->GetNumPasses(ResolveTechnique(technique)) : 0;
}

int K5EffectInstance::Begin(K5EffectInterfaceTable* table, const String& technique)
{
    if (!mpEffect)
        return 0;
    const int passes = mpEffect->Begin(ResolveTechnique(technique));
    if (passes > 0) {
        // Must precede the apply below, or interfaces whose serials match those bound earlier
        // could be skipped.
        mpEffect->ClearBoundSerials();
        if (table)
            ApplyParameters(table, false);
    }
    return passes;
}

void K5EffectInstance::BeginPass(int pass)
{
    if (mpEffect)
        mpEffect->BeginPass(pass);
}

void K5EffectInstance::EndPass()
{
    if (mpEffect)
        mpEffect->EndPass();
}

void K5EffectInstance::End()
{
    if (mpEffect)
        mpEffect->End();
}

void K5EffectInstance::CommitChanges()
{
    if (mpEffect)
        mpEffect->CommitChanges();
}

bool K5EffectInstance::ApplyParameters(K5EffectInterfaceTable* table, bool objectOnly)
{
    if (!mpEffect)
        return false;
    if (objectOnly)
        mpEffect->ClearTextures();
    return mpEffect->ApplyParameters(table, objectOnly);
}

bool K5EffectInstance::UsesInterface(int kind) { return mpEffect && mpEffect->UsesInterface(kind, false); }

bool K5EffectInstance::ResolveLightVariants()
{
    if (mbLightVariantsResolved || !mpEffect || mpEffect->GetFeatureBits() == 0)
        return false;
    const uint32_t flags = mpEffect->GetFeatureBits();
    const String name = mpEffect->GetName();
    // The names add up: for an effect called Mesh with a light map, Mesh_VND_2LGT lacks diffuse
    // light and has two lights.
    auto variant = [&](const String& variantName, uint32_t mask) {
        return K5Effect::FindOrLoadVariant(Symbol(variantName), flags, mask);
    };
    if (flags & kEffectLightMap) {
        const String noDiffuse = name + "_VND";
        mpNoDiffuse = variant(noDiffuse, kLightMaskNoDiffuse);
        mpNoDiffuseTwoLights = variant(noDiffuse + "_2LGT", kLightMaskNoDiffuse | kLightMaskTwoLights);
        mpNoDiffuseOneLight = variant(noDiffuse + "_1LGT", kLightMaskNoDiffuse | kLightMaskOneLight);
    } else {
        // Clearing the variants resets only the flag, so pointers from an earlier resolve are
        // removed here.
        mpNoDiffuse = nullptr;
        mpNoDiffuseTwoLights = nullptr;
        mpNoDiffuseOneLight = nullptr;
    }
    mpTwoLights = variant(name + "_2LGT", kLightMaskTwoLights);
    mpOneLight = variant(name + "_1LGT", kLightMaskOneLight);
    // Set whatever the lookups returned, so they are not repeated until ClearLightVariants.
    mbLightVariantsResolved = true;
    return true;
}

K5EffectInstance* K5EffectInstance::GetLightVariant(uint32_t mask)
{
    if (!mbLightVariantsResolved || !mpEffect || mpEffect->GetFeatureBits() == 0)
        return nullptr;
    if (mask & kLightMaskNoDiffuse) {
        if (!(mpEffect->GetFeatureBits() & kEffectLightMap))
            return this;
        // Two lights are tested before one. With a light map, mask 3 (1 + 2) gives the two-light
        // variant without diffuse, and mask 1 alone the one with no light suffix.
        if (mask & kLightMaskTwoLights)
            return mpNoDiffuseTwoLights;
        if (mask & kLightMaskOneLight)
            return mpNoDiffuseOneLight;
        return mpNoDiffuse;
    }
    if (mask & kLightMaskTwoLights)
        return mpTwoLights;
    if (mask & kLightMaskOneLight)
        return mpOneLight;
    return nullptr;
}
