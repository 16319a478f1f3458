/*
 * Requests the descriptions of the animated value and packed key types at start-up, dropping the
 * returned pointers because the first request is what describes a type.
 */
#include "anim/AnimatedValueRegistration.h"

#include "anim/AnimationMixer.h"
#include "anim/CompressedPackedKeys.h"
#include "audio/SoundData.h"
#include "chore/PhonemeTable.h"
#include "render/device/K5Texture.h"
#include "render/objects/D3DMesh.h"

namespace Meta {

void RegisterCompressedKeyTypes()
{
    GetMetaClassDescription<CompressedPhonemeKeys>();
    GetMetaClassDescription<CompressedQuaternionKeys2>();
    GetMetaClassDescription<CompressedVector3Keys2>();
}

// Each call asks for three descriptions, so the fourteen value types here give 42; a new keyable
// type needs its own line, since nothing derives this list.
void RegisterAnimatedValueTypes()
{
    RegisterAnimatedValueGroup<AnimOrChore>();
    RegisterAnimatedValueGroup<bool>();
    RegisterAnimatedValueGroup<Color>();
    RegisterAnimatedValueGroup<float>();
    RegisterAnimatedValueGroup<Handle<D3DMesh>>();
    RegisterAnimatedValueGroup<Handle<PhonemeTable>>();
    RegisterAnimatedValueGroup<Handle<K5Texture>>();
    RegisterAnimatedValueGroup<Handle<SoundData>>();
    RegisterAnimatedValueGroup<int>();
    RegisterAnimatedValueGroup<PhonemeKey>();
    RegisterAnimatedValueGroup<Quaternion>();
    RegisterAnimatedValueGroup<ScriptEnum>();
    RegisterAnimatedValueGroup<String>();
    RegisterAnimatedValueGroup<Vector3>();
}

} // namespace Meta
