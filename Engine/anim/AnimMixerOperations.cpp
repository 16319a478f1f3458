// The CreateAnimMixer installer (operation 7) of the start-up sequence. It describes the math
// value types that animations blend, in this order: Vector3, Quaternion, Color, then AnimOrChore
// and PhonemeKey, and gives each animatable value type (also float, int, bool and String) the
// operation that makes an empty AnimationMixer of the type.
#include "anim/AnimOrChore.h"
#include "anim/AnimatedValueRegistration.h"
#include "anim/AnimationMixer.h"
#include "anim/PhonemeKey.h"
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

namespace Meta {

void InstallAnimMixerOperations()
{
    GetMetaClassDescription<Vector3>();
    GetMetaClassDescription<Quaternion>();
    GetMetaClassDescription<Color>();
    GetMetaClassDescription<AnimOrChore>();
    GetMetaClassDescription<PhonemeKey>();
    InstallCreateAnimMixer<Vector3>();
    InstallCreateAnimMixer<Quaternion>();
    InstallCreateAnimMixer<float>();
    InstallCreateAnimMixer<int>();
    InstallCreateAnimMixer<bool>();
    InstallCreateAnimMixer<String>();
    InstallCreateAnimMixer<Color>();
    InstallCreateAnimMixer<AnimOrChore>();
    InstallCreateAnimMixer<PhonemeKey>();
}

} // namespace Meta
