// Triggers: agents of unit boxes in plain scenes, stepped by Trigger::UpdateAll, with the scripts
// they call recording their names and arguments on the script output channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaMembers.h"
#include "propset/RuntimeProperties.h"
#include "scene/AgentModuleProps.h"
#include "scene/SceneSubsystem.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

// Scripts record each call as "<function>:<argument names>".
const char* const kRecorders =
    "function Names(...) local t = {} for i = 1, select('#', ...) do t[i] = AgentGetName((select(i, ...))) end\n"
    "  return table.concat(t, ',') end\n"
    "function GuyEnteredDoor(...) print('GuyEnteredDoor:' .. Names(...)) end\n"
    "function GuyExitedDoor(...) print('GuyExitedDoor:' .. Names(...)) end\n"
    "function guyentereddoor(...) print('guyentereddoor:' .. Names(...)) end\n"
    "function OnIn(...) print('OnIn:' .. Names(...)) end\n"
    "function OnOut(...) print('OnOut:' .. Names(...)) end\n"
    "NotAFunction = 'OnIn'\n";

class TriggerTest : public test::ScriptObjectTest {
protected:
    TriggerTest() : mScene(MakeScene("Room")), mOther(MakeScene("Elsewhere"))
    {
        test::EnsureNodePool();
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
        Selectable::AddModuleKeys(*PropertySet::FromHandle(Module(kModuleWriterSelectable)));
        PropertySet* triggerModule = PropertySet::FromHandle(Module(kModuleWriterTrigger));
        triggerModule->AddParent(Module(kModuleWriterSelectable), false);
        Trigger::AddModuleKeys(*triggerModule);
        Command(kRecorders);
    }
    ~TriggerTest() override
    {
        mAgents.clear();
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
    }

    static std::unique_ptr<Scene> MakeScene(const char* name)
    {
        auto scene = std::make_unique<Scene>();
        scene->SetName(String(name));
        return scene;
    }
    // The module handle at the position of the module chain (selectable 3, trigger 10).
    static Handle<PropertySet>& Module(ModulePropWriterSlot slot)
    {
        return GetAgentModuleProps(slot == kModuleWriterTrigger ? 10 : 3);
    }
    static PropertySet* Runtime(Agent* agent) { return PropertySet::FromHandle(agent->mhProps); }
    static Trigger* TriggerOf(Agent* agent) { return agent->mpNode->GetObjData<Trigger>(Symbol(), false); }

