// The preferences on a temporary project tree: the user's "prefs.prop" created at a first start
// (and rewritten while Space is held), the "prefs_" sets as parents, the forced defaults, the
// key callbacks, what SavePrefs writes, the sub-project choice and the engine's names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/EnginePrefKeys.h"
#include "app/GameEngine.h"
#include "core/math/Vector2.h"
#include "dialog/DialogSystem.h"
#include "propset/PropertySet.h"
#include "platform/os/OsPath.h"
#include "platform/registry/Registry.h"
#include "resources/files/FileSysBase.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/EngineStart.h"

namespace {

const char kInstallKey[] = "Software\\Quorvane Games\\Game.exe";

class PrefsTest : public test::EngineStartTest {
protected:
    // The game data holds "prefs_gamewindow.prop", as shipped games do: the "prefs_" sets are
    // taken from the folder that holds it.
    PrefsTest() { GameDataSet("prefs_gamewindow.prop", kPrefFullscreenSize, Vector2(640, 480)); }

    static PropertySet& Prefs() { return *PropertySet::FromHandle(GameEngine::GetPrefs()); }
    static PropertySet& GamePrefs() { return *PropertySet::FromHandle(GameEngine::GetGamePrefs()); }
    std::string UserPrefs() const { return UserFolder() + "/prefs.prop"; }

