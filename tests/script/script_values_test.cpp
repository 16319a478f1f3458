// Script values and parameters: the script forms of engine values, the parameter readers and
// their messages, property sets read and written like tables and the conversion table of
// SetPropertyValue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaValueDescriptions.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "core/container/DCArray.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/ScriptFixture.h"
#include "support/SceneFixture.h"

using Strings = std::vector<std::string>;

namespace {

// Reads argument 1 as a script object and answers whether there was one.
int qvTestReadObject(lua_State* L)
{
    const bool found = ScriptManager::GetScriptObjectParameter(L, 1, lua_toboolean(L, 2) != 0) != nullptr;
    lua_settop(L, 0);
    lua_pushboolean(L, found);
    return 1;
}

// Reads argument 1 with the reader named by argument 2 into a value that starts as 9s; answers
// the value as text.
int qvTestReadValue(lua_State* L)
{
    const std::string reader = lua_tostring(L, 2) ? lua_tostring(L, 2) : "";
    String text;
    if (reader == "Vector3") {
        Vector3 v(9, 9, 9);
        ScriptManager::GetVector3Parameter(L, 1, v);
        text = v.ToString();
    } else if (reader == "Vector2") {
        Vector2 v(9, 9);
        ScriptManager::GetVector2Parameter(L, 1, v);
        text = Vector3(v.x, v.y, 0).ToString();
    } else if (reader == "Color") {
        Color c(9, 9, 9, 9);
        ScriptManager::GetColorParameter(L, 1, c);
        text = c.ToString();
    } else if (reader == "ColorArgument") {
        text = ScriptManager::GetColorArgument(L, 1).ToString();
    } else if (reader == "Polar") {
        Polar p(9, 9, 9);
        ScriptManager::GetPolarParameter(L, 1, p);
        text = Vector3(p.mR, p.mTheta, p.mPhi).ToString();
    } else if (reader == "Range") {
        TRange<float> r(9, 9);
        ScriptManager::GetRangeParameter(L, 1, r);
        text = Vector3(r.min, r.max, 0).ToString();
    }
    lua_settop(L, 0);
    lua_pushstring(L, text.c_str());
    return 1;
}

// Pushes back the engine value the argument describes, for round trips.
int qvTestSymbol(lua_State* L)
{
    const Symbol symbol = ScriptManager::GetSymbolParameter(L, 1);
    lua_settop(L, 0);
    ScriptManager::PushValue(L, &symbol, GetMetaClassDescription<Symbol>());
    return 1;
}

Scene* sScene = nullptr;

// The set's own "Count" (-1 when it has none).
int CountOf(PropertySet* set)
{
    int count = -1;
    set->GetKeyValue<int>(Symbol("Count"), count, false);
    return count;
}

// Whether argument 1 names the test's scene.
int qvTestIsScene(lua_State* L)
{
    const bool same = ScriptManager::GetSceneParameter(L, 1) == sScene;
    lua_settop(L, 0);
    lua_pushboolean(L, same);
    return 1;
}

int qvTestHandleName(lua_State* L)
{
    Handle<Scene> scene = ScriptManager::GetHandleParameter<Scene>(L, 1);
    HandleBase any = ScriptManager::GetHandleParameter(L, 1);
    lua_settop(L, 0);
    lua_pushstring(L, scene.GetObjectName().c_str());
    lua_pushstring(L, any.GetObjectName().c_str());
    return 2;
}

class ScriptValuesTest : public test::ScriptObjectTest {
protected:
    ScriptValuesTest()
    {
        lua_register(State(), "qvTestReadObject", qvTestReadObject);
        lua_register(State(), "qvTestReadValue", qvTestReadValue);
        lua_register(State(), "qvTestSymbol", qvTestSymbol);
        lua_register(State(), "qvTestHandleName", qvTestHandleName);
        lua_register(State(), "qvTestIsScene", qvTestIsScene);
    }

    static lua_State* State() { return ScriptManager::GetState(); }

    // Runs the lines as the script "values.lua" (line numbers are script positions).
    void Run(const std::string& lines)
    {
        WriteScript("values.lua", lines);
        ASSERT_TRUE(ScriptManager::DoLoad("values.lua"));
    }