    // An agent of the scene at x through the chain's selectable and trigger steps.
    Agent* Make(const char* name, float x, bool trigger, Scene* scene = nullptr)
    {
        Scene& s = scene ? *scene : *mScene;
        mAgents.push_back(std::make_unique<test::ScopedAgent>(name, &s));
        test::AddAgentInfo(s, name);
        Agent* agent = mAgents.back()->Get();
        agent->mhProps = GetOrCreateRuntimePropertySet(String(name) + "_" + s.GetName() + "_runtime.prop");
        Runtime(agent)->AddParent(Module(trigger ? kModuleWriterTrigger : kModuleWriterSelectable), false);
        agent->mpNode->SetLocalPosition(Vector3(x, 0, 0));
        Selectable::SetupAgent(mAgents.back()->GetPtr(), Module(kModuleWriterSelectable));
        Trigger::SetupAgent(mAgents.back()->GetPtr(), Module(kModuleWriterTrigger));
        return agent;
    }
    template <class T>
    static void SetKey(Agent* agent, const char* key, const T& value)
    {
        Runtime(agent)->SetKeyValue<T>(Symbol(key), value);
        PropertySet::ProcessPendingChanges();
    }
public:
    void Destroy(Agent* agent)
    {
        std::erase_if(mAgents, [agent](const auto& a) { return a->Get() == agent; });
    }
protected:
    // The script lines printed by one update.
    Strings Step()
    {
        const size_t before = Lines("ScriptOutput").size();
        Trigger::UpdateAll();
        Strings all = Lines("ScriptOutput");
        return Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    std::unique_ptr<Scene> mScene;
    std::unique_ptr<Scene> mOther;
    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
};

TEST_F(TriggerTest, DefaultNamesAndNamedCallbacksWithAndWithoutATarget)
{
    struct Case {
        const char* name;
        const char* entered;
        const char* exited;
        const char* target;
        Strings in;
        Strings out;
    };
    const Case cases[] = {
        {"default names, matched with case", "", "", "", {"GuyEnteredDoor:"}, {"GuyExitedDoor:"}},
        {"named, no target", "OnIn", "OnOut", "", {"OnIn:Guy,Door"}, {"OnOut:Guy,Door"}},
        {"named, target in another case", "OnIn", "OnOut", "gUY", {"OnIn:Door"}, {"OnOut:Door"}},
        {"names of no function", "Missing", "NotAFunction", "", {}, {}},
        {"target of no agent", "OnIn", "OnOut", "Nobody", {}, {}},
        {"target is the trigger", "OnIn", "OnOut", "Door", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent* door = Make("Door", 0, true);
        Agent* guy = Make("Guy", 5, false);
        SetKey(door, "Trigger Entered Callback", String(c.entered));
        SetKey(door, "Trigger Exited Callback", String(c.exited));
        SetKey(door, "Trigger Target Name", String(c.target));
        EXPECT_EQ(Step(), Strings{});
        guy->mpNode->SetLocalPosition(Vector3(0.5f, 0, 0));
        EXPECT_EQ(Step(), c.in);
        EXPECT_EQ(Step(), Strings{});
        guy->mpNode->SetLocalPosition(Vector3(5, 0, 0));
        EXPECT_EQ(Step(), c.out);
        mAgents.clear();
    }
}

TEST_F(TriggerTest, WhoIsTested)
{
    // Both triggers overlap each other and Guy; the agent of another scene never enters, and the
    // trigger's own selectable is never tested against itself.
    Agent* door = Make("Door", 0, true);
    Agent* gate = Make("Gate", 0.5f, true);
    Make("Guy", -0.25f, false);
    Make("Stranger", 0, false, mOther.get());
    for (const char* f : {"DoorEnteredGate", "GateEnteredDoor", "GuyEnteredDoor", "GuyEnteredGate",
                          "DoorEnteredDoor", "StrangerEnteredDoor", "StrangerEnteredGate"}) {
        Command(std::string("function ") + f + "() print('" + f + "') end");
    }
    EXPECT_EQ(Step(), (Strings{"GateEnteredDoor", "GuyEnteredDoor", "DoorEnteredGate", "GuyEnteredGate"}));
    EXPECT_EQ(TriggerOf(door)->mInside.size(), 2u);
    EXPECT_EQ(TriggerOf(gate)->mInside.size(), 2u);

    // A hidden trigger agent still reports; a hidden other agent exits.
    Command("function GuyExitedGate() print('GuyExitedGate') end function DoorExitedGate() print('DoorExitedGate') end");
    door->mbHidden = true;
    EXPECT_EQ(Step(), Strings{"DoorExitedGate"});
    EXPECT_TRUE(TriggerOf(door)->IsInside(mAgents[2]->Get()));
    // The hidden Door still reports Guy leaving.
    mAgents[2]->Get()->mpNode->SetLocalPosition(Vector3(5, 0, 0));
    EXPECT_EQ(Step(), (Strings{"GuyExitedDoor:", "GuyExitedGate"}));
}

TEST_F(TriggerTest, SilentRemovalsAndTheFrozenInsideList)
{
    Agent* door = Make("Door", 0, true);
    Agent* guy = Make("Guy", 0, false);  // overlapping at creation: enters at the first update
    Agent* box = Make("Box", 0.25f, false);
    Command("function BoxEnteredDoor() print('BoxEnteredDoor') end function BoxExitedDoor() print('BoxExitedDoor') end");
    EXPECT_EQ(Step(), (Strings{"GuyEnteredDoor:", "BoxEnteredDoor"}));

    // Deleting an agent inside and clearing every list call nothing.
    Destroy(box);
    EXPECT_EQ(TriggerOf(door)->mInside.size(), 1u);
    EXPECT_EQ(Step(), Strings{});
    Trigger::ClearAll();
    EXPECT_TRUE(TriggerOf(door)->mInside.empty());
    EXPECT_EQ(Step(), Strings{"GuyEnteredDoor:"});

    // Disabled: nothing while Guy leaves and comes back; re-enabled, nothing changed against the
    // frozen list. Then he leaves while disabled and the exit shows on re-enabling.
    SetKey(door, "Trigger Enabled", false);
    guy->mpNode->SetLocalPosition(Vector3(5, 0, 0));
    EXPECT_EQ(Step(), Strings{});
    guy->mpNode->SetLocalPosition(Vector3(0, 0, 0));
    SetKey(door, "Trigger Enabled", true);
    EXPECT_EQ(Step(), Strings{});
    SetKey(door, "Trigger Enabled", false);
    guy->mpNode->SetLocalPosition(Vector3(5, 0, 0));
    EXPECT_EQ(Step(), Strings{});
    SetKey(door, "Trigger Enabled", true);
    EXPECT_EQ(Step(), Strings{"GuyExitedDoor:"});

    // Non-finite extents never overlap.
    SetKey(guy, "Extents Max", Vector3(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f));
    guy->mpNode->SetLocalPosition(Vector3(0, 0, 0));
    EXPECT_EQ(Step(), Strings{});

    // A trigger that goes with its agent unbinds its keys and leaves the list.
    PropertySet* props = Runtime(door);
    const int count = Trigger::GetList().GetCount();
    Destroy(door);
    EXPECT_EQ(Trigger::GetList().GetCount(), count - 1);
    props->SetKeyValue<String>(Symbol("Trigger Target Name"), String("Guy"));
    PropertySet::ProcessPendingChanges();
}

// Scripts called during the walk that destroy agents, disable triggers or empty every list.
TriggerTest* sTest = nullptr;
Agent* sVictims[2] = {};
Trigger* sToDisable = nullptr;

TEST_F(TriggerTest, CallbacksMayChangeEverythingTheWalkHolds)
{
    sTest = this;
    lua_State* L = ScriptManager::GetState();
    lua_register(L, "Kill", [](lua_State*) {
        for (Agent*& a : sVictims)
            if (a)
                sTest->Destroy(std::exchange(a, nullptr));
        return 0;
    });
    lua_register(L, "ClearTriggers", [](lua_State*) {
        Trigger::ClearAll();
        return 0;
    });
    lua_register(L, "Disable", [](lua_State*) {
        sToDisable->mbEnabled = false;
        return 0;
    });
    Command("function AEnteredDoor() print('AEnteredDoor') Kill() end\n"
            "function BEnteredDoor() print('BEnteredDoor') end\n"
            "function AEnteredGate() print('AEnteredGate') end\n"
            "function BEnteredGate() print('BEnteredGate') if not cleared then cleared = true ClearTriggers() end end\n"
            "function CEnteredGate() print('CEnteredGate') end\n"
            "function PEnteredHall() print('PEnteredHall') Disable() end\n"
            "function QEnteredHall() print('QEnteredHall') end\n");

    // Door's first call destroys Door itself and B, the next agent it would test; Gate's pass
    // still runs.
    Agent* door = Make("Door", 0, true);
    Agent* a = Make("A", 0, false);
    Agent* b = Make("B", 0, false);
    Make("Gate", 10, true);
    Make("C", 10, false);
    sVictims[0] = door;
    sVictims[1] = b;
    const int triggers = Trigger::GetList().GetCount();
    EXPECT_EQ(Step(), (Strings{"AEnteredDoor", "CEnteredGate"}));
    EXPECT_EQ(Trigger::GetList().GetCount(), triggers - 1);

    // A call that empties every inside list (once): the pass goes on, and the next update sees
    // the emptied lists.
    a->mpNode->SetLocalPosition(Vector3(10, 0, 0));
    Make("B", 10, false);
    EXPECT_EQ(Step(), (Strings{"AEnteredGate", "BEnteredGate"}));
    EXPECT_EQ(Step(), (Strings{"AEnteredGate", "CEnteredGate", "BEnteredGate"}));

    // A call that disables its own trigger ends that trigger's pass; re-enabled, the rest enter.
    Agent* hall = Make("Hall", 20, true);
    Make("P", 20, false);
    Make("Q", 20, false);
    sToDisable = TriggerOf(hall);
    EXPECT_EQ(Step(), Strings{"PEnteredHall"});
    EXPECT_EQ(Step(), Strings{});
    sToDisable->mbEnabled = true;
    EXPECT_EQ(Step(), Strings{"QEnteredHall"});
    sTest = nullptr;
    sToDisable = nullptr;
}

TEST_F(TriggerTest, LaterTestsSeeWhatAScriptMoved)
{
    // Guy's entry moves Box into Door and Cat into Gate: Door's pass, still running, and Gate's,
    // later in the same update, see them where the script put them.
    Make("Door", 0, true);
    Make("Gate", 10, true);
    Make("Guy", 0, false);
    Make("Box", 20, false);
    Make("Cat", 30, false);
    Command("function GuyEnteredDoor() print('GuyEnteredDoor') AgentSetPos('Box', {x = 0.25, y = 0, z = 0}) "
            "AgentSetPos('Cat', {x = 10, y = 0, z = 0}) end\n"
            "function BoxEnteredDoor() print('BoxEnteredDoor') end function CatEnteredGate() print('CatEnteredGate') end");
    EXPECT_EQ(Step(), (Strings{"GuyEnteredDoor", "BoxEnteredDoor", "CatEnteredGate"}));
    EXPECT_EQ(Step(), Strings{});
}

TEST_F(TriggerTest, TheModuleFileAndTheTypeDescription)
{
    std::filesystem::create_directories(mFs.HostPath("Properties/Modules"));
    mFs.AddFolder("Properties/Modules");
    Selectable::CreateModuleProps();
    Trigger::CreateModuleProps();
    EXPECT_EQ(GetModulePropWriter(kModuleWriterTrigger), &Trigger::CreateModuleProps);
    Handle<PropertySet> handle("module_trigger.prop");
    PropertySet* set = PropertySet::FromHandle(handle);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->IsMyParent(Handle<PropertySet>("module_selectable.prop"), false));
    Set<Symbol> keys;
    set->GetKeys(keys, false);
    EXPECT_EQ(keys.size(), 8u);
    EXPECT_FALSE(*set->GetKeyValuePtr<bool>(Symbol("Game Selectable"), false));
    EXPECT_EQ(*set->GetKeyValuePtr<Color>(Symbol("Selection Color"), false), Color(1.0f, 0.25f, 0.25f, 1.0f));
    EXPECT_EQ(*set->GetKeyValuePtr<Vector3>(Symbol("Extents Max"), false), Vector3(0.5f, 0.25f, 0.5f));
    EXPECT_EQ(*set->GetKeyValuePtr<Vector3>(Symbol("Extents Min"), false), Vector3(-0.5f, 0, -0.5f));
    for (const char* key : {"Trigger Entered Callback", "Trigger Exited Callback", "Trigger Target Name"})
        EXPECT_EQ(*set->GetKeyValuePtr<String>(Symbol(key), false), String()) << key;
    EXPECT_TRUE(*set->GetKeyValuePtr<bool>(Symbol("Trigger Enabled"), false));

    MetaClassDescription* d = GetMetaClassDescription<Trigger>();
    const Strings expected = {"mEnteredCallback", "mExitedCallback", "mTargetName", "mbEnabled"};
    Strings names;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, expected);
}

} // namespace