    template <class T>
    static void Put(PropertySet& set, const String& key, const T& value)
    {
        set.SetKeyValue(Symbol(key), value);
    }
    template <class T>
    static T Get(PropertySet& set, const String& key, T fallback)
    {
        set.GetKeyValue(Symbol(key), fallback, true);
        return fallback;
    }
    // A "prefs_" set (or any set) in the game data.
    template <class T>
    void GameDataSet(const std::string& name, const String& key, const T& value, const char* parent = nullptr)
    {
        ObjCacheMgr cache; // parents are named through the object cache
        PropertySet set;
        if (parent)
            set.mParentList.push_back(Handle<PropertySet>(parent));
        Put(set, key, value);
        WritePropertySet("Game/Pack/default/" + name, set);
        set.mParentList.clear();
    }
    static std::vector<std::string> ParentNames(PropertySet& set)
    {
        std::vector<std::string> names;
        for (const Handle<PropertySet>& h : set.mParentList)
            names.push_back(h.GetObjectName().c_str());
        return names;
    }
};

TEST_F(PrefsTest, FirstStartCreatesThePrefsFileWithTheInstallLanguageSubtitles)
{
    struct Case {
        const char* language; // null: no registry value
        bool subtitles;
    };
    const Case cases[] = {{nullptr, false}, {"english", false}, {"English", true}, {"french", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language ? c.language : "no value");
        std::remove(HostPath(UserPrefs()).c_str());
        reg::ResetForTests();
        if (c.language)
            reg::SeedMachineString(kInstallKey, "Language", c.language);

        const int before = CountLogged("Creating preferences!");
        Start();
        EXPECT_EQ(CountLogged("Creating preferences!"), before + 1);
        Stop();
        PropertySet file;
        ASSERT_TRUE(ReadPropertySet(UserPrefs(), file));
        EXPECT_EQ(Get(file, kPrefWindowed, true), false);
        EXPECT_EQ(Get(file, kPrefEnableSubtitles, !c.subtitles), c.subtitles);
        EXPECT_FALSE(FileExists(UserPrefs() + ".tmp"));

        // The next start reads the file and does not make it again.
        Start();
        EXPECT_EQ(CountLogged("Creating preferences!"), before + 1);
        EXPECT_EQ(Get(Prefs(), kPrefEnableSubtitles, !c.subtitles), c.subtitles);
        Stop();
    }
}

TEST_F(PrefsTest, HoldingSpaceRewritesThePrefsFile)
{
    Start();
    Put(Prefs(), kPrefWindowed, false);
    Put(GamePrefs(), kPrefVolumeMusic, 0.25f);
    ASSERT_TRUE(GameEngine::SavePrefs(false));
    Stop();

    GameEngine::SetSpaceHeldAtStart(true);
    Start();
    EXPECT_EQ(CountLogged("Creating preferences!"), 2);
    Stop();
    PropertySet file;
    ASSERT_TRUE(ReadPropertySet(UserPrefs(), file));
    EXPECT_EQ(Get(file, kPrefWindowed, false), true);
    EXPECT_FALSE(file.ExistKey(Symbol(kPrefVolumeMusic), true)) << "earlier settings are lost";
}

TEST_F(PrefsTest, PrefsSetsBecomeParentsOnceAndForcedDefaultsLoseToUserValues)
{
    // prefs_extra inherits from prefs_general, so prefs_general is a parent already.
    GameDataSet("prefs_extra.prop", "Extra Key", 1, "prefs_general.prop");
    GameDataSet("prefs_general.prop", kPrefEnableSubtitles, true);
    GameDataSet("other.prop", "Other Key", 1);
    reg::SeedMachineString(kInstallKey, "Language", "french");

    Start();
    const std::vector<std::string> parents = {"prefs_extra.prop", "prefs_gamewindow.prop"};
    EXPECT_EQ(ParentNames(GamePrefs()), parents);
    EXPECT_EQ(ParentNames(Prefs()), std::vector<std::string>{"game_prefs.prop"});
    // The forced defaults sit in the "prefs_" sets themselves ...
    EXPECT_EQ(Get(Prefs(), kPrefFullscreenSize, Vector2()), Vector2(1024, 768));
    PropertySet* general = PropertySet::FromHandle(Handle<PropertySet>("prefs_general.prop"));
    ASSERT_TRUE(general);
    EXPECT_EQ(Get(*general, kPrefEnableSubtitles, true), false);
    // ... so the user's file still wins.
    EXPECT_EQ(Get(Prefs(), kPrefEnableSubtitles, false), true);
    EXPECT_EQ(Get(Prefs(), String("Extra Key"), 0), 1);
    ASSERT_TRUE(GameEngine::SavePrefs(false));
    Stop();

    // The saved file names its parents; the next start adds none a second time.
    Start();
    EXPECT_EQ(ParentNames(GamePrefs()), parents);
    Stop();
}

TEST_F(PrefsTest, SavePrefsWritesOnlyKeysTheGamePreferencesDefine)
{
    GameDataSet("prefs_general.prop", kPrefVolumeMusic, 0.5f);
    Start();
    Put(Prefs(), kPrefVolumeMusic, 0.75f);
    Put(Prefs(), String("Runtime Only"), 3);
    ASSERT_TRUE(GameEngine::SavePrefs(false));
    Stop();
    PropertySet file;
    ASSERT_TRUE(ReadPropertySet(UserPrefs(), file));
    EXPECT_FLOAT_EQ(Get(file, kPrefVolumeMusic, 0.0f), 0.75f);
    EXPECT_FALSE(file.ExistKey(Symbol("Runtime Only"), false));
    PropertySet general;
    ASSERT_TRUE(ReadPropertySet("Game/Pack/default/prefs_general.prop", general));
    EXPECT_FLOAT_EQ(Get(general, kPrefVolumeMusic, 0.0f), 0.5f) << "the parent file is not written";

    // The next start sees the saved value and no longer the key only the program made.
    Start();
    EXPECT_FLOAT_EQ(Get(Prefs(), kPrefVolumeMusic, 0.0f), 0.75f);
    EXPECT_FALSE(Prefs().ExistKey(Symbol("Runtime Only"), true));

    // Without a "prefs.prop" to write to nothing is written.
    std::remove(HostPath(UserPrefs()).c_str());
    EXPECT_FALSE(GameEngine::SavePrefs(false));
    EXPECT_FALSE(FileExists(UserPrefs()));
    Stop();
    EXPECT_FALSE(GameEngine::SavePrefs(false)) << "no game preferences in the object cache";
}

TEST_F(PrefsTest, TheUserFolderKeepsItsSpellingBesideLetterCaseSiblings)
{
    // The file layer keeps folder paths in lower case and matches them in any case; a folder
    // that differs from the user folder only in letter case, made beside it after the engine
    // made its own, never takes its place.
    GameDataSet("prefs_general.prop", kPrefVolumeMusic, 0.5f);  // so that the preferences keep the key
    Start();
    Put(Prefs(), kPrefVolumeMusic, 0.75f);
    ASSERT_TRUE(GameEngine::SavePrefs(false));
    Stop();
    PropertySet first;
    ASSERT_TRUE(ReadPropertySet(UserPrefs(), first));

    const char* const siblings[] = {"Documents/Quorvane Games/game", "Documents/quorvane games/Game",
                                    "Documents/quorvane games/game"};
    float volume = 0.75f;
    for (const char* sibling : siblings) {
        SCOPED_TRACE(sibling);
        PropertySet decoy;
        Put(decoy, kPrefVolumeMusic, 0.125f);
        MakeFolder(sibling);
        WritePropertySet(std::string(sibling) + "/prefs.prop", decoy);

        Start();
        const std::string userFolder =
            os::ResolvePath(FileSysBase::Get()->GetDirectoryPath(FileSysBase::kUserDirectory).c_str());
        EXPECT_EQ(userFolder, HostPath(UserFolder()) + "/");
        EXPECT_FLOAT_EQ(Get(Prefs(), kPrefVolumeMusic, 0.0f), volume);
        volume /= 2;
        Put(Prefs(), kPrefVolumeMusic, volume);
        ASSERT_TRUE(GameEngine::SavePrefs(false));
        Stop();

        PropertySet file;
        ASSERT_TRUE(ReadPropertySet(UserPrefs(), file));
        EXPECT_FLOAT_EQ(Get(file, kPrefVolumeMusic, 0.0f), volume);
        PropertySet untouched;
        ASSERT_TRUE(ReadPropertySet(std::string(sibling) + "/prefs.prop", untouched));
        EXPECT_FLOAT_EQ(Get(untouched, kPrefVolumeMusic, 0.0f), 0.125f);
    }
}

TEST_F(PrefsTest, DamagedPreferenceFilesStartEmpty)
{
    Start();
    Stop();
    std::vector<uint8_t> bytes;
    {
        std::FILE* f = std::fopen(HostPath(UserPrefs()).c_str(), "rb");
        ASSERT_TRUE(f);
        for (int c; (c = std::fgetc(f)) != EOF;)
            bytes.push_back((uint8_t)c);
        std::fclose(f);
    }
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2), // cut short
        {'N', 'O', 'P', 'E', 1, 2, 3, 4, 5, 6, 7, 8},                             // not a meta stream
        {},
    };
    for (const std::vector<uint8_t>& file : damaged) {
        WriteFile(UserPrefs(), file);
        WriteFile("Game/Pack/default/prefs_general.prop", file);
        Start();
        Set<Symbol> keys;
        GamePrefs().GetKeys(keys, false);
        EXPECT_TRUE(keys.empty());
        EXPECT_EQ(ParentNames(GamePrefs()), std::vector<std::string>{"prefs_gamewindow.prop"});
        // Saving writes a sound file over the damaged one.
        EXPECT_TRUE(GameEngine::SavePrefs(false));
        Stop();
        PropertySet saved;
        EXPECT_TRUE(ReadPropertySet(UserPrefs(), saved));
    }
}

