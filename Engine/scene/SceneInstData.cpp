#include "scene/SceneInstData.h"

#include <new>

#include "core/console/ConsoleBase.h"
#include "core/math/Color.h"
#include "core/memory/EngineHeap.h"
#include "meta/MetaOperations.h"
#include "meta/function/Method1.h"
#include "path/WalkBoxes.h"
#include "propset/PropertySet.h"
#include "scene/AgentModuleProps.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

namespace {

// The module keys, in the order their callbacks are registered.
enum ModuleKey {
    kAmbientColor,
    kStopMotion,
    kActiveCamera,
    kWalkBoxes,
    kRenderPriority,
    kExcludeFromSaveGames,
    kTimeScale,
    kInputEnabled,
    kMasterVolume,
    kVoiceVolume,
    kSfxVolume,
    kMusicVolume,
    kAmbientVolume,
    kAfterEffectsEnabled,
    kGlowClearColor,
};

constexpr const char* kKeyNames[SceneInstData::kModuleKeyCount] = {
    "Ambient Color",
    "Scene Enable Stop Motion",
    "Active Camera",
    "Walk Boxes",
    "Scene Render Priority",
    "Exclude From Save Games",
    "Scene Time Scale",
    "Scene Input Enabled",
    "Scene Audio: Master",
    "Scene Audio: Voice",
    "Scene Audio: SFX",
    "Scene Audio: Music",
    "Scene Audio: Ambient",
    "After Effects Enabled",
    "Glow Clear Color",
};

const Symbol& Key(ModuleKey key)
{
    static const ModuleKeySymbols<SceneInstData::kModuleKeyCount> sSymbols(kKeyNames);
    return sSymbols[key];
}

// A scene key callback from the function-object pool. A property file or a script may give a
// scene key a value of another type than the scene's setter takes; such a value is not the
// setter's argument and is ignored with a line instead of being read as one.
template <class T>
class SceneKeyCallback final : public Method1<Scene, T> {
public:
    using Method1<Scene, T>::Method1;
    using FunctionBase::Call;

    void Call(void* pValue, MetaClassDescription* pType) override
    {
        MetaClassDescription* expected = GetMetaClassDescription<T>();
        if (pType != expected) {
            auto* scene = static_cast<Scene*>(this->GetObject());
            ConsoleOut(kConsoleLevelNotice)
                << "Scene \"" << (scene ? scene->GetName() : String()) << "\": a scene key holds a "
                << (pType && pType->mpTypeInfoName ? pType->mpTypeInfoName : "value of no type") << " where a "
                << expected->mpTypeInfoName << " belongs; the value is ignored\n";
            return;
        }
        Method1<Scene, T>::Call(pValue, pType);
    }
};

template <class T, class Setter>
void Bind(PropertySet& props, Scene* scene, ModuleKey key, Setter setter)
{
    static_assert(sizeof(SceneKeyCallback<T>) <= FunctionBase::kFunctionObjectCellSize);
    // Without a pool cell the key simply stays unbound.
    if (FunctionBase* callback = new SceneKeyCallback<T>(scene, setter))
        props.AddKeyCallback(Key(key), callback);
}

void BindSceneKeys(PropertySet& props, Scene* scene)
{
    Bind<Color>(props, scene, kAmbientColor, &Scene::SetAmbientColor);
    Bind<bool>(props, scene, kStopMotion, &Scene::SetStopMotion);
    Bind<String>(props, scene, kActiveCamera, &Scene::SetActiveCamera);
    Bind<Handle<WalkBoxes>>(props, scene, kWalkBoxes, &Scene::SetWalkBoxes);
    Bind<int>(props, scene, kRenderPriority, &Scene::SetRenderPriority);
    Bind<bool>(props, scene, kExcludeFromSaveGames, &Scene::SetExcludeFromSaveGames);
    Bind<float>(props, scene, kTimeScale, &Scene::SetTimeScale);
    Bind<bool>(props, scene, kInputEnabled, &Scene::SetInputEnabled);
    Bind<float>(props, scene, kMasterVolume, &Scene::SetMasterVolume);
    Bind<float>(props, scene, kVoiceVolume, &Scene::SetVoiceVolume);
    Bind<float>(props, scene, kSfxVolume, &Scene::SetSfxVolume);
    Bind<float>(props, scene, kMusicVolume, &Scene::SetMusicVolume);
    Bind<float>(props, scene, kAmbientVolume, &Scene::SetAmbientVolume);
    Bind<bool>(props, scene, kAfterEffectsEnabled, &Scene::SetAfterEffectEnabled);
    Bind<Color>(props, scene, kGlowClearColor, &Scene::SetGlowClearColor);
}

// The agent's runtime set when it is in memory; never loaded here, since the set may be on its
// way out with the cache.
PropertySet* LoadedRuntimeSet(Agent* agent)
{
    if (!agent || !agent->mhProps.IsLoaded())
        return nullptr;
    return PropertySet::FromHandle(agent->mhProps);
}

} // namespace

