/*
 * Returns one shared empty String, so the reference outlives the call.
 */
#include "render/effects/ShaderParams.h"

const String& ShaderParams::GetLightingGroup() const
{
    static const String sEmpty;
    return sEmpty;
}