TEST_F(PrefsTest, KeyCallbacksStoreTheirValuesAndIgnoreValuesOfAnotherType)
{
    PropertySet general;
    Put(general, kPrefVolumeMusic, 0.5f);
    Put(general, kPrefAudioMixVoice, 7); // an int where a float belongs
    Put(general, kPrefChoreFilterIncludesNonskeleton, false);
    Put(general, kPrefDialogDebuggingMode, true);
    Put(general, kPrefOpenLocalizations, 5); // an int where a set of names belongs
    Put(general, kPrefTimedTextMinSeconds, 2.0f);
    WritePropertySet("Game/Pack/default/prefs_general.prop", general);
    const float voiceMixBefore = GameEngine::GetMixFactor(GameEngine::eAudioVoice);
    DialogSystem::SetDebuggingMode(false);

    Start();
    EXPECT_FLOAT_EQ(GameEngine::GetVolumeFactor(GameEngine::eAudioMusic), 0.5f);
    EXPECT_FLOAT_EQ(GameEngine::GetMixFactor(GameEngine::eAudioVoice), voiceMixBefore);
    EXPECT_FALSE(GameEngine::GetChoreFilterIncludesNonskeleton());
    EXPECT_TRUE(DialogSystem::GetDebuggingMode());
    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextMinSeconds(), 2.0f);
    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextSecondsPerLetter(), 0.075f);

    // A change while running reaches the callback with the pending changes.
    Put(Prefs(), kPrefVolumeAmbient, 0.125f);
    PropertySet::ProcessPendingChanges();
    EXPECT_FLOAT_EQ(GameEngine::GetVolumeFactor(GameEngine::eAudioAmbient), 0.125f);
    Stop();

    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextMinSeconds(), 1.0f) << "the default without preferences";
    EXPECT_TRUE(GameEngine::GetChoreFilterIncludesNonskeleton());
}

