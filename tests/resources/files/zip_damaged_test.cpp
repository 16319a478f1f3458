// Damaged zip files: cut short, or with bytes changed in the central directory, the local headers
// or the member data. None may crash or read out of bounds; a member either reads its true bytes
// or its failure is logged.
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "resources/files/DirectoryZip.h"
#include "resources/files/FileZip.h"
#include "support/ConsoleCapture.h"
#include "support/CurrentFolder.h"
#include "support/TempFileSystem.h"

namespace {

struct Member {
    std::string name;
    std::string text;
    int method;
    std::vector<uint8_t> extra;
};

std::string Text(size_t size, int seed)
{
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += "row " + std::to_string(i % 13) + "/" + std::to_string(seed) + ";";
    text.resize(size);
    return text;
}

const std::vector<Member> kMembers = {
    {"stored.bin", Text(300, 1), 0, {}},
    {"deflated.txt", Text(2000, 2), Z_DEFLATED, {}},
    {"folder/inner/extra.txt", Text(400, 3), Z_DEFLATED, {0xFE, 0xCA, 4, 0, 1, 2, 3, 4}},
};

struct DamagedZip : test::ConsoleTest {
    test::TempFileSystem fs;
    // A scan makes the file system's folder current; the test's folder comes back before the
    // file system's goes.
    test::KeepCurrentFolder keepFolder;
    std::vector<uint8_t> good;

    void SetUp() override
    {
        zipFile z = zipOpen(fs.HostPath("good.zip").c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(z, nullptr);
        for (const Member& m : kMembers) {
            zip_fileinfo info = {};
            ASSERT_EQ(zipOpenNewFileInZip(z, m.name.c_str(), &info, m.extra.empty() ? nullptr : m.extra.data(),
                                          uInt(m.extra.size()), nullptr, 0, nullptr, m.method, m.method ? 9 : 0),
                      ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(z, m.text.data(), unsigned(m.text.size())), ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
        }
        ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
        good = fs.ReadFile("good.zip");
        ASSERT_GT(good.size(), 100u);
        unlink(fs.HostPath("good.zip").c_str());
    }

    // Offset of the n-th record with the signature "PK" c d.
    size_t Find(uint8_t c, uint8_t d, int n = 0) const
    {
        for (size_t i = 0; i + 4 <= good.size(); ++i) {
            if (good[i] == 'P' && good[i + 1] == 'K' && good[i + 2] == c && good[i + 3] == d && n-- == 0)
                return i;
        }
        ADD_FAILURE() << "record not found";
        return 0;
    }

    // Loads the bytes as "bad.zip" and reads every member, twice over (the second time after a
    // seek back to the start). Returns false when a member that opened read other bytes than it
    // holds, or failed, or when one that the index holds did not open; each such case must have
    // been logged. Lines of the zip classes since the check began go to *logged.
    bool CheckMembers(const std::vector<uint8_t>& bytes, std::vector<std::string>* logged)
    {
        fs.WriteFile("bad.zip", bytes);
        // A console of its own for each check: a console keeps only its recent lines.
        ConsoleBase* outer = GetConsole();
        test::ConsoleCapture capture;
        bool allRight = true;
        {
            DirectoryZip zip;
            // A damaged zip may load in part or not at all; what follows checks every member.
            (void)zip.Load("bad.zip");
            for (const Member& m : kMembers) {
                const String name = String(m.name.c_str()).FileName();
                FileInterface* f = zip.OpenFile(name, FileInterface::kModeRead);
                if (!f) {
                    if (zip.FindFile(name))
                        allRight = false;
                    continue;
                }
                for (int pass = 0; pass < 2; ++pass) {
                    EXPECT_EQ(f->Seek(0, FileInterface::kSeekStart), 0);
                    std::string text;
                    char buffer[256];
                    for (int got; (got = f->Read(buffer, sizeof(buffer))) != 0;) {
                        if (got < 0) {
                            allRight = false;
                            break;
                        }
                        text.append(buffer, size_t(got));
                        EXPECT_LE(text.size(), size_t(f->GetSize()));
                    }
                    if (text != m.text)
                        allRight = false;
                }
                zip.CloseFile(f);
            }
        }
        logged->clear();
        for (const std::string& text : capture.Texts()) {
            if (text.find("Zip::") != std::string::npos)
                logged->push_back(text);
        }
        SetConsole(outer);
        return allRight;
    }
};

TEST_F(DamagedZip, UndamagedZipReadsWithoutComplaint)
{
    std::vector<std::string> logged;
    EXPECT_TRUE(CheckMembers(good, &logged));
    EXPECT_TRUE(logged.empty());
}

TEST_F(DamagedZip, EveryTruncationFailsToOpenWithALogLine)
{
    std::vector<std::string> logged;
    for (size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(length));
        CheckMembers(cut, &logged);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], "DirectoryZip::Load: Failed to open zip \"bad.zip\"");
    }
}

