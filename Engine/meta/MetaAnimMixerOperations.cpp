// The CreateAnimMixer installer (operation 7) of the start-up sequence. It describes the math
// value types that animations blend, in this order: Vector3, Quaternion, Color, then AnimOrChore
// and PhonemeKey, and gives each animatable value type (also float, int, bool and String) the
// operation that makes an empty AnimationMixer of the type.
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "meta/MetaIntrinsics.h"

namespace Meta {

void InstallAnimMixerOperations()
{
    GetMetaClassDescription<Vector3>();
    GetMetaClassDescription<Quaternion>();
    GetMetaClassDescription<Color>();
    // Pending until the animation mixers exist: the descriptions of AnimOrChore and PhonemeKey,
    // and operation 7 on Vector3, Quaternion, float, int, bool, String, Color, AnimOrChore and
    // PhonemeKey (see MetaInitialize.cpp).
}

} // namespace Meta
