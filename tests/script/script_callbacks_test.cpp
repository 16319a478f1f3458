// Script callbacks and script memory: LUAFunction and LUAPropertyKeyCallback, the routing of the
// script state's blocks between the pool and the engine heap, the collector threshold, and
// table.find and table.contains.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/math/Vector3.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "script/LUAFunction.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "script/ScriptMemoryPool.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

class ScriptCallbacksTest : public test::ScriptObjectTest {};

TEST_F(ScriptCallbacksTest, ACallbackBoundBeforeItsFunctionExistsCallsNothing)
{
    LUAFunction early(String("OnThing"));
    EXPECT_EQ(early.mFunctionRef, -1);
    EXPECT_EQ(early.GetFunctionId(), String("OnThing").CRC32(true));
    Command("function OnThing(v) calls = (calls or 0) + 1 got = v.y end");
    const Vector3 value(1, 2, 3);
    early.Call(const_cast<Vector3*>(&value), GetMetaClassDescription<Vector3>());
    EXPECT_EQ(Command("calls"), (Strings{"nil"}));

    // Bound again, it calls the function with the value, as a script thread.
    early.SetFunction("OnThing");
    early.Call(const_cast<Vector3*>(&value), GetMetaClassDescription<Vector3>());
    EXPECT_EQ(Command("calls, got"), (Strings{"1", "2"}));

    // Bound to a value that is not a function: the call fails and is reported, nothing more.
    Command("NotAFunction = 3");
    LUAFunction wrong(String("NotAFunction"));
    wrong.Call(nullptr, nullptr);
    EXPECT_FALSE(Lines("ScriptError").empty());
}

TEST_F(ScriptCallbacksTest, AStateRestartUnbindsEveryCallback)
{
    Command("function OnThing() calls = (calls or 0) + 1 end");
    LUAFunction byName(String("OnThing"));
    lua_State* L = ScriptManager::GetState();
    lua_getglobal(L, "OnThing");
    LUAFunction byValue(lua_gettop(L));
    lua_pop(L, 1);
    EXPECT_EQ((int)byValue.GetFunctionId(), byValue.mFunctionRef);
    byName.Call(nullptr, nullptr);
    byValue.Call(nullptr, nullptr);
    EXPECT_EQ(Command("calls"), (Strings{"2"}));

    ScriptManager::Initialize();
    Command("function OnThing() calls = (calls or 0) + 1 end");
    for (LUAFunction* f : {&byName, &byValue}) {
        EXPECT_EQ(f->GetFunctionId(), 0u);
        EXPECT_EQ(f->mFunctionRef, -1);
        f->Call(nullptr, nullptr);
    }
    EXPECT_EQ(Command("calls"), (Strings{"nil"}));
    EXPECT_EQ(LUAFunction::GetList().GetCount(), 2);
}

TEST_F(ScriptCallbacksTest, KeyCallbacksAreKnownByFunctionAndKey)
{
    auto make = [](const char* function, const char* key) {
        auto* callback = new LUAPropertyKeyCallback;
        callback->SetFunction(function);
        callback->mKey = Symbol(key);
        return callback;
    };
    LUAPropertyKeyCallback* a = make("OnChange", "Open");
    LUAPropertyKeyCallback* b = make("OnChange", "Locked");
    LUAPropertyKeyCallback* c = make("OnChange", "Open");
    EXPECT_NE(a->GetFunctionId(), b->GetFunctionId());
    EXPECT_EQ(a->GetFunctionId(), c->GetFunctionId());
    // The CRC-32 of the name followed by the key's eight bytes.
    const Symbol open("Open");
    std::string bytes = "OnChange";
    bytes.append(reinterpret_cast<const char*>(&open.mCrc64), 8);
    EXPECT_EQ(a->GetFunctionId(), ComputeCRC32(0, bytes.data(), (uint32_t)bytes.size()));
    delete a;
    delete b;
    delete c;
}

