// The start-up sequence of type registration. Each step is a description getter (or a group of
// getters for related types), or a feature folder's own registration step; a type that an earlier
// step described is skipped where it recurs. The order is the registry's order and stays fixed.
#include "app/MetaInitialize.h"

#include "anim/AnimOrChore.h"
#include "anim/AnimatedValueRegistration.h"
#include "anim/Animation.h"
#include "anim/PhonemeKey.h"
#include "anim/ProceduralEyes.h"
#include "anim/ProceduralLookAt.h"
#include "anim/ProceduralLookAtValue.h"
#include "anim/SingleVector3Value.h"
#include "anim/Skeleton.h"
#include "app/MovieCaptureInfo.h"
#include "app/SaveGame.h"
#include "audio/AudioData.h"
#include "audio/SoundData.h"
#include "audio/VoiceData.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/IdleSlotDefaults.h"
#include "chore/PhonemeTable.h"
#include "chore/StyleGuide.h"
#include "core/container/DCArray.h"
#include "core/container/Map.h"
#include "core/container/Set.h"
#include "core/math/Color.h"
#include "core/math/TRange.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/uid/UID.h"
#include "dialog/DialogItem.h"
#include "dialog/DialogResource.h"
#include "dlg/Dlg.h"
#include "dlg/DlgRegistration.h"
#include "input/InputMapper.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageResource.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaValueDescriptions.h"
#include "meta/Rect.h"
#include "path/NavCam.h"
#include "path/WalkBoxes.h"
#include "propset/PropertySet.h"
#include "render/device/Font.h"
#include "render/device/K5Texture.h"
#include "render/objects/CameraFacingTypes.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/LightType.h"
#include "render/objects/TextAlignmentType.h"
#include "render/objects/ZTestFunction.h"
#include "resources/cache/Handle.h"
#include "rules/Rules.h"
#include "scene/Scene.h"
#include "script/PolarDescription.h"
#include "tool/Note.h"

namespace Meta {

namespace {

template <class... T>
void Describe()
{
    (GetMetaClassDescription<T>(), ...);
}

// A handle type, its CreateAnimMixer bound to the animation mixer of the handle.
template <class T>
void DescribeHandle()
{
    BindHandleAnimMixer<T>();
    Describe<Handle<T>>();
}

// A resource type followed by its handle type.
template <class T>
void DescribeResource()
{
    Describe<T>();
    DescribeHandle<T>();
}

void DescribeArrays()
{
    Describe<DCArray<bool>, DCArray<Color>, DCArray<DCArray<String>>, DCArray<float>, DCArray<Handle<AnimOrChore>>>();
    Describe<DCArray<Handle<AudioData>>, DCArray<Handle<SoundData>>, DCArray<Handle<Chore>>,
             DCArray<Handle<PropertySet>>, DCArray<Handle<Rules>>>();
    Describe<DCArray<Handle<Scene>>, DCArray<Handle<K5Texture>>, DCArray<HandleLock<Scene>>, DCArray<int>,
             DCArray<String>, DCArray<Vector3>>();
}

void DescribeMaps()
{
    Describe<Map<int, LanguageResource>, Map<String, bool>, Map<String, int>, Map<String, float>,
             Map<String, String>, Map<String, StyleGuideRef>>();
}

void DescribeValuesAndRecords()
{
    Describe<MovieCaptureInfo, NavCam::EnumMode>();
    Describe<PhonemeKey, PhonemeTable>();
    Describe<Polar, Procedural_LookAt, Procedural_LookAt::Constraint, DCArray<Procedural_LookAt::Constraint>,
             Procedural_LookAt_Value, ProceduralEyes, Rect, Set<String>, SingleQuaternionValue, SingleVector3Value>();
    Describe<Symbol, Scene::AgentInfo, TRange<float>, UID::Generator, UID::Owner, Vector2, Vector3,
             TextAlignmentType, ZTestFunction>();
}

void DescribeResources()
{
    DescribeResource<ActorAgentMapper>();
    DescribeResource<Animation>();
    DescribeResource<AnimOrChore>();
    DescribeResource<AudioData>();
    DescribeResource<SoundData>();
    DescribeResource<Chore>();
    DescribeResource<D3DMesh>();
    DescribeResource<DialogResource>();
    DescribeResource<Font>();
    DescribeResource<InputMapper>();
    DescribeResource<LanguageDatabase>();
    DescribeResource<LanguageResource>();
    DescribeResource<PropertySet>();
    DescribeResource<Rule>();
    DescribeResource<Rules>();
    DescribeResource<SaveGame>();
    DescribeResource<Scene>();
    DescribeResource<Skeleton>();
    DescribeResource<StyleGuide>();
    DescribeResource<StyleGuideRef>();
    DescribeResource<K5Texture>();
    DescribeResource<VoiceData>();
    DescribeResource<WalkBoxes>();
}

} // namespace

void InstallStartupIntrinsics()
{
    InstallIntrinsicSerialize();
    InstallIntrinsicToString();
    InstallIntrinsicFromString();
    InstallIntrinsicOp14();
    InstallIntrinsicObjectState();
    InstallAnimMixerOperations();
    InstallIntrinsicEquivalence();
    InstallIntrinsicInterpolate();
    InstallIntrinsicConvertFrom();
}

void InitializeAllTypes()
{
    // The two descriptions whose type tags ("note", "langres") other subsystems read while their
    // global objects are made; they stand in the registry from the start on every run.
    Describe<Note, LanguageResource>();

    InstallStartupIntrinsics();

    Describe<CameraFacingTypes, Color>();
    RegisterCompressedKeyTypes();
    DescribeArrays();
    Describe<DialogItem::EnumPlaybackMode>();
    BindHandleAnimMixer<Dlg>();
    RegisterDialogClasses();
    DescribeHandle<D3DMesh>();
    DescribeHandle<PhonemeTable>();
    Describe<IdleSlotDefaults, LightType>();
    DescribeMaps();
    DescribeValuesAndRecords();
    DescribeResources();
    // KeyframedValue<T>, CompressedKeys<T>, SingleValue<T> of each animatable value type.
    RegisterAnimatedValueTypes();
}

} // namespace Meta
