/*
 * Turns an effect parameter id into its name by indexing a constant table, with a range check in
 * front.
 */
#include "render/effects/EffectParameterNames.h"

namespace {

// The position in this list is the id, so a name inserted in the middle renumbers those after it
// and breaks the texture ranges in the header: sDiffuseMap must stay at 33, sRendeTargetMap at 40
// and sGlowMap at 47. Too few names would still compile and leave null pointers at the end.
// Spelling counts too, because ParameterId in EffectSet.cpp compares whole names.
const char* const kEffectParameterNames[kEffectParameterCount] = {
    "sLight0Color",
    "sLight0Position",
    "sLight0Intensity",
    "sLight0MaxDistance",
    "sLight0MinDistance",
    "sLight0LightMapSpecularOnly",
    "sLight1Color",
    "sLight1Position",
    "sLight1Intensity",
    "sLight1MaxDistance",
    "sLight1MinDistance",
    "sLight1LightMapSpecularOnly",
    "sLight2Color",
    "sLight2Position",
    "sLight2Intensity",
    "sLight2MaxDistance",
    "sLight2MinDistance",
    "sLight2LightMapSpecularOnly",
    "sLightDirColor",
    "sLightDirDirection",
    "sLightDirIntensity",
    "sLightDirLightMapSpecularOnly",
    "sAmbientLightColor",
    "sWorldMatrix",
    "sInvWorldMatrix",
    "sViewMatrix",
    "sInvViewMatrix",
    "sProjectionMatrix",
    "sWorldViewMatrix",
    "sWorldViewProjectionMatrix",
    "sTextureMatrix",
    "sEnvMapX",
    "sEnvMapY",
    "sDiffuseMap",
    "sSpecularMap",
    "sNormalMap",
    "sReflectionMap",
    "sLightMap",
    "sAmbientTexTexture",
    "sBumpLightmapLookup",
    "sRendeTargetMap",
    "sGaussX1Map",
    "sGaussX2Map",
    "sGaussX3Map",
    "sGaussX4Map",
    "sDepthOfFieldMap",
    "sTempTextureMap",
    "sGlowMap",
    "sDeltaU",
    "sDeltaV",
    "sMaterialSpecularExp",
    "sMaterialSpecularIntensity",
    "sMaterialSpecularColor",
    "sMaterialReflectivity",
    "sMaterialBumpDepth",
    "sDepthOfFieldFar",
    "sDepthOfFieldNear",
    "sDepthOfFieldFarRamp",
    "sDepthOfFieldNearRamp",
    "sGlowIntensity",
    "sDimSelectionIntensity",
    "sSkinningMatrices",
    "sDebugSpecularLightIntensity",
    "sDebugDiffuseLightIntensity",
};

} // namespace

// The table is constant data, ready before the first call: nothing is left to set up.
void InitEffectParameterNames() {}

// Callers can pass an unchecked id: -1 and 64 both give null, while 63 gives the last name.
const char* GetEffectParameterName(int id)
{
    return id >= 0 && id < kEffectParameterCount ? kEffectParameterNames[id] : nullptr;
}
