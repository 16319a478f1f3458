// The property-set script functions, called from script text on sets in the object cache: keys,
// local and inherited keys, parents, importing, key callbacks and the save-game marks, with the
// edge cases scripts rely on and what a missing set or a wrong argument answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "meta/function/Function1.h"
#include "core/math/Quaternion.h"
#include "app/MetaInitialize.h"
#include "resources/cache/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

// qvIs(symbol, text): whether a symbol value is the symbol of the text.
int qvIs(lua_State* L)
{
    const bool same = ScriptManager::GetSymbolParameter(L, 1) == Symbol(lua_tostring(L, 2) ? lua_tostring(L, 2) : "");
    lua_settop(L, 0);
    lua_pushboolean(L, same);
    return 1;
}

class ScriptPropertySetTest : public test::ScriptObjectTest {
protected:
    ScriptPropertySetTest()
    {
        Meta::InitializeAllTypes();
        lua_register(ScriptManager::GetState(), "qvIs", qvIs);
        // Callbacks run as protected calls, in the order the changes are handled.
        ScriptManager::SetRunCallbacksAsThreads(false);
        Command("calls = ''\n"
                "function OnKey(key, value) calls = calls .. tostring(value) .. ';' end\n"
                "function Other(key, value) calls = calls .. 'other;' end\n");
    }

    // A set in the cache under the name, kept in memory.
    PropertySet* Add(const char* name)
    {
        auto* set = new PropertySet;
        HandleObjectInfo* entry = mpCache->AddCachedObject(name, set);
        entry->SetNonPurgeable(true);
        return set;
    }

    static std::string Calls() { return Command("calls").at(0); }
    static void ResetCalls() { Command("calls = ''"); }
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }
};

