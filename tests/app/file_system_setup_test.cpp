// The file-system set-up on a temporary project tree: where the game data and the project
// folder lie for each layout and sub-project, the search order, the tool and user folders, and
// a missing pack folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/GameEngine.h"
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

TEST_F(FileSystemSetupTest, MissingPackFolderIsFatal)
{
    EXPECT_EXIT(Start(), ::testing::ExitedWithCode(1), "");
}

} // namespace
