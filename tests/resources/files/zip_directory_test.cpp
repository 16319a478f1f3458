// Zip files mounted as directories and their members read through the file-system root. The
// zips are made at test time, by the zip program and by minizip's writer.
#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "resources/files/DirectoryZip.h"
#include "resources/files/FileZip.h"
#include "support/ConsoleCapture.h"
#include "support/CurrentFolder.h"
#include "support/TempFileSystem.h"

namespace {

// Position-dependent bytes, so that a read from the wrong place shows; repetitive enough to
// deflate well.
std::string Content(size_t size, int seed)
{
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i % 97) + " of " + std::to_string(seed) + " @" + std::to_string(i) + "\n";
    text.resize(size);
    return text;
}

// The order of the fields matters, since C++ builds them top down and destroys them bottom up:
// staging copies its path from stagingFolder, so it has to stand below it.
struct ZipFixture : test::ConsoleTest {
    test::TempFileSystem fs;
    test::TempFolder stagingFolder{"qv_zipsrc"};
    const std::string staging = stagingFolder.mPath;
    // The scan makes the file system's folder current; the test's folder comes back before
    // the file system's goes.
    test::KeepCurrentFolder keepFolder;

    void SetUp() override
    {
        DirectoryZip::InstallMountHook();
        // With an empty path ZipTool would write its files to "/top.txt" and the like, at the root
        // of the disk. A fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(staging.empty());
    }
    void TearDown() override
    {
        // The hook is a static pointer and outlives the fixture, so it is cleared here and later
        // tests start without zip mounting.
        FileSys_Directory::sMountZip = nullptr;
    }