TEST_F(ScriptPropertySetTest, KeysOfASetAndItsParents)
{
    PropertySet* base = Add("base.prop");
    PropertySet* room = Add("room.prop");
    base->SetKeyValue<int>("Shared", 1);
    base->SetKeyValue<String>("Label", String("base"));
    room->SetKeyValue<int>("Shared", 2);
    room->SetKeyValue<float>("Speed", 1.5f);
    room->AddParent(Handle<PropertySet>(String("base.prop")), false);
    PropertySet::ProcessPendingChanges();

    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"PropertyGet('room', 'Shared')", "2"},
        {"PropertyGet('room.prop', 'Label')", "base"},
        {"PropertyGet(Load('room.prop'), 'Speed')", "1.5"},
        {"PropertyGet('room', 'Missing')", "nil"},
        {"PropertyExists('room', 'Label')", "true"},
        {"PropertyExists('room', 'Label', false)", "false"},
        {"PropertyExists('room', 'Missing')", "false"},
        // A key of the set and of its parent counts twice with the parents, is listed once.
        {"PropertyNumKeys('room')", "2"},
        {"PropertyNumKeys('room', true)", "4"},
        {"table.getn(PropertyKeys('room'))", "3"},
        {"table.getn(PropertyGetKeys('base'))", "2"},
        {"qvIs(PropertyGetKeyType('room', 'Speed'), 'float')", "true"},
        {"qvIs(PropertyGetKeyType('room', 'Label'), 'String')", "true"},
        {"PropertyGetKeyType('room', 'Missing')", "nil"},
        // Where the value lives, and which set introduced the key.
        {"ResourceGetName(PropertyGetValuePropertySet('room', 'Shared'))", "room.prop"},
        {"ResourceGetName(PropertyGetKeyPropertySet('room', 'Shared'))", "base.prop"},
        {"ResourceGetName(PropertyGetValuePropertySet('room', 'Label'))", "base.prop"},
        {"PropertyGetValuePropertySet('room', 'Missing')", "nil"},
        // Local and inherited.
        {"PropertyIsLocal('room', 'Shared'), PropertyIsLocal('room', 'Label')", "true"},
        {"PropertyIsLocal('room', 'Label')", "false"},
        {"PropertyIsLocal('room', 'Missing')", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;

    // The key table holds symbol values in ascending order of the symbols.
    std::vector<Symbol> order = {Symbol("Shared"), Symbol("Label"), Symbol("Speed")};
    std::sort(order.begin(), order.end());
    const Strings listed = Command("qvIs(PropertyKeys('room')[1], 'Shared'), qvIs(PropertyKeys('room')[1], 'Label'),"
                                   "qvIs(PropertyKeys('room')[1], 'Speed')");
    const std::vector<Symbol> names = {Symbol("Shared"), Symbol("Label"), Symbol("Speed")};
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(listed.at(i), names[i] == order[0] ? "true" : "false");
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ScriptPropertySetTest, CreatingOverALocalKeyDropsItsValue)
{
    // Each case: a local key with a value, PropertyCreate over it, and what reading it answers.
    const struct {
        const char* before;  // PropertyCreate's type and value of the key's first value
        const char* create;  // PropertyCreate's type and optional value over it
        const char* read;    // what reading the key answers afterwards
        const char* type;    // the key's type afterwards
    } cases[] = {
        {"'String', 'old text'", "'String'", "nil", "String"},
        {"'String', 'old text'", "'int'", "nil", "int"},
        {"'int', 5", "'float'", "nil", "float"},
        {"'int', 5", "'int', 9", "9", "int"},
        {"'String', 'old text'", "'String', 'new text'", "new text", "String"},
        {"'bool', true", "'Handle<PropertySet>', 'base.prop'", "base.prop", "Handle<PropertySet>"},
    };
    Add("base.prop");
    PropertySet* room = Add("room.prop");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " then " + c.create);
        Command(std::string("PropertyCreate('room', 'Key', ") + c.before + ")");
        ASSERT_NE(room->GetKeyValuePtr(Symbol("Key"), false), nullptr);
        ClearLines();
        Command(std::string("PropertyCreate('room', 'Key', ") + c.create + ")");
        const bool handle = std::string(c.type).rfind("Handle", 0) == 0;
        EXPECT_EQ(Command(handle ? "ResourceGetName(PropertyGet('room', 'Key'))" : "PropertyGet('room', 'Key')"),
                  (Strings{c.read}));
        EXPECT_EQ(room->GetKeyMetaClassDescription("Key")->GetTypeName(), c.type);
        const std::vector<std::string> lines = Texts();
        const bool reported = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(":Property Value Key \"\" was not found.") != std::string::npos;
        });
        EXPECT_EQ(reported, std::string(c.read) == "nil");
        // A value stored later takes the key's new type.
        if (std::string(c.read) == "nil" && std::string(c.type) == "int") {
            Command("PropertySet('room', 'Key', 12)");
            EXPECT_EQ(Command("PropertyGet('room', 'Key')"), (Strings{"12"}));
        }
        Command("PropertyRemove('room', 'Key')");
        PropertySet::ProcessPendingChanges();
    }
}

TEST_F(ScriptPropertySetTest, ChangingKeys)
{
    PropertySet* base = Add("base.prop");
    PropertySet* room = Add("room.prop");
    base->SetKeyValue<int>("Inherited", 5);
    room->SetKeyValue<int>("Count", 1);
    room->AddParent(Handle<PropertySet>(String("base.prop")), false);
    PropertySet::ProcessPendingChanges();

    Command("PropertySet('room', 'Count', 7)");
    EXPECT_EQ(*room->GetKeyValuePtr<int>("Count", false), 7);
    EXPECT_TRUE(room->mPropertyFlags.IsSet(PropertySet::eSaveInSaveGames));

    // PropertyCreate over a local key: an empty key of the new type (no value until one is
    // stored); with a value, stored.
    Command("PropertyCreate('room', 'Count', 'String')");
    EXPECT_EQ(room->GetKeyMetaClassDescription("Count"), GetMetaClassDescription<String>());
    EXPECT_EQ(Command("PropertyGet('room', 'Count')"), (Strings{"nil"}));
    Command("PropertyCreate('room', 'Where', 'vector3', {x = 1, y = 2, z = 3})");
    EXPECT_EQ(Command("PropertyGet('room', 'Where').y"), (Strings{"2"}));
    Command("PropertyCreate('room', 'Owner', 'Handle<PropertySet>', 'base.prop')");
    EXPECT_EQ(Command("ResourceGetName(PropertyGet('room', 'Owner'))"), (Strings{"base.prop"}));

    // MakeLocal: a local key answers false; an inherited one is copied; one no set holds
    // answers true, copies nothing and marks the set modified.
    room->mPropertyFlags.mFlags = 0;
    EXPECT_EQ(Command("PropertyMakeLocal('room', 'Count')"), (Strings{"false"}));
    EXPECT_EQ(room->mPropertyFlags.mFlags, 0u);
    EXPECT_EQ(Command("PropertyMakeLocal('room', 'Inherited'), PropertyIsLocal('room', 'Inherited')"),
              (Strings{"true", "true"}));
    room->mPropertyFlags.mFlags = 0;
    EXPECT_EQ(Command("PropertyMakeLocal('room', 'Nowhere'), PropertyExists('room', 'Nowhere')"),
              (Strings{"true", "false"}));
    EXPECT_TRUE(room->mPropertyFlags.IsSet(PropertySet::eSaveInSaveGames));

    // Remove takes local keys only, at once; an inherited key stays visible.
    Command("PropertyRemove('room', 'Inherited')");
    EXPECT_EQ(Command("PropertyIsLocal('room', 'Inherited'), PropertyGet('room', 'Inherited')"),
              (Strings{"false", "5"}));
    Command("PropertyClearKeys('room')");
    EXPECT_EQ(Command("PropertyNumKeys('room')"), (Strings{"0"}));

    // A type name no type has: the message, with or without a set; no key.
    ClearLines();
    Command("PropertyCreate('room', 'Bad', 'NoSuchType')");
    Command("PropertyCreate('nowhere', 'Bad', 'Nope')");
    EXPECT_EQ(Lines("ScriptError"),
              (Strings{"Type name \"NoSuchType\" is invalid.", "Type name \"Nope\" is invalid."}));
    EXPECT_FALSE(room->ExistKey("Bad", true));
}

TEST_F(ScriptPropertySetTest, Parents)
{
    PropertySet* set = Add("set.prop");
    PropertySet* zeta = Add("zeta.prop");
    PropertySet* alpha = Add("alpha.prop");
    PropertySet* grand = Add("grand.prop");
    zeta->SetKeyValue<int>("FromZeta", 1);
    alpha->SetKeyValue<int>("FromAlpha", 2);
    grand->SetKeyValue<int>("FromGrand", 3);
    alpha->AddParent(Handle<PropertySet>(String("grand.prop")), false);
    PropertySet::ProcessPendingChanges();

    Command("PropertyAddGlobal('set', 'zeta')");
    Command("PropertyAddGlobal('set', 'alpha')");
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"PropertyGet('set', 'FromGrand')", "3"},
        {"PropertyHasGlobal('set', 'set')", "true"},
        {"PropertyHasGlobal('set', 'alpha')", "true"},
        {"PropertyHasGlobal('set', 'grand')", "true"},
        {"PropertyHasGlobal('set', 'grand', false)", "false"},
        {"PropertyHasGlobal('alpha', 'set')", "false"},
        // The direct parents, ordered by name.
        {"table.getn(PropertyGetGlobals('set'))", "2"},
        {"ResourceGetName(PropertyGetGlobals('set')[1])", "alpha.prop"},
        {"ResourceGetName(PropertyGetGlobals('set')[2])", "zeta.prop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;

    // A set that already is a parent, or the set itself, is refused.
    ClearLines();
    Command("PropertyAddGlobal('set', 'grand')");
    Command("PropertyAddGlobal('set', 'set')");
    EXPECT_EQ(Lines(nullptr), (Strings{"Property set parent is already a parent, can't add twice!",
                                       "Property set parent is already a parent, can't add twice!"}));
    EXPECT_EQ(set->mParentList.size(), 2u);

    Command("PropertyClearGlobals('set')");
    EXPECT_EQ(Command("table.getn(PropertyGetGlobals('set')), PropertyGet('set', 'FromZeta')"), (Strings{"0", "nil"}));
    EXPECT_TRUE(zeta->mChildren.empty());
}

