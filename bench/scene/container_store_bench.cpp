// Container values stored into property keys while a script holds 4000 agents, against the same
// stores with no agent held (the argument is the number held). A store of a container lets go of
// the script objects that stand for something inside the old value; it must cost no more for
// each script object alive, nor walk the old value from its start for each element.
// - 2000 LightAddGroup calls from one script on a lamp of an active scene, each adding a new name
//   to "Light Groups" of the lamp's scene set, then the pending changes handled (the lamp joins
//   the groups).
// - 2000 stores of a Set<String> grown by one name each time into a key, as LightAddGroup made
//   them when it copied the set out and back.
// bench/floors.py holds each with the agents to 2x the same without them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/container/Set.h"
#include "meta/MetaContainerDescriptions.h"
#include "propset/RuntimeProperties.h"
#include "render/objects/LightInstance.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneSubsystem.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"

#include "QuietConsole.h"

namespace {

constexpr int kStores = 2000;
constexpr int kLightModule = 1;  // "module_light.prop" in the module order

const Symbol kLightGroupsKey("Light Groups");

void EnsureOnce()
{
    UseQuietConsole();
    static const bool made = [] {
        Meta::InitializeAllTypes();
        if (!ObjCacheMgr::Get())  // another benchmark of the binary may have made it
            new ObjCacheMgr;
        if (!Node::HasPool())
            Node::CreatePool();
        return true;
    }();
    (void)made;
}

// The script state, with as many agents made and held in a script table; both go at the end.
class HeldAgents {
public:
    HeldAgents(benchmark::State& state, int count)
    {
        for (int i = 1; i <= count; ++i)
            mAgents.push_back(Agent::Create(String(("BenchHeld" + std::to_string(i)).c_str()), Ptr<Scene>()));
        ScriptManager::Initialize();
        lua_sethook(ScriptManager::GetState(), nullptr, 0, 0);
        const std::string hold = "benchHeld = {} for i = 1, " + std::to_string(count) +
                                 " do benchHeld[i] = AgentFind('BenchHeld' .. i) end";
        if (Lua50::DoString(ScriptManager::GetState(), hold.c_str()) != Lua50::kOk)
            state.SkipWithError("the agents are not held");
    }
    ~HeldAgents()
    {
        lua_settop(ScriptManager::GetState(), 0);
        ScriptManager::Shutdown();
        for (Ptr<Agent>& agent : mAgents)
            Agent::Destroy(agent);
    }
    HeldAgents(const HeldAgents&) = delete;
    HeldAgents& operator=(const HeldAgents&) = delete;

private:
    std::vector<Ptr<Agent>> mAgents;
};

void BM_LightAddGroup2000(benchmark::State& state)
{
    EnsureOnce();
    for (int i = 0; i < kAgentModuleCount; ++i)
        GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
    RegisterAgentModuleProps();
    LightInstance::AddModuleKeys(*PropertySet::FromHandle(GetAgentModuleProps(kLightModule)));

    // A lamp of a name of its own in each run, so that its sets are new.
    static int run = 0;
    const std::string lampName = "BenchLamp" + std::to_string(++run);
    Scene* scene = new Scene;
    scene->SetName(String("BenchDock"));
    scene->Activate();
    Ptr<Agent> lamp = Agent::Create(String(lampName.c_str()), Ptr<Scene>(scene));
    lamp->mhProps = GetOrCreateRuntimePropertySet(String((lampName + "_runtime.prop").c_str()));
    Handle<PropertySet> sceneSet = GetOrCreateRuntimePropertySet(String((lampName + "_scene.prop").c_str()));
    // The lamp's scene set: "Light Groups", and the light module's other keys through its parent.
    PropertySet* lampSceneSet = PropertySet::FromHandle(sceneSet);
    PropertySet::FromHandle(lamp->mhProps)->AddParent(sceneSet, false);
    lampSceneSet->AddParent(GetAgentModuleProps(kLightModule), false);
    LightInstance::SetupAgent(lamp, GetAgentModuleProps(kLightModule));
    {
        HeldAgents held(state, (int)state.range(0));
        lua_State* L = ScriptManager::GetState();
        const std::string calls = "for i = 1, " + std::to_string(kStores) + " do LightAddGroup('" + lampName +
                                  "', 'group' .. i) end return 1";
        if (Lua50::LoadBuffer(L, calls.c_str(), calls.size(), "calls") != Lua50::kOk) {
            state.SkipWithError("the calls do not compile");
        } else {
            const Set<String> start{String("default")};
            for (auto _ : state) {
                // Each run starts from the module's one group, with no groups in the scene.
                state.PauseTiming();
                lampSceneSet->SetKeyValue<Set<String>>(kLightGroupsKey, start);
                PropertySet::ProcessPendingChanges();
                scene->DeleteLightGroups();
                state.ResumeTiming();

                lua_pushvalue(L, -1);
                if (lua_pcall(L, 0, 1, 0) != 0 || lua_tonumber(L, -1) != 1) {
                    state.SkipWithError("the calls did not run through");
                    break;
                }
                lua_pop(L, 1);
                PropertySet::ProcessPendingChanges();
            }
            const Set<String>* groups = lampSceneSet->GetKeyValuePtr<Set<String>>(kLightGroupsKey, false);
            if (!groups || groups->size() != kStores + 1)
                state.SkipWithError("the groups were not all added");
        }
    }
    lamp->GetNode()->Detach(true);
    Agent::Destroy(lamp);
    scene->Deactivate();
    delete scene;
    SceneSubsystem::Reset();
    ReleaseAgentModuleProps();
    PropertySet::ProcessPendingChanges();
    state.counters["calls"] = benchmark::Counter((double)kStores * (double)state.iterations(),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LightAddGroup2000)->Arg(0)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_StoreGrownSet2000(benchmark::State& state)
{
    EnsureOnce();
    std::vector<String> names;
    for (int i = 1; i <= kStores; ++i)
        names.push_back(String(("group" + std::to_string(i)).c_str()));
    MetaClassDescription* type = GetMetaClassDescription<Set<String>>();
    PropertySet set;
    PropertySet::KeyInfo* key = set.GetKeyInfo(kLightGroupsKey, true, false);
    {
        HeldAgents held(state, (int)state.range(0));
        Set<String> groups;
        for (auto _ : state) {
            state.PauseTiming();
            groups.clear();
            key->SetValue(&groups, type);
            state.ResumeTiming();
            for (const String& name : names) {
                groups.insert(name);
                key->SetValue(&groups, type);
            }
        }
        const Set<String>* stored = key->GetValuePtr<Set<String>>();
        if (!stored || stored->size() != names.size())
            state.SkipWithError("the names were not all stored");
    }
    set.ClearKeys(true);
    PropertySet::ProcessPendingChanges();
    state.counters["stores"] = benchmark::Counter((double)kStores * (double)state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreGrownSet2000)->Arg(0)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace
