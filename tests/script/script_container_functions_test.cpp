// The container script functions, called from script text on containers held in property keys
// and handed to scripts by reference: reading elements by position and key, element names,
// clearing, adding, replacing and removing, the conversions of LuaHelperContainerModify and
// their messages, the owner set's mark, and what a value that is no container answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "meta/MetaContainerDescriptions.h"
#include "core/container/DCArray.h"
#include "core/container/Map.h"
#include "core/container/Set.h"
#include "core/math/Vector3.h"
#include "app/MetaInitialize.h"
#include "resources/cache/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

using NamedMap = Map<String, int>;
using NumberMap = Map<int, int>;

class ScriptContainerTest : public test::ScriptObjectTest {
protected:
    ScriptContainerTest()
    {
        Meta::InitializeAllTypes();
        mpSet = new PropertySet;
        mpCache->AddCachedObject("owner.prop", mpSet)->SetNonPurgeable(true);
        mpSet->SetKeyValue("Numbers", DCArray<int>{});
        mpSet->SetKeyValue("Floats", DCArray<float>{});
        mpSet->SetKeyValue("Texts", DCArray<String>{});
        mpSet->SetKeyValue("Spots", DCArray<Vector3>{});
        mpSet->SetKeyValue("Sets", DCArray<Handle<PropertySet>>{});
        mpSet->SetKeyValue("Named", Map<String, int>{});
        mpSet->SetKeyValue("ByNumber", Map<int, int>{});
        mpSet->SetKeyValue("Unique", Set<int>{});
        PropertySet::ProcessPendingChanges();
        // Each global is the container itself, inside the set's key.
        Command("numbers = PropertyGet('owner', 'Numbers')\n"
                "floats = PropertyGet('owner', 'Floats')\n"
                "texts = PropertyGet('owner', 'Texts')\n"
                "spots = PropertyGet('owner', 'Spots')\n"
                "sets = PropertyGet('owner', 'Sets')\n"
                "named = PropertyGet('owner', 'Named')\n"
                "bynumber = PropertyGet('owner', 'ByNumber')\n"
                "unique = PropertyGet('owner', 'Unique')\n");
    }

    template <class C>
    C& Key(const char* name)
    {
        return *mpSet->GetKeyValuePtr<C>(name, false);
    }
    // The elements of an array key.
    template <class T>
    std::vector<T> Items(const char* name)
    {
        DCArray<T>& array = Key<DCArray<T>>(name);
        std::vector<T> out;
        for (int i = 0; i < array.GetSize(); ++i)
            out.push_back(array[i]);
        return out;
    }
    NamedMap& Named() { return Key<NamedMap>("Named"); }
    std::map<std::string, int> NamedItems()
    {
        std::map<std::string, int> out;
        for (auto& item : Named())
            out[item.first.c_str()] = item.second;
        return out;
    }

    std::vector<std::string> ConsoleLines() const { return Lines(nullptr); }
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    PropertySet* mpSet = nullptr;
};