TEST_F(DamagedZip, NotAZipMountsEmptyWithALogLine)
{
    DirectoryZip::InstallMountHook();
    fs.WriteFile("notes.zip", std::vector<uint8_t>(3000, 'z'));
    fs.mpGameData->MountArchives();
    FileSys_Directory::sMountZip = nullptr;
    ASSERT_EQ(fs.mpGameData->GetChildren().size(), 1u);
    // The scan opens the zip on its full path.
    EXPECT_EQ(LastLine(), "DirectoryZip::Load: Failed to open zip \"" +
                              std::string((fs.EnginePath().LowerCaseCopy() + "notes.zip").c_str()) + "\"");
    EXPECT_EQ(mCapture.LastLineRecord().level, 1);
    EXPECT_STREQ(mCapture.LastLineRecord().channel, "FileSystem");
    EXPECT_EQ(fs.mpGameData->GetChildren().front()->FindFirstFile("*"), "");
}

TEST_F(DamagedZip, ZipGoneBeforeItsFirstMemberOpens)
{
    fs.WriteFile("pack.zip", good);
    DirectoryZip zip;
    ASSERT_TRUE(zip.Load("pack.zip"));
    unlink(fs.HostPath("pack.zip").c_str());
    EXPECT_EQ(zip.OpenFile("stored.bin", FileInterface::kModeRead), nullptr);
    EXPECT_EQ(LastLine(), "DirectoryZip::OpenPool: Failed to open zip \"pack.zip\"");
    EXPECT_FALSE(zip.IsPoolOpen());
}

// Damage at known places and the line each gives.
TEST_F(DamagedZip, KnownDamageGivesItsLogLine)
{
    struct Case {
        const char* label;
        std::vector<std::pair<size_t, uint8_t>> changes; // offset, new byte
        const char* line;
    };
    const size_t firstLocal = Find(3, 4, 0);
    const size_t storedData = firstLocal + 30 + kMembers[0].name.size();
    const size_t secondLocal = Find(3, 4, 1);
    const size_t firstCentral = Find(1, 2, 0);
    const size_t secondCentral = Find(1, 2, 1);
    const Case cases[] = {
        {"stored data", {{storedData + 10, 'X'}},
         "FileZip::Read: Checksum mismatch in \"stored.bin\" in \"bad.zip\\\" (error -105)"},
        {"local header signature", {{secondLocal, 'Q'}},
         "FileZip::OpenMember: Failed to open member \"deflated.txt\" in \"bad.zip\\\" (error -103)"},
        {"local name length", {{secondLocal + 26, 0x7F}},
         "FileZip::OpenMember: Failed to open member \"deflated.txt\" in \"bad.zip\\\" (error -103)"},
        {"central directory signature", {{secondCentral, 'Q'}},
         "DirectoryZip::Load: Damaged zip \"bad.zip\" (error -103): the index stops after 1 of 3 members"},
        // Sizes left to a data descriptor in the local header, and one byte more in the index
        // than the member holds.
        {"size beyond the data", {{firstLocal + 6, 8}, {firstCentral + 24, uint8_t(good[firstCentral + 24] + 1)}},
         "FileZip::Read: Data ends early in \"stored.bin\" in \"bad.zip\\\" (error -103)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = good;
        for (const auto& [offset, value] : c.changes)
            bytes[offset] = value;
        std::vector<std::string> logged;
        CheckMembers(bytes, &logged);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged[0], c.line);
    }
}

// Every byte of the zip changed in turn, two ways: a member that opens reads its true bytes, or
// a line says what went wrong.
TEST_F(DamagedZip, EveryChangedByteReadsTrueOrLogs)
{
    std::vector<std::string> logged;
    size_t damagedReads = 0;
    for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x01)}) {
        for (size_t offset = 0; offset < good.size(); ++offset) {
            std::vector<uint8_t> bytes = good;
            bytes[offset] ^= mask;
            if (!CheckMembers(bytes, &logged)) {
                ++damagedReads;
                EXPECT_FALSE(logged.empty()) << "silent damage at " << offset << " mask " << int(mask);
            }
        }
    }
    EXPECT_GT(damagedReads, good.size() / 2);
}

} // namespace