SceneInstData::SceneInstData(const Ptr<Agent>& agent) : mpAgent(agent), mpScene(agent ? agent->mpScene.Get() : nullptr)
{
    if (!mpScene)
        return;
    PropertySet* props = PropertySet::FromHandle(mpAgent->mhProps);
    if (!props)
        return;
    BindSceneKeys(*props, mpScene);
    // The scene takes the values its agent holds now.
    props->CallCallbacksOfOwner(mpScene);
}

SceneInstData::~SceneInstData()
{
    if (mpScene)
        if (PropertySet* props = LoadedRuntimeSet(mpAgent.Get()))
            props->RemoveAllCallbacks(mpScene);
    mpAgent = nullptr;
    mpScene = nullptr;
}

void SceneInstData::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!agent || agent->mbReferenced || !agent->mpScene || !ModulePropsOfAgent(agent, moduleProps))
        return;
    void* memory = EngineHeap::Alloc(sizeof(SceneInstData));
    if (!memory)
        return;
    auto* data = new (memory) SceneInstData(agent);
    // The node owns it from here and deletes it through its type with the agent's other modules.
    agent->mpNode->AddObjData<SceneInstData>(data, Symbol());
}

void SceneInstData::AddModuleKeys(PropertySet& set)
{
    const Color black(0.0f, 0.0f, 0.0f, 1.0f);
    set.SetKeyValue<Color>(Key(kAmbientColor), black);
    set.SetKeyValue<bool>(Key(kStopMotion), false);
    set.SetKeyValue<String>(Key(kActiveCamera), String());
    set.SetKeyValue<Handle<WalkBoxes>>(Key(kWalkBoxes), Handle<WalkBoxes>());
    set.SetKeyValue<int>(Key(kRenderPriority), 0);
    set.SetKeyValue<bool>(Key(kExcludeFromSaveGames), false);
    set.SetKeyValue<float>(Key(kTimeScale), 1.0f);
    set.SetKeyValue<bool>(Key(kInputEnabled), true);
    // A negative volume leaves the scene volume as it is.
    for (ModuleKey key : {kMasterVolume, kVoiceVolume, kSfxVolume, kMusicVolume, kAmbientVolume})
        set.SetKeyValue<float>(Key(key), -1.0f);
    set.SetKeyValue<bool>(Key(kAfterEffectsEnabled), false);
    set.SetKeyValue<Color>(Key(kGlowClearColor), black);
}

void SceneInstData::CreateModuleProps()
{
    PropertySet set;
    AddModuleKeys(set);
    WriteModuleFile(String(kModulePropsName), set);
}

const char* SceneInstData::GetModuleKeyName(int index)
{
    return index >= 0 && index < kModuleKeyCount ? kKeyNames[index] : "";
}