TEST_F(ScriptPropertySetTest, RemoveGlobalModes)
{
    struct Case {
        const char* mode;  // the third argument, if any
        bool localKept;    // whether the set's copy of the parent's key stays
    };
    const Case cases[] = {
        {"", false},
        {", 1", true},
        {", 2", false},
        {", 7", false},
        {", 'x'", false},
    };
    int row = 0;
    for (const Case& c : cases) {
        const std::string set = "child" + std::to_string(row) + ".prop";
        const std::string parent = "parent" + std::to_string(row) + ".prop";
        ++row;
        Add(parent.c_str())->SetKeyValue<int>("Key", 1);
        PropertySet* child = Add(set.c_str());
        Command("PropertyAddGlobal('" + set + "', '" + parent + "')");
        // The set's own copy of the key its parent introduced.
        Command("PropertySet('" + set + "', 'Key', 2)");
        ASSERT_TRUE(child->mKeyMap.Find("Key"));
        Command("PropertyRemoveGlobal('" + set + "', '" + parent + "'" + c.mode + ")");
        PropertySet::ProcessPendingChanges();
        EXPECT_EQ(child->mKeyMap.Find("Key") != nullptr, c.localKept) << "mode" << c.mode;
        EXPECT_EQ(Command("PropertyHasGlobal('" + set + "', '" + parent + "')").at(0), "false");
    }
}

TEST_F(ScriptPropertySetTest, ImportKeyValues)
{
    PropertySet* target = Add("target.prop");
    PropertySet* source = Add("source.prop");
    PropertySet* filter = Add("filter.prop");
    PropertySet* other = Add("other.prop");
    source->SetKeyValue<int>("A", 1);
    source->SetKeyValue<int>("B", 2);
    filter->SetKeyValue<int>("B", 0);
    other->SetKeyValue<int>("C", 3);
    source->AddParent(Handle<PropertySet>(String("filter.prop")), false);
    source->AddParent(Handle<PropertySet>(String("other.prop")), false);
    PropertySet::ProcessPendingChanges();

    // With a filter: only the keys the filter has, and only the filter as parent.
    Command("PropertyImportKeyValues('target', 'source', 'filter')");
    EXPECT_EQ(Command("PropertyIsLocal('target', 'A'), PropertyIsLocal('target', 'B'), PropertyGet('target', 'B')"),
              (Strings{"false", "true", "2"}));
    EXPECT_EQ(Command("table.getn(PropertyGetGlobals('target')), ResourceGetName(PropertyGetGlobals('target')[1])"),
              (Strings{"1", "filter.prop"}));
    EXPECT_EQ(Command("PropertyExists('target', 'C')"), (Strings{"false"}));

    // Without: every key the source sees, and its parents.
    Command("PropertyImportKeyValues('target', 'source')");
    EXPECT_EQ(Command("PropertyGet('target', 'A'), PropertyGet('target', 'C'), "
                      "table.getn(PropertyGetGlobals('target'))"),
              (Strings{"1", "3", "2"}));
    EXPECT_EQ(target->mKeyMap.size(), 3u);
}

