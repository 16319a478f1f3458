// The one guard for names given for writing: which names are absolute, which separators count,
// and what is refused. Screenshots, the scripts' file functions and their io library all ask it,
// so one table holds for all of them.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/OsPath.h"
#include "resources/files/DataPathGuard.h"
#include "script/ScriptHandleParameters.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

namespace {

// A relative path of exactly `length` bytes whose names are each within the system's limit.
std::string LongPath(size_t length)
{
    std::string path;
    while (path.size() + 201 < length)
        path += std::string(200, 'd') + "\\";
    return path + std::string(length - path.size(), 'f');
}

class DataPathGuardTest : public ::testing::Test {
protected:
    DataPathGuardTest()
    {
        mUser = os::ToEnginePath(mFolder.mPath) + "\\";
        DataPathGuard::AddRoot(String(mUser.c_str()));
    }
    ~DataPathGuardTest() override { DataPathGuard::ClearRoots(); }

    test::TempFolder mFolder{"qv_guard"};
    std::string mUser; // engine form, with its separator
};

TEST_F(DataPathGuardTest, OneTableForEveryNameGivenForWriting)
{
    const std::string user = mUser;
    const std::string userSlashes = mFolder.mPath + "/";
    struct Case {
        std::string name;
        bool absolute;
        bool allowed;
    };
    const Case cases[] = {
        {"shot.bmp", false, true},
        {"shots\\a.bmp", false, true},
        {"shots/a.bmp", false, true},
        {user + "in.bmp", true, true},         // absolute with '\', inside the allowed folder
        {userSlashes + "in.bmp", true, true},  // and with '/'
        {"/etc/passwd", true, false},
        {"\\etc\\passwd", true, false},
        {"C:\\windows\\a.bmp", true, false},   // drive letters, in either case and separator
        {"c:/windows/a.bmp", true, false},
        {"C:a.bmp", true, false},
        {"1:a.bmp", false, true},              // no drive: a plain name with a ':' in it
        {"..\\up.bmp", false, false},
        {"../up.bmp", false, false},
        {"shots\\..\\..\\up.bmp", false, false},
        {"shots/../a.bmp", false, false},
        {user + "..\\out.bmp", true, false},
        {"", false, false},
        {std::string("a\0/../../b.bmp", 14), false, false},
        {std::string("a.bmp\0", 6), false, false},
        {std::string(os::kMaxNameLength, 'n'), false, true},
        {std::string(os::kMaxNameLength + 1, 'n'), false, false},
        {"shots\\" + std::string(os::kMaxNameLength + 1, 'n') + "\\a.bmp", false, false},
        {LongPath(os::kMaxPathLength), false, true},
        {LongPath(os::kMaxPathLength + 1), false, false},
    };
    const String folder(user.c_str());
    for (const Case& c : cases) {
        const String name(c.name.data(), c.name.size());
        SCOPED_TRACE(c.name.substr(0, 80));
        test::ConsoleCapture console;
        const size_t mark = console.Mark();
        EXPECT_EQ(DataPathGuard::IsAbsolute(name), c.absolute);
        EXPECT_EQ(DataPathGuard::Check(name), c.allowed);
        // The scripts' writes ask the same guard.
        EXPECT_EQ(ScriptPaths::CheckWrite(name), c.allowed);
        const String path = DataPathGuard::WritePath(folder, name);
        if (!c.allowed) {
            EXPECT_TRUE(path.empty());
        } else {
            EXPECT_EQ(std::string(path.c_str()), c.absolute ? c.name : user + c.name);
        }
        // Every refusal says so.
        int refusals = 0;
        for (const test::ConsoleLine& line : console.LinesSince(mark))
            refusals += line.channel == "FileSystem" && line.text.find("DataPathGuard::Check: Refused") == 0;
        EXPECT_EQ(refusals, c.allowed ? 0 : 3);
    }
    // A relative name needs a folder to land in.
    EXPECT_TRUE(DataPathGuard::WritePath(String(), String("shot.bmp")).empty());
}

} // namespace
