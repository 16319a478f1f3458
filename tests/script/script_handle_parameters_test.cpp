// The typed resource readers of script arguments, called from script text through a probe
// function: the extension each reader gives a name, numbers and the empty name, what nil and
// other values give, the reader of any resource type, and entries of another type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/Animation.h"
#include "anim/Skeleton.h"
#include "chore/Chore.h"
#include "dialog/DialogResource.h"
#include "app/MetaInitialize.h"
#include "path/WalkBoxes.h"
#include "render/device/Font.h"
#include "render/device/K5Texture.h"
#include "render/objects/D3DMesh.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

template <class T>
String NameOf(lua_State* L)
{
    return ScriptManager::GetHandleParameter<T>(L, 1).GetObjectName();
}

// qvTestRead(value, reader): the name of the entry the reader gives for the value ("-" for an
// empty handle). The reader "any" is the one of any resource type; it also gives the type.
int qvTestRead(lua_State* L)
{
    const std::string reader = lua_tostring(L, 2) ? lua_tostring(L, 2) : "";
    lua_remove(L, 2);
    String name = "?";
    String type;
    if (reader == "prop") name = NameOf<PropertySet>(L);
    if (reader == "anm") name = NameOf<Animation>(L);
    if (reader == "d3dtx") name = NameOf<K5Texture>(L);
    if (reader == "wbox") name = NameOf<WalkBoxes>(L);
    if (reader == "dlg") name = NameOf<DialogResource>(L);
    if (reader == "chore") name = NameOf<Chore>(L);
    if (reader == "font") name = NameOf<Font>(L);
    if (reader == "scene") name = NameOf<Scene>(L);
    if (reader == "skl") name = NameOf<Skeleton>(L);
    if (reader == "d3dmesh") name = NameOf<D3DMesh>(L);
    if (reader == "any") {
        Ptr<HandleObjectInfo> entry = ScriptManager::GetHandleObjectInfoParameter(L, 1);
        name = entry ? entry->mObjectName : String();
        type = entry && entry->mpObjectDescription ? entry->mpObjectDescription->GetTypeName() : String();
        // The pointer is no handle: it is made one before the cache's next step could free it.
        HandleBase keep(entry);
    }
    lua_settop(L, 0);
    lua_pushstring(L, name.empty() ? "-" : name.c_str());
    lua_pushstring(L, type.c_str());
    return 2;
}

class ScriptHandleParametersTest : public test::ScriptObjectTest {
protected:
    ScriptHandleParametersTest()
    {
        Meta::InitializeAllTypes();
        lua_register(ScriptManager::GetState(), "qvTestRead", qvTestRead);
    }
};

TEST_F(ScriptHandleParametersTest, ReadersGiveTheirTypesExtension)
{
    struct Case {
        const char* arguments;
        const char* expected;
    };
    const Case cases[] = {
        // Each reader's own extension is put on a name without one.
        {"'a', 'prop'", "a.prop"},
        {"'a', 'anm'", "a.anm"},
        {"'a', 'd3dtx'", "a.d3dtx"},
        {"'a', 'wbox'", "a.wbox"},
        {"'a', 'dlg'", "a.dlg"},
        {"'a', 'chore'", "a.chore"},
        {"'a', 'font'", "a.font"},
        {"'a', 'scene'", "a.scene"},
        {"'a', 'skl'", "a.skl"},
        {"'a', 'd3dmesh'", "a.d3dmesh"},
        // Another extension is replaced (only after the last full stop); its own stays.
        {"'walk.anm', 'chore'", "walk.chore"},
        {"'walk.x.anm', 'chore'", "walk.x.chore"},
        {"'walk.chore', 'chore'", "walk.chore"},
        // The empty name and numbers.
        {"'', 'prop'", ".prop"},
        {"5, 'd3dtx'", "5.d3dtx"},
        {"2.5, 'chore'", "2.chore"},
        // Not a name and no script object: an empty handle.
        {"nil, 'chore'", "-"},
        {"{}, 'chore'", "-"},
        {"true, 'chore'", "-"},
        // The reader of any type keeps the name's own extension and takes its type from it.
        {"'sneak.chore', 'any'", "sneak.chore"},
        {"'sneak', 'any'", "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(std::string("qvTestRead(") + c.arguments + ")").at(0), c.expected) << c.arguments;
    EXPECT_EQ(Command("qvTestRead('sneak.chore', 'any')"), (Strings{"sneak.chore", "Chore"}));
    EXPECT_EQ(Command("qvTestRead('a', 'skl')"), (Strings{"a.skl", ""}));
    // nil gives no message; a value that is neither a name nor a table does, as does a table
    // without a script object.
    const Strings errors = Lines("ScriptError");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find(": Parameter at index 1 is not a valid K5 object! (no script object)"), std::string::npos);
    EXPECT_NE(errors[1].find(": Parameter at index 1 is not a valid K5 object! (no table)"), std::string::npos);
}

TEST_F(ScriptHandleParametersTest, AnEntryOfAnotherTypeGivesAnEmptyHandle)
{
    // The script object of a property set's entry, read as a chore: no handle, so its object is
    // never used as a chore. The reader of any type and the set's own reader take it.
    Handle<PropertySet> set = MakeSet("room.prop");
    ScriptManager::PushScriptObject(ScriptManager::GetState(), set);
    SetGlobal("room");
    EXPECT_EQ(Command("qvTestRead(room, 'chore')").at(0), "-");
    EXPECT_EQ(Command("qvTestRead(room, 'prop')").at(0), "room.prop");
    EXPECT_EQ(Command("qvTestRead(room, 'any')"), (Strings{"room.prop", "PropertySet"}));
    EXPECT_TRUE(Lines("ScriptError").empty());
}

} // namespace