TEST_F(ScriptContainerTest, ArraysByPosition)
{
    Command("ContainerInsertElement(numbers, 10)\n"
            "ContainerInsertElement(numbers, 20.9)\n"
            "ContainerInsertElement(numbers, '-30')\n"
            "ContainerInsertElement(numbers, 40, 'ignored key')\n");
    EXPECT_EQ(Items<int>("Numbers"), (std::vector<int>{10, 20, -30, 40}));
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"ContainerGetNumElements(numbers)", "4"},
        {"ContainerGetElement(numbers, 0)", "10"},
        {"ContainerGetElement(numbers, 1.7)", "20"},
        {"ContainerGetElement(numbers, '3')", "40"},
        {"ContainerGetElement(numbers, 4)", "nil"},
        {"ContainerGetElement(numbers, -1)", "nil"},
        {"ContainerGetElementName(numbers, 0)", "0"},
        {"ContainerGetElementName(numbers, 99)", "99"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;

    // Replacing in range; at the count the line, and nothing is added.
    Command("ContainerSetElement(numbers, 1, 21)");
    Command("ContainerSetElement(numbers, 4, 50)");
    EXPECT_EQ(Items<int>("Numbers"), (std::vector<int>{10, 21, -30, 40}));
    const Strings errors = Lines("ScriptError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(": Index 4 is out of range!"), std::string::npos);

    // Removing: a position past the end takes the last element; a negative one nothing.
    Command("ContainerRemoveElement(numbers, 10)");
    Command("ContainerRemoveElement(numbers, -1)");
    Command("ContainerRemoveElement(numbers, 0)");
    EXPECT_EQ(Items<int>("Numbers"), (std::vector<int>{21, -30}));
    Command("ContainerClear(numbers)");
    EXPECT_EQ(Key<DCArray<int>>("Numbers").GetSize(), 0);
}

TEST_F(ScriptContainerTest, KeyedContainers)
{
    Command("ContainerInsertElement(named, 1, 'one')\n"
            "ContainerInsertElement(named, 5, '5')\n"
            "ContainerInsertElement(named, 2, 'two')\n"
            "ContainerInsertElement(named, 9, 'nine', 'more')\n");
    EXPECT_EQ(Named().size(), 3u);
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        // A string is a key; a number is a position in key order.
        {"ContainerGetElement(named, '5')", "5"},
        {"ContainerGetElement(named, 'two')", "2"},
        {"ContainerGetElement(named, 'none')", "nil"},
        {"ContainerGetElement(named, 0)", "5"},
        {"ContainerGetElementName(named, 1)", "one"},
        {"ContainerGetElementName(named, 3)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;

    // A string key adds or replaces under the key; a position hands the map no key, and the map
    // changes nothing without one.
    Command("ContainerSetElement(named, 'two', 22)");
    Command("ContainerSetElement(named, 'three', 3)");
    Command("ContainerSetElement(named, 0, 55)");
    EXPECT_EQ(NamedItems(), (std::map<std::string, int>{{"5", 5}, {"one", 1}, {"three", 3}, {"two", 22}}));
    // Removing a missing key or past the end changes nothing.
    Command("ContainerRemoveElement(named, 'none')");
    Command("ContainerRemoveElement(named, 9)");
    Command("ContainerRemoveElement(named, 'one')");
    EXPECT_EQ(Named().size(), 3u);
    EXPECT_EQ(Named().Find("one"), nullptr);

    // Keys that are no Strings are found by their text but not written from one.
    Key<NumberMap>("ByNumber")[5] = 50;
    EXPECT_EQ(Command("ContainerGetElement(bynumber, '5')"), (Strings{"50"}));
    ClearLines();
    Command("ContainerInsertElement(bynumber, 1, '7')");
    EXPECT_EQ(Key<NumberMap>("ByNumber").size(), 1u);
    EXPECT_EQ(ConsoleLines(), (Strings{"LuaHelperContainerModifyExpected key type 'String' but the container's keys "
                                       "are of type 'int'."}));

    // Clearing a map empties it from the first key on; the owner set is not marked.
    mpSet->mPropertyFlags.mFlags = 0;
    Command("ContainerClear(named)");
    EXPECT_TRUE(Named().empty());
    EXPECT_EQ(mpSet->mPropertyFlags.mFlags, 0u);
}

TEST_F(ScriptContainerTest, ValuesThatDoNotFitTheElementType)
{
    struct Case {
        const char* call;
        const char* line;  // the console line
    };
    const Case cases[] = {
        {"ContainerInsertElement(floats, 3)", "LuaHelperContainerModifyExpected type 'float' but received type 'int'."},
        {"ContainerInsertElement(texts, '12')",
         "LuaHelperContainerModifyExpected type 'String' but received type 'int'."},
        {"ContainerInsertElement(numbers, 'abc')",
         "LuaHelperContainerModifyExpected type 'int' but received type 'String'."},
        {"ContainerInsertElement(numbers, {1, 2})", "LuaHelperContainerModify: Unimplemented LUA table types"},
        {"ContainerInsertElement(numbers, PropertyGet('owner', 'Texts'))",
         "LuaHelperContainerModifyExpected type 'int' but received type 'ContainerInterface'."},
    };
    for (const Case& c : cases) {
        ClearLines();
        Command(c.call);
        EXPECT_EQ(ConsoleLines(), (Strings{c.line})) << c.call;
    }
    // A boolean: the text without a line break.
    ClearLines();
    Command("ContainerInsertElement(numbers, true)");
    EXPECT_EQ(mCapture.Lines().back().text, "LuaHelperContainerModifyType not implemented.");
    EXPECT_EQ(Key<DCArray<float>>("Floats").GetSize(), 0);
    EXPECT_EQ(Key<DCArray<String>>("Texts").GetSize(), 0);
    EXPECT_EQ(Key<DCArray<int>>("Numbers").GetSize(), 0);

    // What does fit: a text that is no number, a table for a vector, a resource for a handle.
    Command("ContainerInsertElement(texts, 'abc')\n"
            "ContainerInsertElement(spots, {x = 1, y = 2})\n"
            "ContainerInsertElement(sets, Load('owner.prop'))\n"
            "ContainerInsertElement(unique, 4)\n"
            "ContainerInsertElement(unique, 4)\n");
    ASSERT_EQ(Items<String>("Texts").size(), 1u);
    EXPECT_EQ(std::string(Items<String>("Texts")[0].c_str()), "abc");
    EXPECT_EQ(Items<Vector3>("Spots"), (std::vector<Vector3>{Vector3(1, 2, 0)}));
    ASSERT_EQ(Key<DCArray<Handle<PropertySet>>>("Sets").GetSize(), 1);
    EXPECT_EQ(std::string(Key<DCArray<Handle<PropertySet>>>("Sets")[0].GetObjectName().c_str()), "owner.prop");
    EXPECT_EQ(Key<Set<int>>("Unique").size(), 1u);
    EXPECT_EQ(Command("ContainerGetElement(spots, 0).y, ResourceGetName(ContainerGetElement(sets, 0))"),
              (Strings{"2", "owner.prop"}));
}

TEST_F(ScriptContainerTest, TheOwnerSetIsMarkedUnlessNeverSaved)
{
    Command("ContainerInsertElement(numbers, 1)");
    struct Case {
        uint32_t flagsBefore;
        const char* call;
        uint32_t flagsAfter;
    };
    const Case cases[] = {
        {0, "ContainerSetElement(numbers, 0, 2, 'owner')", PropertySet::eSaveInSaveGames},
        {0, "ContainerSetElement(numbers, 7, 2, 'owner')", PropertySet::eSaveInSaveGames},
        {0, "ContainerSetElement(numbers, 0, 2)", 0},
        {0, "ContainerSetElement(numbers, 0, 2, 'owner', 'more')", 0},
        {PropertySet::eDontSaveInSaveGames, "ContainerSetElement(numbers, 0, 2, 'owner')",
         PropertySet::eDontSaveInSaveGames},
        {0, "ContainerRemoveElement(numbers, 5, 'owner')", PropertySet::eSaveInSaveGames},
        {0, "ContainerRemoveElement(nil, 0, 'owner')", PropertySet::eSaveInSaveGames},
    };
    for (const Case& c : cases) {
        mpSet->mPropertyFlags.mFlags = c.flagsBefore;
        Command(c.call);
        EXPECT_EQ(mpSet->mPropertyFlags.mFlags, c.flagsAfter) << c.call;
    }
}

TEST_F(ScriptContainerTest, ContainersThatGoWhileScriptsHoldThem)
{
    // Rows of numbers: a script may hold the outer container and each row.
    DCArray<DCArray<int>> rows;
    rows.AddElement(0, nullptr, nullptr, nullptr);
    rows.AddElement(1, nullptr, nullptr, nullptr);
    rows[1].AddElement(0, nullptr, nullptr, nullptr);
    mpSet->SetKeyValue("Rows", rows);
    Command("rows = PropertyGet('owner', 'Rows')\n"
            "first = ContainerGetElement(rows, 0)\n"
            "second = ContainerGetElement(rows, 1)\n");
    EXPECT_EQ(Command("ContainerGetNumElements(second)"), (Strings{"1"}));

    struct Case {
        const char* change;  // made by the script, or null for the engine's write below
        const char* check;
        const char* expected;
    };
    const Case cases[] = {
        // Removing a row may move the others: the rows the script held stand for nothing now,
        // the outer container is still the key's.
        {"ContainerRemoveElement(rows, 0)", "ContainerGetNumElements(second), ContainerGetNumElements(rows)", "0"},
        {nullptr, "ContainerGetNumElements(rows)", "2"},
        // The key is removed, replaced or cleared away: its container is gone for the script.
        {"PropertyRemove('owner', 'Rows')", "ContainerGetNumElements(rows)", "0"},
        {"PropertyCreate('owner', 'Numbers', 'int')", "ContainerGetNumElements(numbers)", "0"},
        {"PropertyClearKeys('owner')", "ContainerGetElement(texts, 0), ContainerGetElementName(named, 0)", "nil"},
    };
    for (const Case& c : cases) {
        if (c.change) {
            Command(c.change);
        } else {
            // The engine writes the key: the container is rebuilt in place and stays the key's.
            Command("again = ContainerGetElement(rows, 0)");
            mpSet->SetKeyValue("Rows", rows);
            EXPECT_EQ(Command("ContainerGetNumElements(again)"), (Strings{"0"}));
        }
        EXPECT_EQ(Command(c.check).at(0), c.expected) << c.check;
    }
    // Nothing the scripts still hold is reported as a wrong value: the objects stand for nothing.
    EXPECT_TRUE(Lines("ScriptError").empty());
}

// Elements of keyed and unkeyed containers that a script holds, two of each key, with an element
// of a key that is not written held beside them: a write of the key by the engine leaves the two standing for
// nothing and the key's container (rebuilt in place) holding the new value; the other key's
// element stays. Removing the key then takes its container.
TEST_F(ScriptContainerTest, HeldElementsOfMapsSetsAndArraysWhoseKeyIsWritten)
{
    DCArray<int> one;
    one.Add(1);
    DCArray<int> two;
    two.Add(2);
    two.Add(3);
    Map<String, DCArray<int>> rowsByName;
    rowsByName[String("a")] = one;
    rowsByName[String("b")] = two;
    rowsByName[String("c")] = DCArray<int>();
    Map<int, Set<int>> setsByNumber;
    setsByNumber[1] = Set<int>{1};
    setsByNumber[2] = Set<int>{2, 3};
    DCArray<Map<String, int>> namedRows;
    namedRows.Add(Map<String, int>{{String("x"), 1}});
    namedRows.Add(Map<String, int>{{String("y"), 2}, {String("z"), 3}});
    DCArray<Set<String>> textSets;
    textSets.Add(Set<String>{String("p")});
    textSets.Add(Set<String>{String("q"), String("r")});
    mpSet->SetKeyValue("RowsByName", rowsByName);
    mpSet->SetKeyValue("SetsByNumber", setsByNumber);
    mpSet->SetKeyValue("NamedRows", namedRows);
    mpSet->SetKeyValue("TextSets", textSets);
    mpSet->SetKeyValue("Spare", rowsByName);  // never written here

    struct Case {
        const char* key;
        std::function<void()> write;  // a value of one element
    };
    const Case cases[] = {
        {"RowsByName", [&] { mpSet->SetKeyValue("RowsByName", Map<String, DCArray<int>>{{String("d"), one}}); }},
        {"SetsByNumber", [&] { mpSet->SetKeyValue("SetsByNumber", Map<int, Set<int>>{{7, Set<int>{7}}}); }},
        {"NamedRows", [&] {
             DCArray<Map<String, int>> single;
             single.Add(Map<String, int>{});
             mpSet->SetKeyValue("NamedRows", single);
         }},
        {"TextSets", [&] {
             DCArray<Set<String>> single;
             single.Add(Set<String>{});
             mpSet->SetKeyValue("TextSets", single);
         }},
    };
    for (const Case& c : cases) {
        const std::string key = c.key;
        Command("outer = PropertyGet('owner', '" + key + "')\n"
                "first = ContainerGetElement(outer, 0)\n"
                "second = ContainerGetElement(outer, 1)\n"
                "kept = ContainerGetElement(PropertyGet('owner', 'Spare'), 1)\n");
        const char* counts = "ContainerGetNumElements(first), ContainerGetNumElements(second), "
                             "ContainerGetNumElements(outer), ContainerGetNumElements(kept)";
        ASSERT_EQ(Command(counts).at(1), "2") << key;

        c.write();
        EXPECT_EQ(Command(counts), (Strings{"0", "0", "1", "2"})) << key;
        Command("PropertyRemove('owner', '" + key + "')");
        EXPECT_EQ(Command("ContainerGetNumElements(outer)"), (Strings{"0"})) << key;
        EXPECT_EQ(Command("ContainerGetNumElements(kept)"), (Strings{"2"})) << key;
    }
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ScriptContainerTest, ValuesThatAreNoContainer)
{
    struct Case {
        const char* expression;
        const char* expected;  // "" for no value at all
    };
    const Case cases[] = {
        {"ContainerGetNumElements(nil)", "0"},
        {"ContainerGetNumElements(5)", "0"},
        {"ContainerGetNumElements(Load('owner.prop'))", "0"},
        {"ContainerGetElement({}, 0)", "nil"},
        {"ContainerGetElementName('x', 0)", ""},
        {"select('#', ContainerClear(nil))", "0"},
        {"select('#', ContainerInsertElement(nil, 1))", "0"},
        {"select('#', ContainerRemoveElement(true, 0))", "0"},
        {"select('#', ContainerSetElement(nil, 0, 1))", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;
    // The readers' messages, and the wrong type of the property set's entry.
    const Strings errors = Lines("ScriptError");
    const auto wrongType = [](const std::string& e) {
        return e.find("ScriptObject is not of requested type.") != std::string::npos;
    };
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(), wrongType), 1);
    EXPECT_EQ(errors.size(), 5u);
}

} // namespace
