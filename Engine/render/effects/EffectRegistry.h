#pragma once
// The effect registry: a map from effect name to K5EffectInstance and the list of instances in
// creation order. Device creation registers every effect the renderer uses from its precompiled
// binary ("<name>.k5fxb"): the simple effect, the mesh variants (unless the program was started
// with a command line, when they load on first use), the post effects and the scene effects.
// A device reset deletes the effects and keeps the instances; shutdown frees both.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/Map.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"

class K5Effect;
class K5EffectInstance;

// Sets the ready flag and the parameter names.
void InitEffectSystem();
// The registration sequence, stopping with false at the first failure; once it has succeeded it
// does nothing and answers true. After a failure the next call starts again from "Simple".
bool LoadAllEffects();
// Takes the binary "<name>.k5fxb" through the object cache, gets its effect and enters it
// under the name. The source file and macros are carried for the record only.
bool RegisterEffect(const String& name, const String& sourceFile, const String* macros, int macroCount,
                    uint32_t featureBits);
// Enters an existing effect under its name: the instance of the name (made and appended when
// there is none) takes the effect, which takes the feature bits.
K5EffectInstance* EnterEffect(K5Effect* effect, uint32_t featureBits);
// Mesh variants: all 64 base variants; the 222 light variants (masks 1, 3, 5 with a light map,
// then 2, 4); one variant with a light mask (false for "no diffuse light map" without a light
// map); one base variant.
bool LoadAllBaseVariants();
bool LoadLightVariants();
bool LoadEffectVariant(uint32_t flags, uint32_t lightMask);
bool LoadBaseVariant(uint32_t flags);
// The eight screen-space effects of the post-effect chain.
bool LoadPostEffectEffects();

// The instance of the name, or null; nothing is loaded.
K5EffectInstance* FindEffectInstance(const Symbol& name);
// The first effect of the global list with the name, or null.
K5Effect* FindEffectByName(const Symbol& name);
// Deletes every effect, first to last.
void DeleteAllEffects();
// Deletes every effect, leaves every instance without one, clears both flags.
void ReleaseEffectsForDeviceReset();
// Frees every instance, deletes every effect, frees the macro array, clears both flags.
void ShutdownEffectSystem();

bool IsEffectSystemReady();
void SetEffectSystemReady(bool ready);
bool AreEffectsRegistered();

Map<Symbol, K5EffectInstance*>& GetEffectInstanceMap();
LinkedList<K5EffectInstance, 0>& GetEffectInstanceList();
