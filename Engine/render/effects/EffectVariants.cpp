/*
 * Turns a material's feature bits and light mask into a variant name and macro list, and a path
 * and level into a technique name or quality number. Names and macros walk the same two tables, so
 * each tag stays paired with its macro and both follow table order. The macro array is shared
 * state that every successful build overwrites.
 */
#include "render/effects/EffectVariants.h"

#include <bit>
#include <new>

namespace {

constexpr int kDefineSlots = 32;

// The feature bits in naming order: environment (16) comes before specular (4).
struct VariantFeature {
    uint32_t mBit;
    const char* mpTag;
    const char* mpMacro;
};
constexpr VariantFeature kFeatures[] = {
    {kEffectSkinning, "_SKN", "SKINNING_ON"},          {kEffectBumpMap, "_BMP", "BUMP_TEXTURE"},
    {kEffectEnvMap, "_ENV", "ENV_TEXTURE"},            {kEffectSpecularMap, "_SPC", "SPECULAR_COLOR_TEXTURE"},
    {kEffectLightMap, "_LGT", "LGT_TEXTURE"},          {kEffectAmbientMap, "_AMB", "AMBIENT_TEXTURE"},
};
constexpr VariantFeature kLightMasks[] = {
    {kLightMaskNoDiffuse, "_VND", "VAR_NO_DIFFUSE_LIGHTMAP"},
    {kLightMaskTwoLights, "_2LGT", "VAR_2_LIGHT"},
    {kLightMaskOneLight, "_1LGT", "VAR_1_LIGHT"},
    {kLightMaskNoLight, "_0LGT", "VAR_0_LIGHT"},
};

// The one macro array, made on first use and reused by every later call.
String* sDefines = nullptr;

} // namespace

String GetEffectVariantName(uint32_t flags, uint32_t lightMask)
{
    String name("NormalMap3Lights");
    if (flags == 0)
        return name;
    // Each feature writes its tag with 1 or 0, while a light mask bit adds a tag only when set.
    // Flags 5 with mask 2 give "NormalMap3Lights_SKN1_BMP0_ENV0_SPC1_LGT0_AMB0_2LGT".
    for (const VariantFeature& f : kFeatures) {
        name += f.mpTag;
        name += (flags & f.mBit) ? "1" : "0";
    }
    for (const VariantFeature& m : kLightMasks)
        if (lightMask & m.mBit)
            name += m.mpTag;
    return name;
}

const String* BuildEffectDefines(uint32_t flags, uint32_t lightMask, int* count)
{
    *count = 0;
    if (flags == 0)
        return nullptr;
    if (!sDefines)
        sDefines = new (std::nothrow) String[kDefineSlots];
    if (!sDefines)
        return nullptr;
    // Counts all set bits, known or not, to compare with what the tables supply. Flags 65 give a
    // total of 2 but fill only one slot, so the build returns null with count 0.
    const int total = std::popcount(flags) + std::popcount(lightMask);
    if (total > kDefineSlots)
        return nullptr;
    int filled = 0;
    for (const VariantFeature& f : kFeatures)
        if (flags & f.mBit)
            sDefines[filled++] = f.mpMacro;
    for (const VariantFeature& m : kLightMasks)
        if (lightMask & m.mBit)
            sDefines[filled++] = m.mpMacro;
    if (filled != total)
        return nullptr;
    *count = total;
    return sDefines;
}

void FreeEffectDefines()
{
    delete[] sDefines;
    // Null makes the next build allocate again and a repeated free harmless.
    sDefines = nullptr;
}

String GetTechniqueName(int path, int level)
{
    if (path == 1)
        return String("DefaultTechnique_1_0");
    if (path != 2 && path != 3)
        return String();
    String name(path == 2 ? "DefaultTechnique_2_0" : "DefaultTechnique");
    switch (level) {
    case 0: return name;
    case 1: return name + "_MEDIUM";
    case 2: return name + "_SLOW";
    default: return String();
    }
}

int GetQualityNumber(int path, int level)
{
    if (path < 1 || path > 3 || level < 0 || level > 2)
        return 0;
    // Path 3 at level 0 gives 6 + 1 + 2 = 9, and path 1 at level 2 gives 1.
    return 3 * (path - 1) + 1 + (2 - level);
}

bool GetQualityFromNumber(int number, int* path, int* level)
{
    if (number < 1 || number > 9)
        return false;
    *path = (number - 1) / 3 + 1;
    *level = 2 - (number - 1) % 3;
    return true;
}
