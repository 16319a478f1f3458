// The game language and the localization packs on a temporary project tree: the language the
// registry names, the packs that follow the language database, and the packs that
// "Open Localizations" enables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/MetaContainerDescriptions.h"
#include "app/EnginePrefKeys.h"
#include "app/GameEngine.h"
#include "core/math/Vector2.h"
#include "lang/LanguageDatabase.h"
#include "propset/PropertySet.h"
#include "platform/registry/Registry.h"
#include "resources/files/FileSysBase.h"
#include "support/EngineStart.h"
#include "support/MetaStreamHarness.h"

namespace {

// The constructor writes the whole project tree before any engine start, so a test seeds the
// registry first and then calls Start itself. The names overlap on purpose: french has both a
// database and a pack, english only a database, german only a pack, and klingon, used below, has
// neither.
class LocalizationTest : public test::EngineStartTest {
protected:
    LocalizationTest()
    {
        PropertySet window;
        window.SetKeyValue(Symbol(kPrefFullscreenSize), Vector2(640, 480));
        WritePropertySet("Game/Pack/default/prefs_gamewindow.prop", window);
        for (const char* name : {"english.langdb", "french.langdb"}) {
            // A default-constructed database is enough, because the tests look at the file's name
            // and not at its content.
            LanguageDatabase database;
            WriteFile(std::string("Game/Pack/default/") + name,
                      test::WriteStream([&](MetaStream& s) { test::RunOp(database, eMetaOpSerialize, &s); }));
        }
        // Each pack holds one file whose name occurs in no other pack, so finding that bare name
        // shows that this pack's folder is being searched.
        for (const char* pack : {"french", "german"})
            WriteFile(std::string("Game/Pack/default/Localized/") + pack + "/" + pack + "_speech.txt", {1});
    }

    static PropertySet& Prefs() { return *PropertySet::FromHandle(GameEngine::GetPrefs()); }
    // A missing key leaves the local set as it was built, so it reads as empty.
    static Set<String> Open()
    {
        Set<String> names;
        Prefs().GetKeyValue(Symbol(kPrefOpenLocalizations), names, true);
        return names;
    }
    // The key's callback runs with the pending changes; processing them here means the packs
    // already follow the new set on return.
    static void SetOpen(const Set<String>& names)
    {
        Prefs().SetKeyValue(Symbol(kPrefOpenLocalizations), names);
        PropertySet::ProcessPendingChanges();
    }
    static bool Found(const char* name) { return FileSysBase::Get()->Exists(name); }
};

TEST_F(LocalizationTest, RegistryLanguageWithADatabaseBecomesTheGameLanguage)
{
    reg::SeedMachineString("Software\\Quorvane Games\\Game.exe", "Language", "french");
    Start();
    EXPECT_TRUE(Logged("Enabling language database \"french.langdb\" to match system language setting \"french\".\n"));
    String database;
    // With false the key must be in the preferences themselves, not merely inherited from a parent
    // set.
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol(kPrefGameLanguageDatabase), database, false));
    EXPECT_EQ(database, "french.langdb");
    EXPECT_EQ(LanguageDatabase::GetGameLangDB().GetObjectName(), "french.langdb");
    String language;
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol(kPrefGameLanguage), language, false));
    EXPECT_EQ(language, "french");
    EXPECT_TRUE(Prefs().ExistKey(Symbol(kPrefSystemLanguage), false));

    // Start-up has already stored the name, but the pack's log line and files are checked only
    // after the pending changes have run.
    EXPECT_EQ(Open(), (Set<String>{"french"}));
    PropertySet::ProcessPendingChanges();
    EXPECT_TRUE(Logged("Enabled localization: \"french\"", 1));
    EXPECT_TRUE(Found("french_speech.txt"));
    EXPECT_FALSE(Found("german_speech.txt"));
}

TEST_F(LocalizationTest, RegistryLanguageWithoutADatabaseOnlyWarns)
{
    reg::SeedMachineString("Software\\Quorvane Games\\Game.exe", "Language", "klingon");
    Start();
    EXPECT_TRUE(Logged("Warning, unable to find language database \"klingon.langdb\" to match system language "
                       "setting \"klingon\".\n"));
    // Passing true searches the parents as well, so the key is absent everywhere.
    EXPECT_FALSE(Prefs().ExistKey(Symbol(kPrefGameLanguageDatabase), true));
    EXPECT_TRUE(Open().empty());
}

TEST_F(LocalizationTest, SyncOpensTheCurrentDatabasesPackOnly)
{
    Start();
    struct Case {
        const char* current;
        Set<String> expected;
    };
    // Names that are no database's stay; the comparison counts letter case.
    const Case cases[] = {
        {"french.langdb", {"extra", "french"}},
        {"French.langdb", {"extra"}},
        {"english.langdb", {"english", "extra"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // The full set is stored again each round because the sync removes names from it. With
        // "french.langdb" current, english goes as another database's name and extra stays;
        // "French.langdb" equals neither database name, so both english and french go.
        Prefs().SetKeyValue(Symbol(kPrefOpenLocalizations), Set<String>{"english", "extra", "french"});
        Prefs().SetKeyValue(Symbol(kPrefGameLanguageDatabase), String(c.current));
        GameEngine::SyncLocalizationsWithLanguage();
        EXPECT_EQ(Open(), c.expected);
        for (const String& name : c.expected)
            EXPECT_TRUE(Logged(std::string(name.c_str()) + "\n"));
    }
}

TEST_F(LocalizationTest, EnablingAndDisablingPacks)
{
    Start();
    // Letter case does not matter to the caller: "FrEnCh" is stored as "french", and "FRENCH"
    // below removes that same entry.
    GameEngine::SetLocalizationEnabled("FrEnCh", true);
    EXPECT_EQ(Open(), (Set<String>{"french"}));
    PropertySet::ProcessPendingChanges();
    EXPECT_TRUE(Found("french_speech.txt"));
    GameEngine::SetLocalizationEnabled("FRENCH", false);
    EXPECT_TRUE(Open().empty());
    PropertySet::ProcessPendingChanges();
    EXPECT_FALSE(Found("french_speech.txt"));

    // german opens without a language database, and the unknown klingon only logs a failure
    // without holding german back.
    SetOpen({"german", "klingon"});
    EXPECT_TRUE(Logged("Enabled localization: \"german\"", 1));
    EXPECT_TRUE(Logged("Failed to enable localization: \"klingon\"", 1));
    EXPECT_TRUE(Found("german_speech.txt"));
    EXPECT_FALSE(Found("french_speech.txt"));

    // An empty set closes every pack and logs nothing.
    const int enabledLines = CountLogged("localization: ");
    GameEngine::UpdateLocalizations(Set<String>());
    EXPECT_FALSE(Found("german_speech.txt"));
    // The counted text is common to the "Enabled" and "Failed to enable" lines, so neither kind
    // may have been added.
    EXPECT_EQ(CountLogged("localization: "), enabledLines);
    // Closing the packs must leave their common parent folder enabled. The path is spelled in
    // lower case with a closing backslash, as the file layer keeps folder paths.
    Ptr<FileSys_Directory> localized =
        FileSysBase::Get()->FindDirectory(FileSysBase::Get()->GetDirectoryPath(FileSysBase::kGameDataDirectory) + "localized\\");
    ASSERT_TRUE(localized);
    EXPECT_FALSE(localized->IsDisabled());
}

} // namespace
