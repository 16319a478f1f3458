// Script objects: one table per engine object, tables that outlive their objects, agents' "mProps",
// symbol values, objects released to the collector and the pool the objects come from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/PlaybackController.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/ScriptFixture.h"
#include "support/SceneFixture.h"

using Strings = std::vector<std::string>;

namespace {

// A value type that scripts own (class flag 0x800), counting the script objects that stand for
// it through meta operations 18 and 19.
struct ScriptOwnedValue {
    // AddRef raises this and RemoveRef lowers it, so a test can tell from the value itself whether
    // a script object still stands for it.
    int mScriptRefs = 0;
    static MetaOpResult AddRef(void* p, MetaClassDescription*, MetaMemberDescription*, void*)
    {
        ++static_cast<ScriptOwnedValue*>(p)->mScriptRefs;
        return eMetaOp_Succeed;
    }
    static MetaOpResult RemoveRef(void* p, MetaClassDescription*, MetaMemberDescription*, void*)
    {
        --static_cast<ScriptOwnedValue*>(p)->mScriptRefs;
        return eMetaOp_Succeed;
    }
    // Static storage, because the description is handed the addresses of these two elements and
    // they must stay valid after InitMetaClassDescription returns.
    static inline MetaOperationDescription sOps[2];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        // Or-ed in, so that flags already set on the description stay.
        d.mFlags |= MetaFlag_ScriptTransient;
        sOps[0] = {eMetaOpAddScriptRef, &AddRef, nullptr};
        sOps[1] = {eMetaOpRemoveScriptRef, &RemoveRef, nullptr};
        d.InstallSpecializedMetaOperation(&sOps[0]);
        d.InstallSpecializedMetaOperation(&sOps[1]);
    }
};

} // namespace

QV_META_TYPE_NAME(ScriptOwnedValue, "struct ScriptOwnedValue");

