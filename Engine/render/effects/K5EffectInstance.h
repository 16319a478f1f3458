#pragma once
// K5EffectInstance: the registry's entry for one effect name. It outlives its effect: a device
// reset deletes the effects and leaves the instances without one until registration gives them
// new ones, so that pointers held by meshes and by light-variant tables stay valid. An instance
// of a mesh variant also finds, on first use, its variants for fewer lights and for light maps
// without diffuse light.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"

class K5Effect;
struct K5EffectInterfaceTable;

class K5EffectInstance : public ListNode<K5EffectInstance, 0> {
public:
    explicit K5EffectInstance(const Symbol& name) : mSymbol(name) {}

    // ---- Forwarded to the effect; without one they do nothing or answer 0 / false ----
    // The technique run: the effect's current one, else the given name, else the default.
    int GetNumPasses(const String& technique);
    // Begins; with passes to run the effect's bound serials are cleared so that the first item
    // applies every interface, and a given table is applied at once.
    int Begin(K5EffectInterfaceTable* table, const String& technique);
    void BeginPass(int pass);
    void EndPass();
    void End();
    void CommitChanges();
    // Object-only applies clear the effect's textures first.
    bool ApplyParameters(K5EffectInterfaceTable* table, bool objectOnly);
    bool UsesInterface(int kind);

    // ---- Light variants ----
    // Looks up (loading when needed) the variants with two and one light, and for a variant with
    // a light map those without diffuse light; false when already resolved or not a mesh variant.
    bool ResolveLightVariants();
    // The variant for a light mask (1 no diffuse light map, 2 two lights, 4 one light); null
    // when not resolved, not a mesh variant, or for three lights (the instance itself serves).
    K5EffectInstance* GetLightVariant(uint32_t mask);
    // The next resolve looks the variants up again.
    void ClearLightVariants() { mbLightVariantsResolved = false; }
    bool AreLightVariantsResolved() const { return mbLightVariantsResolved; }

    K5Effect* GetEffect() const { return mpEffect; }
    void SetEffect(K5Effect* effect) { mpEffect = effect; }
    const Symbol& GetSymbol() const { return mSymbol; }
    void SetSymbol(const Symbol& name) { mSymbol = name; }

private:
    const String& ResolveTechnique(const String& technique) const;

    K5Effect* mpEffect = nullptr;
    bool mbLightVariantsResolved = false;
    K5EffectInstance* mpNoDiffuse = nullptr;
    K5EffectInstance* mpNoDiffuseTwoLights = nullptr;
    K5EffectInstance* mpNoDiffuseOneLight = nullptr;
    K5EffectInstance* mpTwoLights = nullptr;
    K5EffectInstance* mpOneLight = nullptr;
    Symbol mSymbol;
};