    // A property set with one key of each kind and a parent with an inherited key; the global
    // `p` is its script table.
    PropertySet* MakeScriptSet()
    {
        Handle<PropertySet> parent = MakeSet("parent.prop");
        PropertySet::FromHandle(parent)->SetKeyValue<String>(Symbol("Inherited"), String("parent"));
        Handle<PropertySet> set = MakeSet("child.prop");
        PropertySet* s = PropertySet::FromHandle(set);
        s->SetKeyValue<int>(Symbol("Count"), 1);
        s->SetKeyValue<float>(Symbol("Speed"), 1.5f);
        s->SetKeyValue<bool>(Symbol("Open"), true);
        s->SetKeyValue<String>(Symbol("Label"), String("old"));
        s->SetKeyValue<Vector3>(Symbol("Spot"), Vector3(0, 0, 0));
        s->AddParent(parent, false);
        PropertySet::ProcessPendingChanges();
        ScriptManager::PushScriptObject(State(), set);
        SetGlobal("p");
        return s;
    }
};

TEST_F(ScriptValuesTest, ScriptObjectReaderNamesWhatIsWrong)
{
    Run("a = qvTestReadObject(5)\n"
        "b = qvTestReadObject({})\n"
        "c = qvTestReadObject({__ScriptObject = 1})\n"
        "d = qvTestReadObject({__ScriptObject = newproxy()})\n"
        "e = qvTestReadObject({__ScriptObject = io.stdout})\n"
        "f = qvTestReadObject(nil)\n"
        "g = qvTestReadObject({}, true)\n");
    EXPECT_EQ(Lines("ScriptError"),
              (Strings{"values.lua:1: Parameter at index 1 is not a valid K5 object! (no table)",
                       "values.lua:2: Parameter at index 1 is not a valid K5 object! (no script object)",
                       "values.lua:3: Parameter at index 1 is not a valid K5 object! (script object not userdata)",
                       "values.lua:4: Parameter at index 1 is not a valid K5 object! (script object not userdata)",
                       "values.lua:5: Parameter at index 1 is not a valid K5 object! (script object not userdata)"}));
    EXPECT_EQ(Command("a, b, c, d, e, f, g"), (Strings{"false", "false", "false", "false", "false", "false", "false"}));
}

TEST_F(ScriptValuesTest, ValueReadersTakeTablesAndReportTheRest)
{
    struct Case {
        const char* argument;
        const char* reader;
        const char* value;
        const char* message; // null: none
    };
    const Case cases[] = {
        {"{x = 1}", "Vector3", "1.000000,0.000000,0.000000", nullptr},
        {"'1,2,3'", "Vector3", "1.000000,2.000000,3.000000", nullptr},
        {"true", "Vector3", "9.000000,9.000000,9.000000", " Vector3 parameter is not a string or lua table!"},
        {"7", "Vector3", "9.000000,9.000000,9.000000", " Vector3 parameter is not a string or lua table!"},
        {"{y = 2}", "Vector2", "0.000000,2.000000,0.000000", nullptr},
        {"'1,2'", "Vector2", "9.000000,9.000000,0.000000", " Vector2 parameter is not a lua table!"},
        {"{r = 1, a = 0.5}", "Color", "1.000000,0.000000,0.000000,0.500000", nullptr},
        {"7", "Color", "9.000000,9.000000,9.000000,9.000000", " Color parameter is not a lua table!"},
        // The script functions' colour: (0, 0, 0, 1) read over, alpha kept when the table has none.
        {"{r = 1}", "ColorArgument", "1.000000,0.000000,0.000000,1.000000", nullptr},
        {"{r = 1, a = nil}", "ColorArgument", "1.000000,0.000000,0.000000,1.000000", nullptr},
        {"{g = 1, a = 0}", "ColorArgument", "0.000000,1.000000,0.000000,0.000000", nullptr},
        {"{b = 1, a = 2.5}", "ColorArgument", "0.000000,0.000000,1.000000,2.500000", nullptr},
        {"{a = -1}", "ColorArgument", "0.000000,0.000000,0.000000,-1.000000", nullptr},
        {"7", "ColorArgument", "0.000000,0.000000,0.000000,1.000000", " Color parameter is not a lua table!"},
        {"nil", "ColorArgument", "0.000000,0.000000,0.000000,1.000000", " Color parameter is not a lua table!"},
        {"{r = 2, yaw = 1, pitch = 0.5}", "Polar", "2.000000,1.000000,0.500000", nullptr},
        {"nil", "Polar", "9.000000,9.000000,9.000000", " Polar parameter is not a lua table!"},
        {"{min = 1, max = 3}", "Range", "1.000000,3.000000,0.000000", nullptr},
        {"'x'", "Range", "9.000000,9.000000,0.000000", " Range parameter is not a lua table!"},
    };
    for (const Case& c : cases) {
        Run(std::string("v = qvTestReadValue(") + c.argument + ", '" + c.reader + "')\n");
        EXPECT_EQ(Command("v"), (Strings{c.value})) << c.argument << " " << c.reader;
        const Strings errors = Lines("ScriptError");
        if (c.message) {
            ASSERT_FALSE(errors.empty()) << c.argument;
            EXPECT_EQ(errors.back(), std::string("values.lua:1") + c.message);
        }
        mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
    }
}

TEST_F(ScriptValuesTest, PushedValuesHaveTheirScriptForms)
{
    lua_State* L = State();
    const int i = -3;
    const float f = 0.5f;
    const bool b = true;
    const String s("text");
    const Vector3 v(1, 2, 3);
    const Color c(0.25f, 0.5f, 0.75f, 1);
    const Polar polar(2, 0.5f, 0.25f);
    const TRange<float> range(1, 4);
    ScriptManager::PushValue(L, &i, GetMetaClassDescription<int>());
    ScriptManager::PushValue(L, &f, GetMetaClassDescription<float>());
    ScriptManager::PushValue(L, &b, GetMetaClassDescription<bool>());
    ScriptManager::PushValue(L, &s, GetMetaClassDescription<String>());
    ScriptManager::PushValue(L, &v, GetMetaClassDescription<Vector3>());
    ScriptManager::PushValue(L, &c, GetMetaClassDescription<Color>());
    ScriptManager::PushValue(L, &polar, GetMetaClassDescription<Polar>());
    ScriptManager::PushValue(L, &range, GetMetaClassDescription<TRange<float>>());
    ScriptManager::PushValue(L, &v, GetMetaClassDescription<Vector3>());
    ScriptManager::PushValue(L, nullptr, GetMetaClassDescription<int>());
    for (const char* name : {"nothing", "v2", "range", "polar", "c", "v", "s", "b", "f", "i"})
        SetGlobal(name);
    EXPECT_EQ(Command("i, f, b, s, v.x + v.y + v.z, c.r + c.g + c.b + c.a, polar.r, polar.yaw, polar.pitch, "
                      "range.min, range.max, rawequal(v, v2), nothing"),
              (Strings{"-3", "0.5", "true", "text", "6", "2.5", "2", "0.5", "0.25", "1", "4", "false", "nil"}));
}

TEST_F(ScriptValuesTest, SymbolsFromTextAndSymbolValuesAgree)
{
    EXPECT_EQ(Command("qvTestSymbol('Door') == qvTestSymbol('door'), qvTestSymbol(qvTestSymbol('x')) == qvTestSymbol('x'), "
                      "qvTestSymbol('a') == qvTestSymbol('b')"),
              (Strings{"true", "true", "false"}));
    // A symbol value prints as its (empty) text.
    Command("print(qvTestSymbol('Door'))");
    EXPECT_EQ(Lines("ScriptOutput"), (Strings{"symbol: \"\""}));
}

TEST_F(ScriptValuesTest, HandleReadersNameTheirResources)
{
    Handle<PropertySet> set = MakeSet("room.prop");
    ScriptManager::PushScriptObject(State(), set);
    SetGlobal("room");
    // A text gets the reader's extension; an untyped name without one names no type (the empty
    // name's entry); a cache entry of another type gives no typed handle.
    EXPECT_EQ(Command("qvTestHandleName('street')"), (Strings{"street.scene", ""}));
    EXPECT_EQ(Command("qvTestHandleName('street.prop')"), (Strings{"street.scene", "street.prop"}));
    EXPECT_EQ(Command("qvTestHandleName(room)"), (Strings{"", "room.prop"}));
    EXPECT_EQ(Command("qvTestHandleName(nil)"), (Strings{"", ""}));
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ScriptValuesTest, ScenesAreNamedOrReachedThroughTheirAgents)
{
    Scene scene;
    sScene = &scene;
    test::ScopedAgent inside("Inside", &scene);
    ScriptManager::RetrieveAgentScriptObject(inside)->PushTable(State());
    SetGlobal("inside");
    // A scene file that cannot be loaded gives no scene.
    sScene = nullptr;
    EXPECT_EQ(Command("qvTestIsScene('nowhere'), qvTestIsScene(nil), qvTestIsScene({})"),
              (Strings{"true", "true", "true"}));
    sScene = &scene;
    EXPECT_EQ(Command("qvTestIsScene(inside)"), (Strings{"true"}));
}

TEST_F(ScriptValuesTest, ContainersAndHandlesArePushedAsObjects)
{
    lua_State* L = State();
    DCArray<int> numbers;
    ScriptManager::PushValue(L, &numbers, GetMetaClassDescription<DCArray<int>>());
    // The container's object stands for the engine's own value and belongs to the script.
    ScriptObject* object = ScriptManager::GetScriptObject(L, -1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mpObject, static_cast<ContainerInterface*>(&numbers));
    EXPECT_EQ(object->mpType, GetMetaClassDescription<ContainerInterface>());
    EXPECT_TRUE(object->IsReleased());
    lua_pop(L, 1);

    // A handle gives its entry's table while the entry has its object, nil otherwise.
    Handle<PropertySet> set = MakeSet("held.prop");
    Handle<PropertySet> missing(String("missing.prop"));
    Handle<PropertySet> empty;
    for (const Handle<PropertySet>* h : {&set, &missing, &empty})
        ScriptManager::PushValue(L, h, GetMetaClassDescription<Handle<PropertySet>>());
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_TRUE(lua_isnil(L, -2));
    EXPECT_EQ(ScriptManager::GetScriptObject(L, -3), ScriptManager::FindScriptObject(set.GetHandleObjectInfo()));
    lua_settop(L, 0);
}

TEST_F(ScriptValuesTest, PropertySetTablesReadTheirKeys)
{
    MakeScriptSet();
    EXPECT_EQ(Command("p.Count, p.Speed, p.Open, p.Label, p.Spot.z, p.Inherited, p.Missing"),
              (Strings{"1", "1.5", "true", "old", "0", "parent", "nil"}));
    EXPECT_EQ(Command("p[''], rawget(p, 'Count')"), (Strings{"nil", "nil"}));
}

// Keys made while the script runs, collected and made again (a new string may take the address
// of a collected one): every read and write goes to its own key.
TEST_F(ScriptValuesTest, KeysMadeOnTheFlyReachTheirOwnValues)
{
    PropertySet* set = MakeScriptSet();
    for (int i = 1; i <= 1000; ++i)
        set->SetKeyValue<int>(Symbol(("Key" + std::to_string(i)).c_str()), i);
    PropertySet::ProcessPendingChanges();
    Run("bad = 0\n"
        "for pass = 1, 3 do\n"
        "  for i = 1, 1000 do if p['Key' .. i] ~= i then bad = bad + 1 end end\n"
        "  collectgarbage()\n"
        "end\n"
        "for i = 1, 1000, 7 do p['Key' .. i] = -i end\n"
        "collectgarbage()\n"
        "for i = 1, 1000 do if p['Key' .. i] ~= (i % 7 == 1 and -i or i) then bad = bad + 1 end end\n");
    EXPECT_EQ(Command("bad, p[5], p.count"), (Strings{"0", "nil", "1"}));
}

// The handlers called by a script with a table of their own choosing: a set's table reads its
// key, any other table is reported as the parameter readers report it.
TEST_F(ScriptValuesTest, TheSetHandlersReadTheTableTheyAreGiven)
{
    MakeScriptSet();
    Run("local index = getmetatable(p).__index\n"
        "a = index(p, 'Count')\n"
        "b = index({}, 'Count')\n");
    EXPECT_EQ(Lines("ScriptError"),
              (Strings{"values.lua:3: Parameter at index 1 is not a valid K5 object! (no script object)"}));
    EXPECT_EQ(Command("a, b"), (Strings{"1", "nil"}));
}

// A key read marks the set used in the frame, as a read through a handle does.
TEST_F(ScriptValuesTest, KeyReadsMarkTheSetUsedInTheFrame)
{
    static int32_t sFrame = 0;
    const auto savedFrameNumber = GetCacheServices().mpGetFrameNumber;
    GetCacheServices().mpGetFrameNumber = [] { return sFrame; };
    MakeScriptSet();
    lua_getglobal(State(), "p");
    ScriptObject* object = ScriptManager::GetScriptObject(State(), -1);
    lua_pop(State(), 1);
    ASSERT_NE(object, nullptr);
    auto* entry = static_cast<HandleObjectInfo*>(object->mpObject);
    for (int frame : {5, 6, 40}) {
        sFrame = frame;
        EXPECT_EQ(Command("p.Count, p.Inherited"), (Strings{"1", "parent"}));
        EXPECT_EQ(entry->mLastUsedFrame, frame);
    }
    GetCacheServices().mpGetFrameNumber = savedFrameNumber;
}

// A table a script kept after its object was freed reads nothing, also right after a read
// through that object.
TEST_F(ScriptValuesTest, ATableKeptAfterItsObjectWasFreedReadsNothing)
{
    const Handle<PropertySet> handle = MakeSet("kept.prop");
    PropertySet::FromHandle(handle)->SetKeyValue<int>(Symbol("Count"), 1);
    PropertySet::ProcessPendingChanges();
    ScriptManager::PushScriptObject(State(), handle);
    SetGlobal("q");
    Run("a = q.Count\n");
    ScriptObject* object = ScriptManager::FindScriptObject(handle.GetHandleObjectInfo());
    ASSERT_NE(object, nullptr);
    // The script keeps the table with its object's field; the object goes, and the key is read
    // before anything could take the object's cell again.
    object->DropTable(false);
    ScriptManager::FreeScriptObject(object);
    lua_getglobal(State(), "q");
    lua_getfield(State(), -1, "Count");
    EXPECT_TRUE(lua_isnil(State(), -1));
    lua_pop(State(), 2);
    EXPECT_EQ(Command("a"), (Strings{"1"}));
}

// A set's table answers for its script object, whatever that object is bound to now: reads and
// stores follow a rebinding, and an unbound object reads nothing.
TEST_F(ScriptValuesTest, ASetTableFollowsItsObjectToAnotherSet)
{
    PropertySet* first = MakeScriptSet();
    const Handle<PropertySet> other = MakeSet("other.prop");
    PropertySet::FromHandle(other)->SetKeyValue<int>(Symbol("Count"), 2);
    PropertySet::ProcessPendingChanges();
    lua_getglobal(State(), "p");
    ScriptObject* object = ScriptManager::GetScriptObject(State(), -1);
    lua_pop(State(), 1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Command("p.Count, type(p.__ScriptObject)"), (Strings{"1", "userdata"}));

    object->SetObject(other.GetHandleObjectInfo(), GetMetaClassDescription<HandleObjectInfo>());
    Run("a = p.Count\n"
        "p.Count = 7\n");
    EXPECT_EQ(Command("a, p.Count, p.Inherited"), (Strings{"2", "7", "nil"}));
    EXPECT_EQ(CountOf(PropertySet::FromHandle(other)), 7);
    EXPECT_EQ(CountOf(first), 1);

    object->SetObject(nullptr, nullptr);
    Run("b = p.Count\n"
        "p.Count = 9\n");
    EXPECT_EQ(Command("b, type(p.__ScriptObject)"), (Strings{"nil", "userdata"}));
    EXPECT_EQ(CountOf(PropertySet::FromHandle(other)), 7);
    EXPECT_TRUE(Lines("ScriptError").empty());
}

// A table that no longer has its object, or that borrowed a set table's handlers, reads and
// stores nothing and is reported as any table without an object is; the set's own table still
// reads its keys.
TEST_F(ScriptValuesTest, ATableWithoutItsObjectIsReportedAsAnyOther)
{
    const std::string kReport = "Parameter at index 1 is not a valid K5 object! (no script object)";
    PropertySet* set = MakeScriptSet();
    Run("borrowed = setmetatable({}, getmetatable(p))\n"
        "a = borrowed.Count\n"
        "borrowed.Count = 5\n");
    EXPECT_EQ(Lines("ScriptError"), (Strings{"values.lua:2: " + kReport, "values.lua:3: " + kReport}));
    EXPECT_EQ(Command("a, p.Count"), (Strings{"nil", "1"}));
    EXPECT_EQ(CountOf(set), 1);

    // The object forgets its table and clears it (as a script's clean-up of an object does) while
    // it lives on; then it makes a second table and is freed while the script holds that too.
    lua_getglobal(State(), "p");
    ScriptObject* object = ScriptManager::GetScriptObject(State(), -1);
    lua_pop(State(), 1);
    ASSERT_NE(object, nullptr);
    object->DropTable(true);
    Run("b = p.Count\n"
        "p.Count = 5\n");
    object->PushTable(State());
    SetGlobal("again");
    EXPECT_EQ(Command("again.Count"), (Strings{"1"}));
    ScriptManager::FreeScriptObject(object);
    Run("c = again.Count\n"
        "again.Count = 5\n");
    EXPECT_EQ(Lines("ScriptError"), (Strings{"values.lua:2: " + kReport, "values.lua:3: " + kReport,
                                             "values.lua:1: " + kReport, "values.lua:2: " + kReport,
                                             "values.lua:1: " + kReport, "values.lua:2: " + kReport}));
    EXPECT_EQ(Command("b, c, rawget(p, '__ScriptObject'), rawget(again, '__ScriptObject')"),
              (Strings{"nil", "nil", "nil", "nil"}));
    EXPECT_EQ(CountOf(set), 1);
}

TEST_F(ScriptValuesTest, SetPropertyValueConvertsByTheKeysType)
{
    PropertySet* set = MakeScriptSet();
    struct Case {
        const char* assignment;
        const char* read;   // what the key reads afterwards
        const char* error;  // the "ScriptError" line it logs, or null
    };
    const Case cases[] = {
        {"p.Count = 2.9", "p.Count", nullptr},
        {"p.Count = -2.9", "p.Count", nullptr},
        {"p.Count = '3'", "p.Count", nullptr},
        {"p.Speed = '0.25'", "p.Speed", nullptr},
        {"p.Label = 5", "p.Label", nullptr},
        {"p.Open = {}", "p.Open", "values.lua:1 Property value not a supported type!"},
        {"p.Open = false", "p.Open", nullptr},
        {"p.Open = nil", "p.Open", nullptr},
        {"p.Spot = {x = 4}", "p.Spot.x", nullptr},
        {"p.Spot = '1,2,3'", "p.Spot.y", nullptr},
        {"p.Nothing = 1", "p.Nothing", "Key \"UNKNOWN\" not found in property set"},
        {"p.Count = print", "p.Count", nullptr},
        // Numbers beyond the int range are held to it.
        {"p.Count = -1e300", "p.Count", nullptr},
    };
    const char* const expected[] = {"2", "-2", "3", "0.25", "5", "true", "false", "false", "4", "2", "nil", "3",
                                    "-2147483648"};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        Run(std::string(c.assignment) + "\n");
        EXPECT_EQ(Command(c.read), (Strings{expected[i]})) << c.assignment;
        const Strings errors = Lines("ScriptError");
        if (c.error)
            EXPECT_EQ(errors, (Strings{c.error})) << c.assignment;
        else
            EXPECT_TRUE(errors.empty()) << c.assignment << ": " << (errors.empty() ? "" : errors[0]);
        mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
    }
    // A script's write marks the set as changed by scripts.
    EXPECT_TRUE(set->mPropertyFlags.mFlags & PropertySet::eSaveInSaveGames);
}

