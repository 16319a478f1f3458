/*
 * Adds one operation to the descriptions of nine value types: the one that makes an animation
 * mixer for the type. The template is instantiated per type, and the getter supplies the
 * description to install on.
 */
#include "meta/AnimMixerOperations.h"

#include "anim/AnimOrChore.h"
#include "anim/AnimationMixer.h"
#include "anim/PhonemeKey.h"
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

namespace {

template <class T>
void InstallCreateAnimMixer()
{
    // Static because the description links this record instead of copying it. On a second run the
    // id is already in the list, so nothing is linked again.
    static MetaOperationDescription sRecord;
    sRecord.mId = eMetaOpCreateAnimMixer;
    sRecord.mpOpFn = &AnimationMixer<T, 0>::MetaOperation_CreateAnimMixer;
    GetMetaClassDescription<T>()->InstallSpecializedMetaOperation(&sRecord);
}

} // namespace

namespace Meta {

void InstallAnimMixerOperations()
{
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