TEST_F(ScriptCallbacksTest, AKeyCallbackCallsWithTheKeyAndItsValue)
{
    Handle<PropertySet> handle = MakeSet("door.prop");
    PropertySet* set = PropertySet::FromHandle(handle);
    const Symbol key("Open");
    set->SetKeyValue<bool>(key, false);
    PropertySet::ProcessPendingChanges();
    Command("function OnOpen(k, v) seen = tostring(k == keyOpen) .. ',' .. tostring(v) end");
    ScriptManager::PushValue(ScriptManager::GetState(), &key, GetMetaClassDescription<Symbol>());
    SetGlobal("keyOpen");

    auto* byName = new LUAPropertyKeyCallback;
    byName->SetFunction("OnOpen");
    byName->mKey = key;
    byName->mpPropertySet = set;
    set->AddKeyCallback(key, byName);
    set->SetKeyValue<bool>(key, true);
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Command("seen"), (Strings{"true,true"}));

    // Bound to a function value taken from a script stack.
    Command("function OnOpenToo(k, v) seenToo = v end");
    auto* byValue = new LUAPropertyKeyCallback;
    lua_getglobal(ScriptManager::GetState(), "OnOpenToo");
    byValue->SetFunctionFromStack(ScriptManager::GetState());
    byValue->mKey = key;
    byValue->mpPropertySet = set;
    EXPECT_EQ(byValue->GetFunctionId(), ComputeCRC32(0, &key.mCrc64, 8));
    set->AddKeyCallback(key, byValue);
    set->SetKeyValue<bool>(key, false);
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Command("seen, seenToo"), (Strings{"true,false", "false"}));
    EXPECT_EQ(lua_gettop(ScriptManager::GetState()), 0);
}

// The routing of ScriptRealloc: where a block of each size lands, and what a resize does.
TEST_F(ScriptCallbacksTest, SmallBlocksComeFromThePoolLargeOnesFromTheHeap)
{
    ASSERT_TRUE(ScriptMemoryPool::Exists());
    EXPECT_EQ(ScriptMemoryPool::GetSize(), 5242880u);
    const size_t inUse = ScriptMemoryPool::GetBytesInUse();
    EXPECT_GT(inUse, 0u); // the script state lives in the pool

    void* small = ScriptManager::ScriptRealloc(nullptr, 100);
    void* large = ScriptManager::ScriptRealloc(nullptr, 5000);
    void* edge = ScriptManager::ScriptRealloc(nullptr, 4096);
    EXPECT_TRUE(ScriptMemoryPool::Owns(small));
    EXPECT_FALSE(ScriptMemoryPool::Owns(large));
    EXPECT_FALSE(ScriptMemoryPool::Owns(edge));
    EXPECT_EQ(ScriptMemoryPool::GetBytesInUse(), inUse + ScriptMemoryPool::GetBlockSize(small));

    // A pool block that grows past the limit moves to the heap with its contents and stays.
    char* growing = static_cast<char*>(ScriptManager::ScriptRealloc(nullptr, 3000));
    ASSERT_TRUE(ScriptMemoryPool::Owns(growing));
    for (int i = 0; i < 3000; ++i)
        growing[i] = (char)(i * 7);
    growing = static_cast<char*>(ScriptManager::ScriptRealloc(growing, 6000));
    EXPECT_FALSE(ScriptMemoryPool::Owns(growing));
    bool kept = true;
    for (int i = 0; i < 3000; ++i)
        kept = kept && growing[i] == (char)(i * 7);
    EXPECT_TRUE(kept);
    growing = static_cast<char*>(ScriptManager::ScriptRealloc(growing, 100));
    EXPECT_FALSE(ScriptMemoryPool::Owns(growing));
    EXPECT_EQ(growing[99], (char)(99 * 7));

    // A full pool: small blocks come from the heap too.
    std::vector<void*> filling;
    for (size_t size : {3500u, 100u}) {
        void* block = nullptr;
        do {
            block = ScriptManager::ScriptRealloc(nullptr, size);
            ASSERT_NE(block, nullptr);
            filling.push_back(block);
        } while (ScriptMemoryPool::Owns(block) && filling.size() < 5000);
        EXPECT_FALSE(ScriptMemoryPool::Owns(block)) << size;
    }
    EXPECT_GE(ScriptMemoryPool::GetPeakBytesInUse(), 5200000u);

    for (void* p : filling)
        ScriptManager::ScriptFree(p);
    for (void* p : {small, large, edge, static_cast<void*>(growing)})
        ScriptManager::ScriptFree(p);
    EXPECT_EQ(ScriptMemoryPool::GetBytesInUse(), inUse);
    // A state closed gives every pool block back; the pool stays for the next state.
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptMemoryPool::GetBytesInUse(), 0u);
    ScriptMemoryPool::Destroy();
    EXPECT_FALSE(ScriptMemoryPool::Exists());
    ScriptManager::Initialize();
    EXPECT_TRUE(ScriptMemoryPool::Exists());
}