TEST_F(ScriptPropertySetTest, KeyCallbacks)
{
    PropertySet* room = Add("room.prop");
    room->SetKeyValue<int>("Count", 1);
    PropertySet::ProcessPendingChanges();

    // The same function twice runs twice per change; one removal removes one.
    Command("PropertyAddKeyCallback('room', 'Count', 'OnKey')");
    Command("PropertyAddKeyCallback('room', 'Count', 'OnKey')");
    Command("PropertySet('room', 'Count', 2)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Calls(), "2;2;");
    ResetCalls();
    Command("PropertyRemoveKeyCallback('room', 'Count', 'OnKey')");
    Command("PropertySet('room', 'Count', 3)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Calls(), "3;");

    // After the last one goes the key still has its callback entry; ClearKeys drops it.
    Command("PropertyRemoveKeyCallback('room', 'Count', 'OnKey')");
    EXPECT_EQ(Command("PropertyHasKeyCallback('room', 'Count')"), (Strings{"true"}));
    Command("PropertyClearKeys('room')");
    EXPECT_EQ(Command("PropertyHasKeyCallback('room', 'Count')"), (Strings{"false"}));

    // A function value: removing by a function value removes nothing, the empty name does.
    ResetCalls();
    room->SetKeyValue<int>("Count", 4);
    PropertySet::ProcessPendingChanges();
    Command("PropertyAddKeyCallback('room', 'Count', function(key, value) calls = calls .. 'f' .. value .. ';' end)");
    Command("PropertyRemoveKeyCallback('room', 'Count', OnKey)");
    Command("PropertySet('room', 'Count', 5)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Calls(), "f5;");
    Command("PropertyRemoveKeyCallback('room', 'Count', '')");
    Command("PropertySet('room', 'Count', 6)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Calls(), "f5;");

    // ClearKeyCallbacks empties the key's callbacks and keeps its entry.
    Command("PropertyAddKeyCallback('room', 'Count', 'OnKey')");
    Command("PropertyClearKeyCallbacks('room', 'Count')");
    Command("PropertySet('room', 'Count', 7)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Calls(), "f5;");
    EXPECT_EQ(Command("PropertyHasKeyCallback('room', 'Count')"), (Strings{"true"}));
}

TEST_F(ScriptPropertySetTest, RemovingALocalKeyRunsTheInheritedValuesCallbacksAtOnce)
{
    PropertySet* base = Add("base.prop");
    PropertySet* room = Add("room.prop");
    base->SetKeyValue<int>("Level", 1);
    room->AddParent(Handle<PropertySet>(String("base.prop")), false);
    room->SetKeyValue<int>("Level", 9);
    PropertySet::ProcessPendingChanges();
    Command("PropertyAddKeyCallback('room', 'Level', 'OnKey')");
    Command("PropertyRemove('room', 'Level')");
    EXPECT_EQ(Calls(), "1;");
    EXPECT_FALSE(room->IsInPendingQueue());
}

TEST_F(ScriptPropertySetTest, MultiKeyCallbacks)
{
    PropertySet* base = Add("base.prop");
    PropertySet* room = Add("room.prop");
    PropertySet* keys = Add("keys.prop");
    base->SetKeyValue<int>("Inherited", 1);
    room->SetKeyValue<int>("Own", 2);
    keys->SetKeyValue<int>("Own", 0);
    room->AddParent(Handle<PropertySet>(String("base.prop")), false);
    PropertySet::ProcessPendingChanges();

    // One callback per key of the set, its parents' included by default.
    Command("PropertyAddMultiKeyCallback('room', nil, 'OnKey')");
    EXPECT_EQ(Command("PropertyHasKeyCallback('room', 'Own'), PropertyHasKeyCallback('room', 'Inherited')"),
              (Strings{"true", "true"}));
    Command("PropertySet('room', 'Own', 3)");
    Command("PropertySet('room', 'Inherited', 4)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Calls(), "3;4;");
    Command("PropertyRemoveMultiKeyCallback('room', nil, 'OnKey')");
    ResetCalls();
    Command("PropertySet('room', 'Own', 5)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Calls(), "");

    // The keys of another set, without parents: only "Own".
    Command("PropertyAddMultiKeyCallback('room', 'keys', 'Other', false)");
    Command("PropertySet('room', 'Own', 6)");
    Command("PropertySet('room', 'Inherited', 7)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Calls(), "other;");
    // A name that is no text: callbacks that call nothing.
    Command("PropertyAddMultiKeyCallback('room', 'keys', 5)");
    Command("PropertySet('room', 'Own', 8)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Calls(), "other;other;");
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ScriptPropertySetTest, SaveGameMarks)
{
    PropertySet* runtime = Add("runtime.prop");
    runtime->mPropertyFlags.Set(PropertySet::eRuntimeProperties | PropertySet::eSaveInSaveGames);
    Command("PropertyDontSaveInSaveGames('runtime')");
    EXPECT_EQ(runtime->mPropertyFlags.mFlags, PropertySet::eRuntimeProperties | PropertySet::eDontSaveInSaveGames);
    // Later writes do not mark it again.
    Command("PropertyCreate('runtime', 'Count', 'int', 3)");
    EXPECT_FALSE(runtime->mPropertyFlags.IsSet(PropertySet::eSaveInSaveGames));

    // A set-level change: the set's change callbacks run when changes are handled.
    static int sChanged = 0;
    runtime->GetChangeCallbacks().AddCallback(new Function1<PropertySet>(+[](PropertySet*) { ++sChanged; }));
    PropertySet::ProcessPendingChanges();
    sChanged = 0;
    Command("PropertySetModified('runtime')");
    EXPECT_TRUE(runtime->IsInPendingQueue());
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(sChanged, 1);
}

TEST_F(ScriptPropertySetTest, AValueHandedOutByReferenceGoesWithItsKey)
{
    // A rotation has no table form: scripts get an object that stands for the key's value.
    PropertySet* room = Add("room.prop");
    room->SetKeyValue<Quaternion>("Turn", Quaternion(0, 1, 0, 0));
    room->SetKeyValue<String>("Label", String("old"));
    Command("turn = PropertyGet('room', 'Turn')");
    Command("PropertySet('room', 'Label', turn)");
    const String text = *room->GetKeyValuePtr<String>("Label", false);
    EXPECT_NE(text, String("old"));

    // Once the key is gone the object stands for nothing: storing it changes nothing.
    room->SetKeyValue<String>("Label", String("old"));
    Command("PropertyRemove('room', 'Turn')");
    Command("PropertySet('room', 'Label', turn)");
    EXPECT_EQ(*room->GetKeyValuePtr<String>("Label", false), String("old"));
}

TEST_F(ScriptPropertySetTest, AMissingSetOrAWrongArgument)
{
    Add("room.prop")->SetKeyValue<int>("Count", 1);
    struct Case {
        const char* expression;
        const char* expected;  // "" for no value at all
    };
    const Case cases[] = {
        {"PropertyGet('nowhere', 'Count')", "nil"},
        {"PropertyGet(nil, 'Count')", "nil"},
        {"PropertyGet('room', nil)", "nil"},
        {"PropertyExists(5, 'Count')", "false"},
        {"PropertyIsLocal(true, 'Count')", "false"},
        {"PropertyMakeLocal(nil, 'Count')", "false"},
        {"PropertyNumKeys('nowhere')", "nil"},
        {"PropertyGetKeyType({}, 'Count')", "nil"},
        {"PropertyGetValuePropertySet('nowhere', 'Count')", "nil"},
        {"PropertyGetKeyPropertySet(nil, 'Count')", "nil"},
        {"PropertyHasGlobal('room', 'nowhere')", "false"},
        {"PropertyHasKeyCallback('nowhere', 'Count')", "false"},
        {"PropertyKeys('nowhere')", "nil"},
        {"select('#', PropertyGetKeys('nowhere'))", "0"},
        {"select('#', PropertyGetGlobals('nowhere'))", "0"},
        {"select('#', PropertySet('nowhere', 'Count', 1))", "0"},
        {"select('#', PropertyAddGlobal('room', 'nowhere'))", "0"},
        {"select('#', PropertyRemoveGlobal(nil, 'room'))", "0"},
        {"select('#', PropertyAddKeyCallback('nowhere', 'Count', 'OnKey'))", "0"},
        {"select('#', PropertyImportKeyValues('room', 'nowhere'))", "0"},
        {"select('#', PropertyDontSaveInSaveGames(false))", "0"},
        {"select('#', PropertyRemoveKeyCallback('room', 'Count', 12))", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;
    // Only PropertyKeys and PropertyGetGlobals say that the set is missing; the readers report
    // values that are neither names nor tables, and tables without an object.
    const Strings errors = Lines("ScriptError");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Property object is nil."), 2);
    EXPECT_EQ(errors.size(), 5u);
    EXPECT_EQ(*PropertySet::FromHandle(Handle<PropertySet>(String("room.prop")))->GetKeyValuePtr<int>("Count", false),
              1);
}

} // namespace