TEST_F(ScriptValuesTest, ATextIntoAnInheritedKeyMakesItLocal)
{
    PropertySet* set = MakeScriptSet();
    const Symbol key("Inherited");
    ASSERT_EQ(set->GetKeyInfo(key, false, false), nullptr);
    int calls = 0;
    static int* sCalls;
    sCalls = &calls;
    set->AddKeyCallback(key, +[](const String&) { ++*sCalls; });
    Run("p.Inherited = 'child'\n");
    PropertySet::ProcessPendingChanges();
    ASSERT_NE(set->GetKeyInfo(key, false, false), nullptr);
    EXPECT_EQ(Command("p.Inherited"), (Strings{"child"}));
    String parentValue;
    PropertySet::FromHandle(set->mParentList.front())->GetKeyValue<String>(key, parentValue, false);
    EXPECT_EQ(parentValue, "parent");
    EXPECT_GE(calls, 1);
}

TEST_F(ScriptValuesTest, ARuntimeSetIsNotMarkedAsChangedByScripts)
{
    PropertySet* set = MakeScriptSet();
    set->mPropertyFlags.mFlags |= PropertySet::eRuntimeProperties;
    Command("p.Count = 4");
    EXPECT_FALSE(set->mPropertyFlags.mFlags & PropertySet::eSaveInSaveGames);
    EXPECT_EQ(Command("p.Count"), (Strings{"4"}));
}

} // namespace