TEST_F(PrefsTest, SetSubProjectStoresTheFolderPositionForTheNextStart)
{
    for (const char* folder : {"alpha", "Beta", "default"})
        MakeFolder(std::string("Game/Pack/") + folder);
    Start();
    struct Case {
        const char* name;
        uint32_t subProject;
    };
    // Subfolder paths end in a backslash: the bare name matches nothing.
    const Case cases[] = {{"beta", 0}, {"BETA/", 2}, {"Alpha\\", 1}, {"missing/", 1}};
    for (const Case& c : cases) {
        GameEngine::SetSubProject(c.name);
        EXPECT_EQ(GameEngine::GetResetCode() & 0xF, c.subProject) << c.name;
    }
    EXPECT_EQ(GameEngine::GetResetCode() & ~0xFu, 0x10u) << "the other bits stay";
    GameEngine::SetSubProject("beta/");
    Stop();

    Start();
    EXPECT_EQ(FileSysBase::Get()->GetDirectoryPath(FileSysBase::kGameDataDirectory),
              (ProjectPath() + "Pack\\beta\\").LowerCaseCopy());
    Stop();
}

TEST_F(PrefsTest, SubProjectPositionsAboveFifteenAreRefused)
{
    // "default" is the first subfolder, p01 the second, ..., p15 the sixteenth.
    for (int i = 1; i <= 15; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d", i);
        MakeFolder(std::string("Game/Pack/") + name);
    }
    Start();
    GameEngine::SetSubProject("..\\Pack\\p15\\");
    EXPECT_EQ(GameEngine::GetResetCode() & 0xF, 0u) << "a path that is no subfolder's";
    GameEngine::SetSubProject("p14/");
    EXPECT_EQ(GameEngine::GetResetCode() & 0xF, 15u);
    GameEngine::SetSubProject("p15/");
    EXPECT_EQ(GameEngine::GetResetCode() & 0xF, 15u) << "position 16 does not fit";
    EXPECT_TRUE(Logged("position 16 does not fit the reset code"));
    Stop();
}

TEST(GameEngineNames, FriendlyNameFallsBackAndLongNamesAreCut)
{
    GameEngine::ClearGameNames();
    GameEngine::SetGameName("The Game");
    EXPECT_STREQ(GameEngine::GetFriendlyName(), "The Game");
    GameEngine::SetFriendlyName("Friendly");
    EXPECT_STREQ(GameEngine::GetFriendlyName(), "Friendly");
    GameEngine::SetFriendlyName("");
    EXPECT_STREQ(GameEngine::GetFriendlyName(), "The Game");
    GameEngine::SetFriendlyName(nullptr);
    EXPECT_STREQ(GameEngine::GetFriendlyName(), "The Game");

    struct Case {
        void (*set)(const char*);
        const char* (*get)();
        size_t size;
    };
    const Case cases[] = {
        {&GameEngine::SetGameName, &GameEngine::GetGameName, GameEngine::kGameNameSize},
        {&GameEngine::SetFriendlyName, &GameEngine::GetFriendlyName, GameEngine::kFriendlyNameSize},
        {&GameEngine::SetSaveDataGameName, &GameEngine::GetSaveDataGameName, GameEngine::kSaveDataGameNameSize},
        {&GameEngine::SetSaveDataComment, &GameEngine::GetSaveDataComment, GameEngine::kSaveDataCommentSize},
    };
    for (const Case& c : cases) {
        const std::string fits(c.size - 1, 'a');
        c.set(fits.c_str());
        EXPECT_EQ(c.get(), fits);
        c.set((fits + "bcd").c_str());
        EXPECT_EQ(c.get(), fits) << "cut to " << c.size - 1;
    }
    GameEngine::ClearGameNames();
    EXPECT_STREQ(GameEngine::GetGameName(), "");
    EXPECT_STREQ(GameEngine::GetProjectName(), "");
    EXPECT_GE(GetProcessorCount(), 1);
}

} // namespace