    // Places the files in the staging folder and zips them with the zip program into the file
    // system's folder: "cd staging && zip <options> <zip> <names>" (names relative, with '/').
    void ZipTool(const std::string& zipName, const std::map<std::string, std::string>& files,
                 const std::string& options, const std::string& output = "")
    {
        // The names are collected in the map's sorted order, which is the order zip receives them
        // in: capitals sort first, so "Sub/Folder/Deep.TXT" comes before "plain.dat" and
        // "top.txt".
        std::string names;
        for (const auto& [name, text] : files) {
            const std::string host = staging + "/" + name;
            // The result is not looked at, because a folder that could not be made shows up as a
            // failed fopen just below. The names go into single quotes for the shell, so a name
            // must not hold a single quote itself.
            std::system(("mkdir -p \"$(dirname '" + host + "')\"").c_str());
            FILE* f = fopen(host.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
            names += " '" + name + "'";
        }
        // A given output goes into the command as it stands and zipName is then unused, so the
        // caller has to quote it. For the streamed form it is "- > '<path>'": zip writes to
        // standard output, the shell sends that to the path, and the names that follow the
        // redirection still reach zip as arguments.
        const std::string target = output.empty() ? "'" + fs.HostPath(zipName) + "'" : output;
        const std::string command = "cd '" + staging + "' && zip -q " + options + " " + target + names;
        // A fatal assertion in a helper leaves the helper and not the test, so after a failed zip
        // run the test goes on and fails again at its own checks.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    struct Member {
        std::string name;
        std::string text;
        int method;                  // 0 stored, Z_DEFLATED
        // Laid out as the zip format asks: a two-byte id, a two-byte length with the low byte
        // first, then the data. {0x34, 0x12, 2, 0, 9, 9} is a block with two data bytes, six bytes
        // in all.
        std::vector<uint8_t> extra;  // local extra field
    };
    void MinizipWriter(const std::string& zipName, const std::vector<Member>& members)
    {
        zipFile z = zipOpen(fs.HostPath(zipName).c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(z, nullptr);
        for (const Member& m : members) {
            zip_fileinfo info = {};
            // The extra field goes into the local header alone; the central directory gets none.
            // The two records then differ in length, so a reader that works out where the data
            // starts from the central directory's lengths lands in the wrong place.
            ASSERT_EQ(zipOpenNewFileInZip(z, m.name.c_str(), &info, m.extra.empty() ? nullptr : m.extra.data(),
                                          uInt(m.extra.size()), nullptr, 0, nullptr, m.method, m.method ? 9 : 0),
                      ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(z, m.text.data(), unsigned(m.text.size())), ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
        }
        ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
    }

    void Mount() { fs.mpGameData->MountArchives(); }

    // The log lines of the zip classes.
    std::vector<std::string> ZipLines() const
    {
        // The mark "Zip::" occurs in the prefixes of both DirectoryZip and FileZip lines, so one
        // search catches the two classes. An empty result is how the tests state that nothing was
        // complained about.
        std::vector<std::string> lines;
        for (const std::string& line : Texts()) {
            if (line.find("Zip::") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    DirectoryZip* Zip(size_t index = 0)
    {
        // Children of other kinds are passed over without being counted, because i++ runs just
        // when the cast has succeeded. The result is null when there are too few zips, so callers
        // check it before use.
        size_t i = 0;
        for (FileSys_Directory* child : fs.mpGameData->GetChildren()) {
            if (auto* zip = dynamic_cast<DirectoryZip*>(child); zip && i++ == index)
                return zip;
        }
        return nullptr;
    }

    // The search goes through the root, so whichever directory holds the name may answer. The
    // caller has to hand the result back with CloseFile, or the member keeps its handle from the
    // pool.
    FileInterface* Open(const String& name) { return fs.mpFileSys->OpenFile(name, FileInterface::kModeRead, FileSysBase::kSourceAnyDirectory); }

    // The whole member, read in pieces of an odd size; "<failed>" when a read fails.
    std::string ReadAll(const String& name)
    {
        // The two marker strings differ from what the tests store, so a failed open or read shows
        // up as a plain text mismatch, and an empty member, which gives "", is told apart from a
        // missing one.
        FileInterface* f = Open(name);
        if (!f)
            return "<missing>";
        std::string text;
        // The size divides none of the larger members evenly, so their last piece is a short one:
        // 4000 bytes are five full pieces and 115 bytes.
        char buffer[777];
        for (;;) {
            const int got = f->Read(buffer, sizeof(buffer));
            if (got < 0) {
                // What was read so far is thrown away, and the loop is left by break and not by
                // return, so that the file is still closed below.
                text = "<failed>";
                break;
            }
            if (got == 0)
                break;
            text.append(buffer, size_t(got));
        }
        fs.mpFileSys->CloseFile(f);
        return text;
    }

    // Raw zip bytes: the extra-field length of the local header of a member, and its method.
    uint16_t LocalExtraLength(const std::string& zipName, const std::string& member)
    {
        // The bytes are searched directly because minizip's file info reports the extra field of
        // the central directory, not that of the local header.
        const std::vector<uint8_t> bytes = fs.ReadFile(zipName);
        // A local header has 30 fixed bytes before the name, and the loop condition keeps the
        // reads of those fields inside the buffer. Files shorter than that skip the loop.
        for (size_t i = 0; i + 30 <= bytes.size(); ++i) {
            if (bytes[i] != 'P' || bytes[i + 1] != 'K' || bytes[i + 2] != 3 || bytes[i + 3] != 4)
                continue;
            // Both lengths are stored low byte first. For "Sub/Folder/Deep.TXT" bytes 26 and 27
            // are 19 and 0, the name fills bytes 30 to 48 of the header, and the extra field
            // starts at 49. Comparing the name also rejects a signature that turns up by chance
            // inside member data.
            const size_t nameLength = bytes[i + 26] | (bytes[i + 27] << 8);
            if (i + 30 + nameLength <= bytes.size() &&
                std::string(bytes.begin() + long(i) + 30, bytes.begin() + long(i + 30 + nameLength)) == member)
                return uint16_t(bytes[i + 28] | (bytes[i + 29] << 8));
        }
        // Zero is also the true answer for a member without an extra field, so the recorded
        // failure is what tells the two apart.
        ADD_FAILURE() << member << " not found in " << zipName;
        return 0;
    }
    int Method(const std::string& zipName, const std::string& member)
    {
        unzFile u = unzOpen(fs.HostPath(zipName).c_str());
        unz_file_info info = {};
        // Stays -1 when the zip does not open or the member is not found, which equals neither
        // stored (0) nor Z_DEFLATED. The name has to match in letter case as well.
        int method = -1;
        if (u && unzLocateFile(u, member.c_str(), 1) == UNZ_OK && unzGetCurrentFileInfo(u, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK)
            method = int(info.compression_method);
        if (u)
            unzClose(u);
        return method;
    }
};

// One name has capitals and lies two folders deep with no file in the folder between, which the
// folder checks rely on. The ".dat" file is the one that stays uncompressed.
const std::map<std::string, std::string> kToolFiles = {
    {"top.txt", Content(9000, 1)},
    {"Sub/Folder/Deep.TXT", Content(5000, 2)},
    {"plain.dat", Content(3000, 3)}, // stored: "-n .dat"
};

// The zip program in three forms: with its extra fields, without them (-X), and streamed, which
// puts the sizes into data descriptors behind the data.
struct ToolCase {
    const char* label;
    const char* options;
    // Whether the local header of the nested member is expected to carry an extra field; the test
    // checks this on the finished zip.
    bool extraFields;
    bool streamed;
};

// GoogleTest finds this by argument type and prints the label; without it a failing case would be
// shown as raw bytes.
void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.label; }

class ZipToolFixtures : public ZipFixture, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ZipToolFixtures, EveryMemberReadsThroughTheRoot)
{
    const ToolCase& c = GetParam();
    ZipTool("pack.zip", kToolFiles, std::string("-r -n .dat ") + c.options,
            c.streamed ? "- > '" + fs.HostPath("pack.zip") + "'" : "");
    // These three checks look at the zip itself before it is mounted. If the installed zip program
    // ignored an option, the cases would otherwise pass without covering the form they are named
    // for.
    EXPECT_EQ(LocalExtraLength("pack.zip", "Sub/Folder/Deep.TXT") != 0, c.extraFields);
    EXPECT_EQ(Method("pack.zip", "plain.dat"), 0);
    EXPECT_EQ(Method("pack.zip", "top.txt"), Z_DEFLATED);

    Mount();
    ASSERT_NE(Zip(), nullptr);
    const String base = fs.EnginePath().LowerCaseCopy();
    EXPECT_EQ(Zip()->GetPath(), base + "pack.zip\\");
    for (const auto& [name, text] : kToolFiles) {
        // Members are asked for by file name alone, without their folder: "Sub/Folder/Deep.TXT" is
        // read as "Deep.TXT" and again as "deep.txt".
        const String fileName = String(name.c_str()).FileName();
        EXPECT_EQ(ReadAll(fileName), text) << name;
        EXPECT_EQ(ReadAll(fileName.LowerCaseCopy()), text) << name;
    }
    EXPECT_TRUE(Zip()->GetFolders().count(base + "sub\\folder\\"));
    EXPECT_TRUE(Zip()->GetFolders().count(base));
    EXPECT_EQ(Zip()->FindDirectory(fs.EnginePath("SUB\\Folder\\")).Get(), Zip());
    // No member lies directly in "sub", it merely leads to "folder", and such a step in between
    // does not count as a folder of the zip.
    EXPECT_FALSE(Zip()->FindDirectory(base + "sub\\"));
    // A full pool shows that the reads above gave their handles back.
    EXPECT_EQ(Zip()->GetFreeHandleCount(), DirectoryZip::kPoolSize);
    EXPECT_TRUE(ZipLines().empty());
}

// The labels become part of the test names, so they keep to letters and underscores, which
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Forms, ZipToolFixtures,
                         ::testing::Values(ToolCase{"extra_fields", "", true, false},
                                           ToolCase{"no_extra_fields", "-X", false, false},
                                           ToolCase{"streamed", "", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ZipFixture, MinizipWriterMembersReadThroughTheRoot)
{
    // The list crosses both methods with and without an extra field, adds one member longer than
    // 64 KiB, and ends with an empty one that is still marked as deflated.
    const std::vector<Member> members = {
        {"docs/readme.txt", Content(4000, 4), Z_DEFLATED, {0xFE, 0xCA, 6, 0, 1, 2, 3, 4, 5, 6}},
        {"stored.bin", Content(2500, 5), 0, {}},
        {"deflated.bin", Content(70000, 6), Z_DEFLATED, {}},
        {"a/b/c/stored_with_extra.bin", Content(100, 7), 0, {0x34, 0x12, 2, 0, 9, 9}},
        {"empty.txt", "", Z_DEFLATED, {}},
    };
    MinizipWriter("Writer.ZIP", members);
    Mount();
    ASSERT_NE(Zip(), nullptr);
    for (const Member& m : members)
        EXPECT_EQ(ReadAll(String(m.name.c_str()).FileName()), m.text) << m.name;
    EXPECT_TRUE(ZipLines().empty());

    // The stored name is "docs/readme.txt"; neither its folder nor its letter case is needed to
    // open it.
    FileInterface* f = Open("README.TXT");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetName(), "README.TXT"); // the name as asked
    EXPECT_EQ(f->GetSize(), 4000);
    EXPECT_TRUE(f->IsZipMember());
    EXPECT_TRUE(f->IsReadable());
    EXPECT_FALSE(f->IsWriteable());
    // A member is for reading alone: writing takes no bytes, and cloning or opening it again on
    // the same object is refused.
    EXPECT_EQ(f->Write("x", 1), 0);
    EXPECT_EQ(f->Clone(), nullptr);
    EXPECT_FALSE(f->Open("readme.txt", FileInterface::kModeRead, 0));
    EXPECT_EQ(f->GetDirectory().Get(), Zip());
    EXPECT_EQ(fs.mpFileSys->GetWorkingDirectory().Get(), Zip());
    fs.mpFileSys->CloseFile(f);
}

TEST_F(ZipFixture, SameFileNameInTwoFoldersOpensTheLaterMember)
{
    MinizipWriter("pack.zip", {{"one/x.txt", "first", Z_DEFLATED, {}},
                               {"two/X.TXT", "second", 0, {}},
                               {"y.txt", "why", Z_DEFLATED, {}}});
    Mount();
    ASSERT_NE(Zip(), nullptr);
    // Both members come down to the name "x.txt", and the one written later into the zip wins.
    EXPECT_EQ(ReadAll("x.txt"), "second");
    const String base = fs.EnginePath().LowerCaseCopy();
    // The folder "one" stays known although its one member has been replaced by the later one.
    EXPECT_EQ(Zip()->GetFolders(), (Set<String>{base, base + "one\\", base + "two\\"}));
    EXPECT_EQ(fs.mpFileSys->FindDirectory(base + "one\\").Get(), Zip());
}

TEST_F(ZipFixture, DirectoryAnswersAndSearches)
{
    MinizipWriter("pack.zip", {{"b.txt", "b", 0, {}},
                               {"Sub/A.TXT", "a", 0, {}},
                               {"c.prop", "c", 0, {}},
                               {"sub/", "", 0, {}}}); // a folder's own entry
    Mount();
    DirectoryZip* zip = Zip();
    ASSERT_NE(zip, nullptr);

    // Searches walk the members in name order; the mask matches in any letter case.
    EXPECT_EQ(zip->FindNextFile("*"), ""); // no search begun
    // Found names come back in lower case without their folder, and "" marks the end.
    // FindFirstFile starts over, as the second search shows.
    EXPECT_EQ(zip->FindFirstFile("*.TXT"), "a.txt");
    EXPECT_EQ(zip->FindNextFile("*.TXT"), "b.txt");
    EXPECT_EQ(zip->FindNextFile("*.TXT"), "");
    EXPECT_EQ(zip->FindFirstFile("*"), "a.txt");
    EXPECT_EQ(zip->FindNextFile("*"), "b.txt");
    EXPECT_EQ(zip->FindNextFile("*"), "c.prop");
    EXPECT_EQ(zip->FindNextFile("*"), "");
    EXPECT_EQ(zip->FindFirstDirectory("*"), "");

    Set<String> names;
    fs.mpFileSys->GetResourceNames(&names, "*.Prop");
    EXPECT_EQ(names, (Set<String>{"c.prop"}));

    EXPECT_EQ(zip->FindFile("A.txt").Get(), zip);
    // A name with a folder in front is not looked up, even though the member does lie in that
    // folder.
    EXPECT_FALSE(zip->FindFile("sub\\a.txt"));
    // Exists answers false for a member that FindFile has just found, so on a zip it is no test
    // for whether a member is there.
    EXPECT_FALSE(zip->Exists("a.txt"));
    EXPECT_EQ(zip->GetFileAccess("a.txt"), 2);
    EXPECT_FALSE(zip->SetFileAccess("a.txt", 1));
    String resolved = "a.txt";
    EXPECT_FALSE(zip->ResolveFileName(resolved));
    EXPECT_TRUE(zip->MakeCurrent());
    EXPECT_FALSE(zip->CreateDirectory("new"));
    EXPECT_TRUE(zip->GetChildPaths().empty());

    // Only reading opens members.
    EXPECT_EQ(zip->OpenFile("a.txt", FileInterface::kModeWrite), nullptr);
    EXPECT_EQ(zip->OpenFile("a.txt", FileInterface::kModeWriteAtEnd), nullptr);
    EXPECT_EQ(zip->OpenFile("missing.txt", FileInterface::kModeRead), nullptr);
    EXPECT_EQ(Open("missing.txt"), nullptr);

    // A disabled zip finds, opens and lists nothing, like every other directory kind.
    fs.mpGameData->SetDisabled(true, true, "PACK");
    // The name picks out the zip below the folder, in another letter case than on disk, and the
    // folder itself stays enabled.
    EXPECT_FALSE(fs.mpGameData->IsDisabled());
    EXPECT_FALSE(fs.mpFileSys->Exists("a.txt"));
    EXPECT_EQ(zip->OpenFile("a.txt", FileInterface::kModeRead), nullptr);
    names.clear();
    fs.mpFileSys->GetResourceNames(&names, "*.prop");
    EXPECT_TRUE(names.empty());
    fs.mpGameData->SetDisabled(false, true, "");
    // Enabled again, the same mounted zip serves its members without another scan.
    EXPECT_EQ(ReadAll("a.txt"), "a");
}

TEST_F(ZipFixture, SeekMovesWithinTheMember)
{
    const std::string text = Content(20000, 8);
    MinizipWriter("pack.zip", {{"dir/deflated.txt", text, Z_DEFLATED, {}}, {"stored.txt", text, 0, {}}});
    Mount();
    for (const char* name : {"deflated.txt", "stored.txt"}) {
        SCOPED_TRACE(name);
        FileInterface* f = Open(name);
        ASSERT_NE(f, nullptr);
        char buffer[100];
        ASSERT_EQ(f->Read(buffer, 100), 100);
        EXPECT_EQ(f->GetPosition(), 100);

        struct Step {
            int offset, origin, position;
        };
        // Back to the start, forwards past a piece, relative both ways, from the end, and
        // beyond either end (kept inside the member).
        for (const Step& s : {Step{0, 0, 0}, Step{100, 0, 100}, Step{15000, 0, 15000}, Step{-5100, 1, 10000},
                              Step{7, 1, 10107}, Step{300, 2, 19700}, Step{12, 0, 12}, Step{-40, 0, 0},
                              Step{25000, 0, 20000}, Step{0, 2, 20000}, Step{50, 9, 20000}}) {
            // The read at the end of a step moves the position, and relative steps count from
            // there: after 15000 and a read of 100 bytes, -5100 leads to 10000, and after the next
            // read 7 leads to 10107. From the end a positive offset counts backwards, 300 giving
            // 19700. The last step uses an origin outside 0 to 2 and stays at the end.
            SCOPED_TRACE(testing::Message() << s.offset << "," << s.origin);
            EXPECT_EQ(f->Seek(s.offset, s.origin), s.position);
            EXPECT_EQ(f->GetPosition(), s.position);
            const int got = f->Read(buffer, 100);
            // Near the end the piece shrinks, down to 0 bytes at position 20000.
            const int expected = std::min(100, 20000 - s.position);
            // This has to stop the test, since a negative count would turn into a huge length in
            // the line below.
            ASSERT_EQ(got, expected);
            EXPECT_EQ(std::string(buffer, size_t(got)), text.substr(size_t(s.position), size_t(expected)));
        }
        fs.mpFileSys->CloseFile(f);
    }
    EXPECT_TRUE(ZipLines().empty());
}

TEST_F(ZipFixture, OpeningMoreMembersThanThePoolHoldsFails)
{
    std::vector<Member> members;
    for (int i = 0; i < 10; ++i)
        members.push_back({"m" + std::to_string(i) + ".txt", Content(3000, 10 + i), Z_DEFLATED, {}});
    MinizipWriter("pack.zip", members);
    Mount();

    std::vector<FileInterface*> open;
    // The test counts on a pool of eight: m0 to m7 use it up, so that m8 is the first to be
    // refused and m9 is still unopened later. With another pool size the names below and the ten
    // members have to change too.
    for (int i = 0; i < DirectoryZip::kPoolSize; ++i) {
        open.push_back(Open(members[size_t(i)].name.c_str()));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    EXPECT_EQ(Zip()->GetFreeHandleCount(), 0);
    EXPECT_EQ(Open("m8.txt"), nullptr);
    EXPECT_EQ(LastLine(), "FileZip::OpenMember: No free zip handle for \"m8.txt\" in \"" +
                              std::string(fs.EnginePath("pack.zip\\").LowerCaseCopy().c_str()) + "\" (error -104)");
    EXPECT_EQ(mCapture.LastLineRecord().level, 1);
    EXPECT_STREQ(mCapture.LastLineRecord().channel, "FileSystem");

    // Eight members read side by side, each from its own handle.
    std::vector<std::string> texts(open.size());
    char buffer[333];
    // One piece is taken from each member in turn, so handles that shared a position would mix up
    // the texts. The loop ends after a round in which nobody got data: 3000 bytes are nine pieces
    // of 333 and one of 3, so the eleventh round is the last. A failed read also counts as no
    // data, and the comparison below then catches it.
    for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < open.size(); ++i) {
            const int got = open[i]->Read(buffer, sizeof(buffer));
            if (got > 0) {
                texts[i].append(buffer, size_t(got));
                more = true;
            }
        }
    }
    for (size_t i = 0; i < open.size(); ++i)
        EXPECT_EQ(texts[i], members[i].text) << i;

    // A closed member gives its handle back.
    fs.mpFileSys->CloseFile(open[3]);
    // Taken off the list so that the loop at the end does not close it a second time.
    open.erase(open.begin() + 3);
    EXPECT_EQ(Zip()->GetFreeHandleCount(), 1);
    // This open needs the one handle that has just come free, and ReadAll returns it before the
    // rest are closed.
    EXPECT_EQ(ReadAll("m9.txt"), members[9].text);
    for (FileInterface* f : open)
        fs.mpFileSys->CloseFile(f);
    EXPECT_EQ(Zip()->GetFreeHandleCount(), DirectoryZip::kPoolSize);
}

TEST_F(ZipFixture, MemberOpenWhenItsZipGoesReadsNothing)
{
    MinizipWriter("pack.zip", {{"a.txt", Content(5000, 1), Z_DEFLATED, {}}});
    // Mounted by a direct call and not by the folder's scan, so the test holds the zip itself and
    // can delete it below while a member is open.
    auto* zip = static_cast<DirectoryZip*>(DirectoryZip::Mount("pack.zip", 1));
    ASSERT_NE(zip, nullptr);
    FileInterface* f = zip->OpenFile("a.txt", FileInterface::kModeRead);
    ASSERT_NE(f, nullptr);
    delete zip;
    char buffer[10];
    // The file object outlives its zip: reading gives 0 bytes and not an error, its directory is
    // null, and it still has to be closed.
    EXPECT_EQ(f->Read(buffer, 10), 0);
    EXPECT_EQ(f->GetDirectory().Get(), nullptr);
    EXPECT_TRUE(fs.mpFileSys->CloseFile(f));
}

// The whole member of one zip directory, read straight from it.
std::string ReadMember(DirectoryZip* zip, const char* name)
{
    // Going straight to the given zip keeps the root's search out of it, which matters where two
    // zips hold the same member name. A failed read ends the loop like the end of the data does,
    // so it shows as a text that is too short.
    FileInterface* f = zip->OpenFile(name, FileInterface::kModeRead);
    if (!f)
        return "<missing>";
    std::string text;
    char buffer[501];
    for (int got; (got = f->Read(buffer, sizeof(buffer))) > 0;)
        text.append(buffer, size_t(got));
    FileSysBase::CloseFile(f);
    return text;
}

TEST_F(ZipFixture, ZipsOfOneNameInTwoFoldersReadTheirOwnAndGoInAnyOrder)
{
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "the first folder goes first" : "the second folder goes first");
        // The files of the first run are still on disk during the second, so each run gets folder
        // names of its own.
        const std::string tag = firstGoesFirst ? "_a" : "_b";
        const std::string names[2] = {"one" + tag, "two" + tag};
        DirectoryWin32* folders[2];
        DirectoryZip* zips[2];
        for (int i = 0; i < 2; ++i) {
            folders[i] = fs.AddFolder(names[i]);
            MinizipWriter(names[i] + "/same.zip", {{"both.txt", Content(4000, 30 + i), Z_DEFLATED, {}},
                                                   {"only_" + names[i] + ".txt", names[i], 0, {}}});
            folders[i]->MountArchives();
            ASSERT_EQ(folders[i]->GetChildren().size(), 1u);
            zips[i] = dynamic_cast<DirectoryZip*>(folders[i]->GetChildren().front());
            ASSERT_NE(zips[i], nullptr);
        }
        for (int i = 0; i < 2; ++i) {
            // The two members have the same name and length but different content, so a zip that
            // read from the other "same.zip" would be noticed.
            EXPECT_EQ(ReadMember(zips[i], "both.txt"), Content(4000, 30 + i));
            EXPECT_EQ(ReadMember(zips[i], ("only_" + names[i] + ".txt").c_str()), names[i]);
        }
        // The folders go, with the pools open.
        for (int k = 0; k < 2; ++k) {
            // The first run takes the folders in the order 0, 1 and the second in the order 1, 0.
            DirectoryWin32* going = folders[firstGoesFirst ? k : 1 - k];
            for (auto& folder : fs.mFolders)
                if (folder.get() == going)
                    folder.reset();
        }
    }
    EXPECT_TRUE(ZipLines().empty());
}

TEST_F(ZipFixture, ThreadsOpenAndReadMembersSideBySide)
{
    // Threads, as the audio threads do, open members while others read and close theirs; at
    // most as many members are open at once as the pool holds, so every open succeeds.
    std::vector<Member> members;
    for (int i = 0; i < 12; ++i)
        members.push_back({"m" + std::to_string(i) + ".txt", Content(6000, 40 + i), Z_DEFLATED, {}});
    MinizipWriter("pack.zip", members);
    Mount();
    DirectoryZip* zip = Zip();
    ASSERT_NE(zip, nullptr);
    // Mounting leaves the pool closed until a member is first opened. If it were open already, the
    // threads below would have nothing to race for.
    ASSERT_FALSE(zip->IsPoolOpen());

    // Counts the threads that have yet to arrive. It has to start at the exact number of threads,
    // or they would spin without end.
    std::atomic<int> waiting{DirectoryZip::kPoolSize};
    std::atomic<int> wrong{0};
    auto reader = [&](int t) {
        // All threads start together, so that the first opens race to open the pool.
        --waiting;
        while (waiting.load() > 0) {
        }
        for (int round = 0; round < 40; ++round) {
            // The threads start at different members: with 12 members, threads 0 to 7 begin at 0,
            // 5, 10, 3, 8, 1, 6 and 11. In 40 rounds a thread goes through the whole list three
            // times and a little more.
            const Member& m = members[size_t((t * 5 + round) % int(members.size()))];
            if (ReadMember(zip, m.name.c_str()) != m.text)
                ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < DirectoryZip::kPoolSize; ++t)
        threads.emplace_back(reader, t);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(zip->GetFreeHandleCount(), DirectoryZip::kPoolSize);
    EXPECT_TRUE(ZipLines().empty());
}

TEST_F(ZipFixture, ZipsAmongMembersAreNotMounted)
{
    // A zip that holds a zip of its own name would otherwise mount itself again and again.
    MinizipWriter("self.zip", {{"self.zip", "not mounted", 0, {}}, {"inner.zip", "nor this", 0, {}}});
    Mount();
    // The second scan must neither mount the zip once more nor pick up the ones inside it, so one
    // child remains.
    Mount();
    ASSERT_NE(Zip(), nullptr);
    EXPECT_EQ(fs.mpGameData->GetChildren().size(), 1u);
    EXPECT_TRUE(Zip()->GetChildren().empty());
    // An inner zip is still an ordinary member and can be read like any other.
    EXPECT_EQ(ReadAll("inner.zip"), "nor this");
}

TEST_F(ZipFixture, ZipFoundInAnyLetterCase)
{
    // The scan opens the zip on the name it found; the file system finds it again for the pool
    // through the same case-insensitive rules as any file.
    MinizipWriter("MiXeD.ZiP", {{"a.txt", "alpha", Z_DEFLATED, {}}});
    Mount();
    ASSERT_NE(Zip(), nullptr);
    // The path is kept in lower case, so on a disk that tells letter case apart it no longer
    // spells the file's real name; the read below depends on the lookup ignoring case.
    EXPECT_EQ(Zip()->GetPath(), fs.EnginePath("mixed.zip\\").LowerCaseCopy());
    EXPECT_EQ(ReadAll("A.TXT"), "alpha");
}

} // namespace