TEST_F(ScriptCallbacksTest, TheCollectorIsHeldToTheBudgetAtEveryResumeAndCleanUp)
{
    lua_State* L = ScriptManager::GetState();
    ScriptManager::GarbageCollect(false);
    EXPECT_EQ(Lua50::GetGCThreshold(L), 4096);
    // The library's own collector held back, several MB of tables that nobody holds any more
    // stay until a resume or a clean-up finds the heap above the budget.
    Command("collectgarbage('stop')");
    Command("local function make(i) return {i, i, i, i, i, i} end\n"
            "junk = {} for i = 1, 60000 do junk[i] = make(i) end junk = nil");
    EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0), 4096);
    Frame(0.25f);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), 4096);
    ScriptManager::GarbageCollect(true);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), 1024);
}

TEST_F(ScriptCallbacksTest, ALiveHeapAboveTheBudgetIsCollectedAgainOnlyWhenItHasDoubled)
{
    lua_State* L = ScriptManager::GetState();
    auto used = [L] { return lua_gc(L, LUA_GCCOUNT, 0); };
    // The library's own collector held back, scripts keep more than the budget and drop some.
    const char* const makeJunk = "collectgarbage('stop') local function make(i) return {i} end\n"
                                 "junk = {} for i = 1, 15000 do junk[i] = make(i) end junk = nil";
    Command("collectgarbage('stop') local function make(i) return {i} end\n"
            "keep = {} for i = 1, 80000 do keep[i] = make(i) end");
    Command(makeJunk);
    const int before = used();
    ASSERT_GT(before, 4096);
    Frame(0.25f);
    const int live = used();
    EXPECT_LT(live, before);
    const int threshold = Lua50::GetGCThreshold(L);
    EXPECT_GT(threshold, live);

    // New garbage below the threshold that collection chose stays through later frames.
    Command(makeJunk);
    const int withJunk = used();
    ASSERT_LT(withJunk, threshold);
    Frame(0.25f);
    Frame(0.25f);
    EXPECT_GE(used(), withJunk);
    EXPECT_EQ(Lua50::GetGCThreshold(L), threshold);

    // Garbage that takes the heap past it is collected at the next resume or clean-up.
    Command("collectgarbage('stop') local function make(i) return {i} end\n"
            "junk = {} local n = 0 while gcinfo() < " +
            std::to_string(threshold) + " do n = n + 1 junk[n] = make(n) end junk = nil");
    ASSERT_GE(used(), threshold);
    Frame(0.25f);
    EXPECT_LT(used(), withJunk);
    EXPECT_EQ(Command("table.getn(keep)"), (Strings{"80000"}));
}

TEST_F(ScriptCallbacksTest, TableFindAndContains)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        {"table.find({10, 20, 30}, 20)", "2"},
        {"table.find({}, 1)", "nil"},
        {"table.find({a = 'x', b = 'y'}, 'y')", "b"},
        {"table.contains({10, 20}, 30)", "false"},
        {"table.contains({10, 20}, 10)", "true"},
        {"table.contains({}, nil)", "false"},
        // "__eq" decides between two tables that share it.
        {"table.find({setmetatable({}, eq)}, setmetatable({}, eq))", "1"},
    };
    Command("eq = {__eq = function() return true end}");
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression), (Strings{c.result})) << c.expression;
    const auto error = Command("pcall(table.find, 5, 1)");
    ASSERT_EQ(error.size(), 2u);
    EXPECT_EQ(error[0], "false");
    EXPECT_NE(error[1].find("table expected, got number"), std::string::npos) << error[1];
}

} // namespace
