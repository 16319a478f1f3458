#pragma once
// Variants of the mesh uber effect and the quality path. A variant is named and compiled from
// six feature bits of a material (skinning 1, bump map 2, specular colour map 4, light map 8,
// environment map 16, ambient map 32) and a light mask (1 the light map carries no diffuse
// light, 2 two lights, 4 one light, 8 no light; none of 2, 4, 8: three lights). Every mesh
// effect runs the technique of the current shader path (1-3) and quality level (0 full,
// 1 medium, 2 slow).
#include <cstdint>

#include "core/string/String.h"

class K5EffectInstance;

constexpr uint32_t kEffectSkinning = 1;
constexpr uint32_t kEffectBumpMap = 2;
constexpr uint32_t kEffectSpecularMap = 4;
constexpr uint32_t kEffectLightMap = 8;
constexpr uint32_t kEffectEnvMap = 16;
constexpr uint32_t kEffectAmbientMap = 32;
constexpr uint32_t kEffectAllFeatures = 63;

constexpr uint32_t kLightMaskNoDiffuse = 1;
constexpr uint32_t kLightMaskTwoLights = 2;
constexpr uint32_t kLightMaskOneLight = 4;
constexpr uint32_t kLightMaskNoLight = 8;

// "NormalMap3Lights" with a tag per feature bit (in the order skinning, bump, environment,
// specular, light map, ambient) and the light-mask suffixes; flags 0 give the bare name.
String GetEffectVariantName(uint32_t flags, uint32_t lightMask);
// The macro names the variant was compiled with, in one process-wide array of 32 slots that the
// next call reuses; null and count 0 for flags 0, or when a set bit has no macro.
const String* BuildEffectDefines(uint32_t flags, uint32_t lightMask, int* count);
// Frees the macro array (effect-system shutdown).
void FreeEffectDefines();
// "DefaultTechnique_1_0" on path 1; "DefaultTechnique_2_0" and "DefaultTechnique" on paths 2 and
// 3 with "_MEDIUM" or "_SLOW" for levels 1 and 2; empty for anything else.
String GetTechniqueName(int path, int level);

// The name of the variant with every feature.
const String& GetFullFeatureVariantName();
// Whether the full-feature variant exists (loading it when needed) and validates the technique.
bool CanLoadFullFeatureEffect(const String& technique);
// The technique of (path, level) for the instance's effect; false when the new rendering system
// cannot run or the instance has no effect.
bool SetEffectTechnique(K5EffectInstance* instance, int path, int level);
// The technique for every registered effect that exists and does not keep its own; false at the
// first refusal.
bool SetTechniqueForAllEffects(const String& technique);

// The scripts' quality number 1-9 of a (path, level) pair, 3 (path - 1) + 1 + (2 - level); 0 for
// a pair outside paths 1-3 and levels 0-2.
int GetQualityNumber(int path, int level);
// The pair of a quality number; false (outputs unchanged) outside 1-9.
bool GetQualityFromNumber(int number, int* path, int* level);
