/*
 * Calls the getters of the animated forms of ten value types purely for their effect: a first call
 * builds the description and puts it in the registry.
 */
#include "meta/AnimatedValueRegistration.h"

namespace Meta {

void RegisterAnimatedValueTypes()
{
    RegisterAnimatedValueGroup<AnimOrChore>();
    RegisterAnimatedValueGroup<bool>();
    RegisterAnimatedValueGroup<Color>();
    RegisterAnimatedValueGroup<float>();
    RegisterAnimatedValueGroup<int>();
    RegisterAnimatedValueGroup<PhonemeKey>();
    RegisterAnimatedValueGroup<Quaternion>();
    RegisterAnimatedValueGroup<ScriptEnum>();
    RegisterAnimatedValueGroup<String>();
    RegisterAnimatedValueGroup<Vector3>();
}

} // namespace Meta
