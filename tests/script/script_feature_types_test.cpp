// Types of the feature folders as scripts store and see them, through the registrations their
// owners make during static initialisation: a resource-handle key takes the script object of a
// cache entry of its own type, AnimOrChore is seen as its chore's or its animation's entry and
// stored from either. And the script layer's sources include no feature folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "anim/AnimOrChore.h"
#include "anim/Animation.h"
#include "anim/Skeleton.h"
#include "chore/Chore.h"
#include "dialog/DialogResource.h"
#include "path/WalkBoxes.h"
#include "render/device/Font.h"
#include "render/device/K5Texture.h"
#include "render/objects/D3DMesh.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

class ScriptFeatureTypesTest : public test::ScriptObjectTest {
protected:
    static lua_State* State() { return ScriptManager::GetState(); }

    // The set the global `p` stands for, with the global `other` the table of another set's
    // entry (a cache entry of no feature type).
    PropertySet* MakeScriptSet()
    {
        Handle<PropertySet> set = MakeSet("keys.prop");
        ScriptManager::PushScriptObject(State(), set);
        SetGlobal("p");
        ScriptManager::PushScriptObject(State(), MakeSet("other.prop"));
        SetGlobal("other");
        return PropertySet::FromHandle(set);
    }

    // Sets the global to the table of the handle's cache entry.
    static void SetEntryGlobal(const char* name, const HandleBase& handle)
    {
        ScriptManager::PushScriptObject(State(), handle);
        SetGlobal(name);
    }

    // A Handle<T> key stores an entry of T and empties for an entry of another type, without a
    // line on "ScriptError".
    template <class T>
    void CheckHandleKey(PropertySet* set, const char* name)
    {
        SCOPED_TRACE(name);
        T object;
        Handle<T> handle(String(name), &object);
        SetEntryGlobal("entry", handle);
        const Symbol key("Key");
        set->SetKeyValue<Handle<T>>(key, Handle<T>());
        Command("p.Key = entry");
        const Handle<T>* stored = set->GetKeyValuePtr<Handle<T>>(key, false);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetHandleObjectInfo(), handle.GetHandleObjectInfo());
        Command("p.Key = other");
        stored = set->GetKeyValuePtr<Handle<T>>(key, false);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetHandleObjectInfo(), nullptr);
        EXPECT_TRUE(Lines("ScriptError").empty());
        set->RemoveKey(key);
        PropertySet::ProcessPendingChanges();
    }
};

TEST_F(ScriptFeatureTypesTest, ResourceHandleKeysTakeEntriesOfTheirType)
{
    PropertySet* set = MakeScriptSet();
    CheckHandleKey<Animation>(set, "walk.anm");
    CheckHandleKey<Skeleton>(set, "body.skl");
    CheckHandleKey<Chore>(set, "wave.chore");
    CheckHandleKey<DialogResource>(set, "talk.dlg");
    CheckHandleKey<WalkBoxes>(set, "floor.wbox");
    CheckHandleKey<Font>(set, "sans.font");
    CheckHandleKey<K5Texture>(set, "wall.d3dtx");
    CheckHandleKey<D3DMesh>(set, "chair.d3dmesh");

    // A handle type that no feature registered takes no table.
    set->SetKeyValue<Handle<Scene>>(Symbol("Where"), Handle<Scene>());
    Command("p.Where = other");
    const Strings errors = Lines("ScriptError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Property value not a supported type!"), std::string::npos) << errors[0];
}

TEST_F(ScriptFeatureTypesTest, AnimOrChoreIsSeenAndStoredAsItsEntry)
{
    PropertySet* set = MakeScriptSet();
    Animation animation;
    Chore chore;
    Handle<Animation> walk(String("walk.anm"), &animation);
    Handle<Chore> wave(String("wave.chore"), &chore);
    SetEntryGlobal("walk", walk);
    SetEntryGlobal("wave", wave);

    // The chore first, then the animation, else nil; the pair is no object of its own.
    lua_State* L = State();
    AnimOrChore both;
    both.mhAnim = walk;
    both.mhChore = wave;
    AnimOrChore animOnly;
    animOnly.mhAnim = walk;
    AnimOrChore neither;
    for (const AnimOrChore* value : {&both, &animOnly, &neither})
        ScriptManager::PushValue(L, value, GetMetaClassDescription<AnimOrChore>());
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(ScriptManager::GetScriptObject(L, -2), ScriptManager::FindScriptObject(walk.GetHandleObjectInfo()));
    EXPECT_EQ(ScriptManager::GetScriptObject(L, -3), ScriptManager::FindScriptObject(wave.GetHandleObjectInfo()));
    lua_settop(L, 0);
    EXPECT_FALSE(ScriptManager::IsPushedByReference(GetMetaClassDescription<AnimOrChore>()));

    // Stored from an animation's or a chore's entry; any other entry leaves the key as it was.
    const Symbol key("Play");
    set->SetKeyValue<AnimOrChore>(key, AnimOrChore());
    struct Case {
        const char* assignment;
        HandleObjectInfo* anim;
        HandleObjectInfo* chore;
    };
    const Case cases[] = {
        {"p.Play = walk", walk.GetHandleObjectInfo(), nullptr},
        {"p.Play = wave", nullptr, wave.GetHandleObjectInfo()},
        {"p.Play = other", nullptr, wave.GetHandleObjectInfo()},
    };
    for (const Case& c : cases) {
        Command(c.assignment);
        const AnimOrChore* stored = set->GetKeyValuePtr<AnimOrChore>(key, false);
        ASSERT_NE(stored, nullptr) << c.assignment;
        EXPECT_EQ(stored->mhAnim.GetHandleObjectInfo(), c.anim) << c.assignment;
        EXPECT_EQ(stored->mhChore.GetHandleObjectInfo(), c.chore) << c.assignment;
    }
    EXPECT_TRUE(Lines("ScriptError").empty());
}

// The script layer sits under the feature folders: no include line of Engine/script names one
// of them, or the application.
TEST(ScriptLayerTest, ScriptSourcesIncludeNoFeatureFolder)
{
    const std::filesystem::path folder = std::filesystem::path(QV_TEST_SOURCE_DIR) / ".." / "Engine" / "script";
    const std::regex featureInclude(
        R"(^\s*#\s*include\s*"(anim|app|audio|chore|dialog|dlg|GameApp|input|lang|path|render|scene|tool)/)");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            EXPECT_FALSE(std::regex_search(line, featureInclude)) << entry.path().filename() << ":" << number << ": " << line;
    }
    EXPECT_GT(files, 0);
}

} // namespace
