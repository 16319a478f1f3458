/*
 * Loads effects from their binaries and keeps, for each effect name, an instance that can outlive
 * the effect it points to. The registration steps of LoadAllEffects all end in RegisterEffect and
 * then EnterEffect, where the instance is found or made and given its effect. InitEffectSystem
 * belongs before loading, since it registers the programs the binaries name. The name map, the
 * instance list and two flags are shared by all of this through one state object.
 */
#include "render/effects/EffectRegistry.h"

#include "render/device/RenderServices.h"
#include "render/effects/EffectParameterNames.h"
#include "render/effects/EffectSet.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectBinary.h"
#include "render/effects/K5EffectInstance.h"
#include "resources/cache/Handle.h"

namespace {

// EnterEffect puts an instance in both containers: the map finds it by name, and the list keeps
// creation order and is what shutdown frees from.
struct EffectRegistryState {
    Map<Symbol, K5EffectInstance*> mInstances;
    LinkedList<K5EffectInstance, 0> mList;
    // Set only when the whole of LoadAllEffects has succeeded; mbReady is separate and says
    // nothing about loaded effects.
    bool mbRegistered = false;
    bool mbReady = false;
};

// The state is made on the first call, so code running during static initialisation can use it
// too.
EffectRegistryState& TheEffectRegistry()
{
    static EffectRegistryState registry;
    return registry;
}

bool RegisterPlain(const char* name, const char* sourceFile, const char* macro = nullptr)
{
    const String macroName(macro ? macro : "");
    return RegisterEffect(String(name), String(sourceFile), macro ? &macroName : nullptr, macro ? 1 : 0, 0);
}

bool RegisterVariant(uint32_t flags, uint32_t lightMask)
{
    int count = 0;
    // The array is not freed here, because FreeEffectDefines releases it at shutdown.
    const String* macros = BuildEffectDefines(flags, lightMask, &count);
    return RegisterEffect(GetEffectVariantName(flags, lightMask), String("NormalMap3Lights.fx"), macros, count, flags);
}

} // namespace

Map<Symbol, K5EffectInstance*>& GetEffectInstanceMap() { return TheEffectRegistry().mInstances; }
LinkedList<K5EffectInstance, 0>& GetEffectInstanceList() { return TheEffectRegistry().mList; }
bool IsEffectSystemReady() { return TheEffectRegistry().mbReady; }
void SetEffectSystemReady(bool ready) { TheEffectRegistry().mbReady = ready; }
bool AreEffectsRegistered() { return TheEffectRegistry().mbRegistered; }

void InitEffectSystem()
{
    TheEffectRegistry().mbReady = true;
    InitEffectParameterNames();
    // The programs the effect binaries name.
    RegisterEffectSetPrograms();
}

// A failure leaves the effects entered so far in place. The next call goes through them again, and
// EnterEffect then reuses their instances instead of adding second ones.
bool LoadAllEffects()
{
    EffectRegistryState& r = TheEffectRegistry();
    if (r.mbRegistered)
        return true;
    if (!RegisterPlain("Simple", "Simple.fx"))
        return false;
    // With a command line (tools, tests of one scene) the mesh variants load on first use.
    if (!GetRenderServices().HasCommandLine() && !(LoadAllBaseVariants() && LoadLightVariants()))
        return false;
    if (!LoadPostEffectEffects())
        return false;
    if (!RegisterPlain("SceneGlow", "SceneGlow.fx") ||
        !RegisterPlain("SceneGlow_Deformable", "SceneGlow.fx", "SKINNING_ON"))
        return false;
    if (!RegisterPlain("ScenePreZ", "ScenePreZ.fx") ||
        !RegisterPlain("ScenePreZ_Deformable", "ScenePreZ.fx", "SKINNING_ON"))
        return false;
    r.mbRegistered = true;
    return true;
}

bool RegisterEffect(const String& name, const String& /*sourceFile*/, const String* /*macros*/, int /*macroCount*/,
                    uint32_t featureBits)
{
    // Reading the handle marks its entry used in this frame and loads a binary not loaded yet.
    Handle<K5EffectBinary> handle(name + "." + GetMetaClassDescription<K5EffectBinary>()->mpExt);
    auto* binary = static_cast<K5EffectBinary*>(handle.GetHandleObjectPointer());
    if (!binary)
        return false;
    K5Effect* effect = binary->GetEffect();
    if (!effect)
        return false;
    // The effect is entered under its own symbol, not under the name argument, so later lookups
    // depend on the symbol the binary gave it.
    return EnterEffect(effect, featureBits) != nullptr;
}

