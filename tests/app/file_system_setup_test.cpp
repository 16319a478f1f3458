// The file-system set-up on a temporary project tree: where the game data and the project
// folder lie for each layout and sub-project, the search order, the tool and user folders, and
// a missing pack folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "platform/os/OsFolderIndex.h"
#include "platform/os/OsPath.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"
#include "support/ArchiveFixture.h"
#include "support/EngineStart.h"

namespace {

class FileSystemSetupTest : public test::EngineStartTest {
protected:
    // A path below the project folder as the file system keeps it (lower-case engine form).
    String Below(const std::string& relative) const { return (ProjectPath() + relative.c_str()).LowerCaseCopy(); }
    static String Slot(int index) { return FileSysBase::Get()->GetDirectoryPath(index); }
    static std::vector<String> SearchList()
    {
        std::vector<String> paths;
        LinkedList<FileSys_Directory>& list = FileSysBase::Get()->GetSearchList();
        for (FileSys_Directory* d = list.GetHead(); d; d = LinkedList<FileSys_Directory>::Next(d))
            paths.push_back(d->GetPath());
        return paths;
    }
};

TEST_F(FileSystemSetupTest, GameDataAndProjectFolderForEachLayout)
{
    struct Case {
        const char* what;
        std::vector<std::string> packFolders;
        uint32_t subProject;
        const char* gameData; // below the project folder
        const char* project;
    };
    const Case cases[] = {
        {"default folder present", {"default", "Ep1"}, 0, "Pack\\default\\", "Pack\\"},
        {"default folder missing", {"Ep1"}, 0, "Pack\\", ""},
        {"sub-project 2 of 3", {"Ep1", "ep2", "EP3"}, 2, "Pack\\ep2\\", "Pack\\"},
        {"sub-project 4 of 3", {"Ep1", "ep2", "EP3"}, 4, "Pack\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + HostPath("Game/Pack") + "'").c_str());
        MakeFolder("Game/Pack");
        for (const std::string& folder : c.packFolders)
            MakeFolder("Game/Pack/" + folder);
        GameEngine::SetResetSubProject((int32_t)c.subProject);

        Start();
        EXPECT_EQ(Slot(FileSysBase::kGameDataDirectory), Below(c.gameData));
        EXPECT_EQ(Slot(FileSysBase::kProjectDirectory), Below(c.project));
        EXPECT_EQ(Slot(FileSysBase::kToolDirectory), Below(""));
        EXPECT_EQ(Slot(FileSysBase::kUserDirectory),
                  String(os::ToEnginePath(HostPath(UserFolder())).c_str()).LowerCaseCopy() + "\\");
        Stop();
    }
}

TEST_F(FileSystemSetupTest, SearchOrderAndDisabledPacks)
{
    test::ArchiveSpec spec;
    spec.files = {{"shared.prop", {1}}};
    WriteFile("Game/Pack/global/globalone.qvarch", test::BuildArchiveBytes(spec));
    MakeFolder("Game/Pack/default/Localized/french");
    WriteFile("Game/Pack/default/Localized/french/speech.txt", {1});
    WriteFile("Game/Pack/default/plain.txt", {1});

    Start();
    const std::vector<String> expected = {
        Below("Pack\\default\\Localized\\"), Below("Pack\\default\\"), Below("Pack\\global\\"),
        String(os::ToEnginePath(HostPath(UserFolder())).c_str()).LowerCaseCopy() + "\\", Below(""), Below("Pack\\"),
    };
    EXPECT_EQ(SearchList(), expected);
    EXPECT_TRUE(Logged("Found global archive: globalone.qvarch"));

    FileSysBase* fs = FileSysBase::Get();
    EXPECT_TRUE(fs->Exists("plain.txt"));
    EXPECT_FALSE(fs->Exists("speech.txt")) << "every pack starts disabled";
    Ptr<FileSys_Directory> localized = fs->FindDirectory(Below("Pack\\default\\Localized\\"));
    ASSERT_TRUE(localized);
    EXPECT_FALSE(localized->IsDisabled());
}

// The file layer names the game's folders in lower case ("game\pack\default\"); on disk the
// project folder is "Game". Found as before: files made while the game runs, the folders renamed
// to another case and back; the folder the game started in stays the one used when a sibling
// differing only in case appears; and a look-up reads no folder above the game's own, however
// often that folder changes.
TEST_F(FileSystemSetupTest, GameFoldersAreFoundByTheirSpellingOnDisk)
{
    MakeFolder("Game/Pack/default");
    Start();
    FileSysBase* fs = FileSysBase::Get();
    WriteFile("Game/Pack/default/late.prop", {1});
    WriteFile("Game/Pack/early.txt", {1});
    EXPECT_TRUE(fs->Exists("late.prop"));
    EXPECT_TRUE(fs->Exists("early.txt")) << "the project folder";

    // Each change of the root moves its times; the game's folders lie below it.
    for (int i = 0; i < 3; ++i) {
        WriteFile("churn" + std::to_string(i) + ".tmp", {1});
        const uint64_t reads = os::internal::GetFolderReadCount();
        EXPECT_TRUE(fs->Exists("late.prop"));
        EXPECT_EQ(os::internal::GetFolderReadCount(), reads) << "a folder was read for a file that lies as spelled";
    }

    struct Rename {
        const char* from;
        const char* to;
    };
    const Rename renames[] = {{"Game", "GAME"}, {"GAME/Pack", "GAME/PACK"}, {"GAME/PACK/default", "GAME/PACK/Default"},
                              {"GAME/PACK/Default", "GAME/PACK/default"}, {"GAME/PACK", "GAME/Pack"}, {"GAME", "Game"}};
    for (const Rename& r : renames) {
        SCOPED_TRACE(std::string(r.from) + " -> " + r.to);
        ASSERT_EQ(std::rename(HostPath(r.from).c_str(), HostPath(r.to).c_str()), 0);
        EXPECT_TRUE(fs->Exists("late.prop"));
        EXPECT_TRUE(fs->Exists("early.txt"));
    }

    WriteFile("game/Pack/default/decoy.prop", {1});
    EXPECT_TRUE(fs->Exists("late.prop"));
    EXPECT_FALSE(fs->Exists("decoy.prop")) << "a sibling differing only in case took the game's place";
    std::system(("rm -rf '" + HostPath("game") + "'").c_str());

    // Gone and made again in another case while the game runs: found there, as before.
    ASSERT_EQ(std::rename(HostPath("Game").c_str(), HostPath("Moved").c_str()), 0);
    EXPECT_FALSE(fs->Exists("late.prop"));
    WriteFile("gAME/Pack/default/late.prop", {1});
    EXPECT_TRUE(fs->Exists("late.prop"));
    EXPECT_FALSE(fs->Exists("early.txt"));
    Stop();
}

TEST_F(FileSystemSetupTest, MissingPackFolderIsFatal)
{
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(1), "");
}

} // namespace