namespace {

class ScriptObjectsTest : public test::ScriptObjectTest {
protected:
    static lua_State* State() { return ScriptManager::GetState(); }
    // Leaves the pushed value on top of the Lua stack, and the caller has to pop it or store it
    // with SetGlobal. The address of the argument itself is passed on, which is how two pushes of
    // one agent can meet in the same table.
    template <class T>
    static void Push(const T& value)
    {
        ScriptManager::PushValue(State(), &value, GetMetaClassDescription<T>());
    }
};

TEST_F(ScriptObjectsTest, AnObjectHasOneTableThatOutlivesIt)
{
    Handle<PropertySet> props = MakeSet("guy.prop");
    PropertySet::FromHandle(props)->SetKeyValue<int>(Symbol("Health"), 7);
    // Counted before the agent gets the set. The later total of two more is the agent's own
    // mhProps plus the script object made for the set.
    const int handlesBefore = props.GetHandleObjectInfo()->mHandleCount;
    test::EnsureNodePool();
    Ptr<Agent> guyPtr = Agent::Create("Guy", nullptr);
    Agent* guy = guyPtr.Get();
    guy->mhProps = props;

    lua_State* L = State();
    Push(*guy);
    Push(*guy);
    // A raw comparison, so it is true only for the very same table and no metamethod can answer
    // instead.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    SetGlobal("kept");
    lua_pop(L, 1);
    // Two pushes but one script object, hence one reference and not two.
    EXPECT_EQ(guy->mScriptRefCount, 1);
    // The agent's properties read like a table; the set's entry counts the script object.
    EXPECT_EQ(Command("kept.mProps.Health, getmetatable(kept) == nil"), (Strings{"7", "true"}));
    EXPECT_EQ(props.GetHandleObjectInfo()->mHandleCount, handlesBefore + 2);

    Agent::Destroy(guyPtr);
    EXPECT_EQ(ScriptManager::FindScriptObject(guy), nullptr);
    // The table has no metatable, so these are plain field reads: both fields must really have
    // been removed from it when the agent was destroyed.
    EXPECT_EQ(Command("kept.__ScriptObject, kept.mProps"), (Strings{"nil", "nil"}));
    EXPECT_EQ(ScriptObject::GetObjectList().GetCount(), 1); // the properties' object stays
}

TEST_F(ScriptObjectsTest, RebindingFromOneAgentToAnotherDropsMProps)
{
    test::ScopedAgent first("First"), second("Second");
    first->mhProps = MakeSet("first.prop");
    ScriptObject* object = ScriptManager::RetrieveScriptObject(first.Get(), GetMetaClassDescription<Agent>());
    object->PushTable(State());
    SetGlobal("t");
    EXPECT_EQ(Command("t.mProps ~= nil"), (Strings{"true"}));
    // The object and its table stay the same and only the binding moves. The first agent's count
    // falls from 1 to 0, the second's rises from 0 to 1, and the lookup by address follows. The
    // test gives the second agent no set, so mProps has nothing to be replaced with.
    object->SetObject(second.Get(), GetMetaClassDescription<Agent>());
    EXPECT_EQ(Command("t.mProps"), (Strings{"nil"}));
    EXPECT_EQ(first->mScriptRefCount, 0);
    EXPECT_EQ(second->mScriptRefCount, 1);
    EXPECT_EQ(ScriptManager::FindScriptObject(first.Get()), nullptr);
    EXPECT_EQ(ScriptManager::FindScriptObject(second.Get()), object);
}

TEST_F(ScriptObjectsTest, SymbolValuesAreNewTablesThatCompareBySymbol)
{
    lua_State* L = State();
    for (const char* name : {"a", "b", "c"}) {
        Push(Symbol(name[0] == 'c' ? "other" : "Walk"));
        SetGlobal(name);
    }
    // a and b both hold "Walk" in separate tables: rawequal says false while == says true, so the
    // equality comes from the metatable that all symbol tables share.
    EXPECT_EQ(Command("rawequal(a, b), a == b, a == c, b ~= c, getmetatable(a) == getmetatable(c)"),
              (Strings{"false", "true", "false", "true", "true"}));
    // Symbol values belong to the scripts: released at once, freed when dropped.
    EXPECT_EQ(ScriptObject::GetReleasedList().GetCount(), 3);
    Command("a, b, c = nil, nil, nil");
    ScriptManager::GarbageCollect(true);
    EXPECT_EQ(ScriptObject::GetReleasedList().GetCount(), 0);
    // SetGlobal consumed each push and Command left nothing behind, so the stack is level again.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptObjectsTest, ACollectedObjectReturnsToThePool)
{
    // The script object refers to this local and RemoveRef writes to it, so it has to outlive that
    // object. The last collection below frees the object before the function returns.
    ScriptOwnedValue value;
    const int64_t usedBefore = ScriptObject::GetPool().GetUsedBytes();
    Push(value);
    SetGlobal("held");
    EXPECT_EQ(value.mScriptRefs, 1);
    // Released at its first push: out of the map, so the next push makes another object.
    EXPECT_EQ(ScriptManager::FindScriptObject(&value), nullptr);
    ASSERT_EQ(ScriptObject::GetReleasedList().GetCount(), 1);
    // Exactly one cell more than before: being released takes the object out of the map but does
    // not give its memory back.
    EXPECT_EQ(ScriptObject::GetPool().GetUsedBytes(), usedBefore + (int64_t)ScriptObject::Pool::kCellSize);

    ScriptManager::GarbageCollect(true);
    EXPECT_EQ(ScriptObject::GetReleasedList().GetCount(), 1); // the script still holds it
    // Clearing the global removes the last reference to the table, so the next collection can free
    // the object. That runs RemoveRef, bringing the count from 1 to 0, and returns the cell.
    lua_pushnil(State());
    SetGlobal("held");
    ScriptManager::GarbageCollect(true);
    EXPECT_EQ(ScriptObject::GetReleasedList().GetCount(), 0);
    EXPECT_EQ(value.mScriptRefs, 0);
    EXPECT_EQ(ScriptObject::GetPool().GetUsedBytes(), usedBefore);
}

// A set's table handed to the collector still reads its set, and goes with its object once the
// script drops it: the table's own handlers hold nothing that keeps either alive.
TEST_F(ScriptObjectsTest, AReleasedSetTableReadsUntilTheScriptDropsIt)
{
    Handle<PropertySet> set = MakeSet("released.prop");
    PropertySet::FromHandle(set)->SetKeyValue<int>(Symbol("Count"), 3);
    PropertySet::ProcessPendingChanges();
    const int64_t usedBefore = ScriptObject::GetPool().GetUsedBytes();
    ScriptManager::PushScriptObject(State(), set);
    SetGlobal("r");
    // A set's script object is found by the cache entry of its handle, not by the address of the
    // handle or of the set.
    ScriptObject* object = ScriptManager::FindScriptObject(set.GetHandleObjectInfo());
    ASSERT_NE(object, nullptr);
    object->Release(State(), false);
    ASSERT_EQ(ScriptObject::GetReleasedList().GetCount(), 1);

    ScriptManager::GarbageCollect(true);
    lua_State* L = State();
    lua_getglobal(L, "r");
    // lua_getfield honours metamethods, so this read goes through the table's own handlers after
    // the release and a full collection.
    lua_getfield(L, -1, "Count");
    EXPECT_EQ(lua_tonumber(L, -1), 3);
    // Both the value and the table must go: a table left on the stack would still be reachable,
    // and the collection below could not free it.
    lua_pop(L, 2);
    lua_pushnil(L);
    SetGlobal("r");
    ScriptManager::GarbageCollect(true);
    EXPECT_EQ(ScriptObject::GetReleasedList().GetCount(), 0);
    EXPECT_EQ(ScriptObject::GetPool().GetUsedBytes(), usedBefore);
}

TEST_F(ScriptObjectsTest, The8193rdObjectGrowsThePoolByOneBlock)
{
    ScriptObject::Pool& pool = ScriptManager::GetScriptObjectPool();
    const int64_t cell = (int64_t)ScriptObject::Pool::kCellSize;
    ASSERT_EQ(pool.GetNumBlocks(), 1);
    ASSERT_EQ(pool.GetTotalBytes(), 8192 * cell);
    const int64_t inUse = pool.GetUsedBytes() / cell;
    // Fills what is left of the first block. With 3 cells in use, for example, i runs from 3 to
    // 8191 and makes 8189 objects, 8192 in all, and the next one needs a second block of 1024
    // cells.
    for (int64_t i = inUse; i < 8192; ++i)
        ASSERT_NE(ScriptManager::CreateScriptObject(nullptr, nullptr), nullptr);
    EXPECT_EQ(pool.GetNumBlocks(), 1);
    ASSERT_NE(ScriptManager::CreateScriptObject(nullptr, nullptr), nullptr);
    EXPECT_EQ(pool.GetNumBlocks(), 2);
    EXPECT_EQ(pool.GetTotalBytes(), (8192 + 1024) * cell);
    ScriptManager::Shutdown();
    EXPECT_EQ(pool.GetUsedBytes(), 0);
}

TEST_F(ScriptObjectsTest, ControllersAndEntriesCountTheirScriptObjects)
{
    // Not deleted here: no reference is taken on it, so FreeUnreferenced disposes of it, and the
    // pointer must not be used after that call.
    auto* controller = new PlaybackController;
    ScriptManager::PushValue(State(), controller, GetMetaClassDescription<PlaybackController>());
    SetGlobal("c");
    EXPECT_TRUE(controller->mFlags & PlaybackController::kPlaybackHasScriptObject);
    // A controller nobody references goes; the script keeps a table bound to nothing.
    PlaybackController::FreeUnreferenced();
    lua_getglobal(State(), "c");
    ScriptObject* object = ScriptManager::GetScriptObject(State(), -1);
    // The global "c" still holds the table, so the object stays valid after the pop.
    lua_pop(State(), 1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mpObject, nullptr);

    // A handle pushed counts as a handle of its entry while its script object lives.
    Handle<PropertySet> set = MakeSet("counted.prop");
    HandleObjectInfo* entry = set.GetHandleObjectInfo();
    const int before = entry->mHandleCount;
    ScriptManager::PushValue(State(), &set, GetMetaClassDescription<Handle<PropertySet>>());
    lua_pop(State(), 1);
    EXPECT_EQ(entry->mHandleCount, before + 1);
    // Freed directly instead of waiting for a collection, which gives the entry's count back at
    // once.
    ScriptManager::FreeScriptObject(ScriptManager::FindScriptObject(entry));
    EXPECT_EQ(entry->mHandleCount, before);
}

int qvTestWrongType(lua_State*)
{
    ScriptObject::ReportWrongType();
    return 0;
}

TEST_F(ScriptObjectsTest, AWrongTypeIsReportedOnlyFromAScriptThread)
{
    lua_register(State(), "qvTestWrongType", qvTestWrongType);
    WriteScript("wrong.lua", "qvTestWrongType()\nThreadStart(function()\n qvTestWrongType()\nend)\n");
    ASSERT_TRUE(ScriptManager::DoLoad("wrong.lua"));
    EXPECT_EQ(Lines("ScriptError"), (Strings{"wrong.lua:3: ScriptObject is not of requested type."}));
}

TEST_F(ScriptObjectsTest, InputEventsCarryTheAgentsTable)
{
    test::ScopedAgent hero("Hero");
    // heroTable is looked up when the handler runs, so it may be set after this definition. The
    // agent's name joined to the comparison gives "Herotrue" only if the event carries the same
    // table.
    Command("function OnInput(e) got = e.agentName .. tostring(e.agent == heroTable) end");
    ScriptManager::RetrieveAgentScriptObject(hero.Get())->PushTable(State());
    SetGlobal("heroTable");
    ScriptManager::CallInputHandler(State(), ScriptManager::GetFunctionRef("OnInput"), 1, 2, 0, 0, hero.Get(), 0);
    EXPECT_EQ(Command("got"), (Strings{"Herotrue"}));
}

} // namespace