K5EffectInstance* EnterEffect(K5Effect* effect, uint32_t featureBits)
{
    if (!effect)
        return nullptr;
    effect->SetFeatureBits(featureBits);
    EffectRegistryState& r = TheEffectRegistry();
    // After a device reset the instance is still here without an effect. Reusing it keeps pointers
    // held by other code valid, and they reach the new effect through it.
    K5EffectInstance* instance = FindEffectInstance(effect->GetSymbol());
    if (!instance) {
        instance = new K5EffectInstance(effect->GetSymbol());
        r.mList.AddTail(instance);
    }
    instance->SetEffect(effect);
    instance->SetSymbol(effect->GetSymbol());
    r.mInstances[effect->GetSymbol()] = instance;
    return instance;
}

bool LoadBaseVariant(uint32_t flags) { return RegisterVariant(flags, 0); }

bool LoadEffectVariant(uint32_t flags, uint32_t lightMask)
{
    // The no-diffuse mask only has meaning with a light map, so masks 1, 3 and 5 are refused when
    // flags lack kEffectLightMap.
    if ((lightMask & kLightMaskNoDiffuse) && !(flags & kEffectLightMap))
        return false;
    return RegisterVariant(flags, lightMask);
}

bool LoadAllBaseVariants()
{
    for (uint32_t flags = 0; flags <= kEffectAllFeatures; ++flags)
        if (!LoadBaseVariant(flags))
            return false;
    return true;
}

// Flags start at 1, so the featureless variant exists with mask 0 only. Of the 63 values left, 32
// contain the light map bit, which gives 3 * 32 = 96 variants in the first loop and 2 * 63 = 126
// in the second, 222 in all.
bool LoadLightVariants()
{
    const uint32_t lightMapMasks[] = {kLightMaskNoDiffuse, kLightMaskNoDiffuse | kLightMaskTwoLights,
                                      kLightMaskNoDiffuse | kLightMaskOneLight};
    for (uint32_t mask : lightMapMasks)
        for (uint32_t flags = 1; flags <= kEffectAllFeatures; ++flags)
            if ((flags & kEffectLightMap) && !LoadEffectVariant(flags, mask))
                return false;
    for (uint32_t mask : {kLightMaskTwoLights, kLightMaskOneLight})
        for (uint32_t flags = 1; flags <= kEffectAllFeatures; ++flags)
            if (!LoadEffectVariant(flags, mask))
                return false;
    return true;
}

bool LoadPostEffectEffects()
{
    static const char* const kEffects[][2] = {
        {"FX_Simple", "ScreenSpaceFX\\FullScreenSimple.fx"},
        {"FX_GaussianBlurX1", "ScreenSpaceFX\\FullScreenGaussianBlur.fx"},
        {"FX_GaussianBlurX2", "ScreenSpaceFX\\FullScreenGaussianBlurX2.fx"},
        {"FX_GaussianBlurX3", "ScreenSpaceFX\\FullScreenGaussianBlurX3.fx"},
        {"FX_GaussianBlurX4", "ScreenSpaceFX\\FullScreenGaussianBlurX4.fx"},
        {"FX_DepthOfField", "ScreenSpaceFX\\FullScreenDepthOfField.fx"},
        {"FX_DimSelection", "ScreenSpaceFX\\FullScreenDimSelection.fx"},
        {"FX_Glow", "ScreenSpaceFX\\FullScreenGlow.fx"},
    };
    for (const auto& e : kEffects)
        if (!RegisterPlain(e[0], e[1]))
            return false;
    return true;
}

K5EffectInstance* FindEffectInstance(const Symbol& name)
{
    K5EffectInstance** found = TheEffectRegistry().mInstances.Find(name);
    return found ? *found : nullptr;
}

// Walks the effects themselves and not the instance map, so it also finds an effect that was never
// entered.
K5Effect* FindEffectByName(const Symbol& name)
{
    for (K5Effect* e = K5Effect::GetList().GetHead(); e; e = LinkedList<K5Effect, 0>::Next(e))
        if (e->GetSymbol() == name)
            return e;
    return nullptr;
}

void DeleteAllEffects()
{
    // The loop ends only because deleting an effect takes it off the global list; a saved next
    // pointer is not needed.
    while (K5Effect* e = K5Effect::GetList().GetHead())
        delete e;
}

void ReleaseEffectsForDeviceReset()
{
    DeleteAllEffects();
    EffectRegistryState& r = TheEffectRegistry();
    // Without this pass the surviving instances could keep pointers to deleted effects.
    for (K5EffectInstance* instance = r.mList.GetHead(); instance;
         instance = LinkedList<K5EffectInstance, 0>::Next(instance))
        instance->SetEffect(nullptr);
    // With the flag cleared, LoadAllEffects does its work again instead of returning at once.
    r.mbRegistered = false;
    r.mbReady = false;
}

void ShutdownEffectSystem()
{
    EffectRegistryState& r = TheEffectRegistry();
    // The map holds plain pointers to the instances deleted below, so it is emptied first.
    r.mInstances.clear();
    while (K5EffectInstance* instance = r.mList.GetHead()) {
        r.mList.Remove(instance);
        delete instance;
    }
    DeleteAllEffects();
    FreeEffectDefines();
    r.mbRegistered = false;
    r.mbReady = false;
}
