// The registry stand-in: keys and values without regard to case, the read-only machine part
// seeded from its file, the per-user part written to its file, and damaged store files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/OsDebugOutput.h"
#include "platform/registry/Registry.h"
#include "support/TempFileSystem.h"

namespace {

// Checks a registry store through its open, query, set, flush, close and delete calls, using small
// text files in a temporary folder. The tests name a store file or seed a value, act through keys,
// then compare the exact bytes, types, error codes or file text that come out. The store is shared
// state behind free functions, so it is reset before and after each test. One test resets it
// midway too, so that what it reads next has to come from the file.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { reg::ResetForTests(); }
    void TearDown() override { reg::ResetForTests(); }

    void Write(const std::string& name, const std::string& text)
    {
        // Binary mode keeps line ends as given, which the damaged-line test needs for its "\r\n"
        // lines. The stream closes on return, so the text is in the file before the store reads
        // it.
        std::ofstream out(Path(name), std::ios::binary);
        out << text;
    }
    std::string Read(const std::string& name)
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Path(const std::string& name) const { return mFolder.mPath + "/" + name; }

    // A value read through an opened key, as bytes; empty with the error when it fails.
    static std::vector<uint8_t> Query(reg::Root root, const char* key, const char* name, int32_t* error = nullptr,
                                      uint32_t* type = nullptr)
    {
        reg::Key k = nullptr;
        int32_t r = reg::OpenKey(root, key, reg::kAccessQueryValue, &k);
        std::vector<uint8_t> data(256);
        // Goes in as the buffer's capacity and comes back as the value's length. A value over 256
        // bytes would end as an error with an empty result.
        uint32_t size = (uint32_t)data.size();
        if (r == reg::kSuccess) {
            r = reg::QueryValue(k, name, type, data.data(), &size);
            reg::CloseKey(k);
        }
        if (error)
            *error = r;
        // A failed read and a value of no bytes both give an empty vector; only the error code
        // tells them apart.
        data.resize(r == reg::kSuccess ? size : 0);
        return data;
    }
    // Built from the byte range, so zero bytes stay in the text and terminators are compared too.
    static std::string Text(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

    // As a member it outlives TearDown, so the folder still exists when the store is reset.
    test::TempFolder mFolder{"qv_reg"};
};

TEST_F(RegistryTest, MachinePartComesFromItsFileAndIsReadOnly)
{
    // After the C++ escapes the file holds fr\"ench\\\x41 between the quotes. The store turns that
    // into fr"ench\A, nine characters, and a closing zero makes the ten bytes expected below.
    Write("machine.registry", "; installer values\n"
                              "[Software\\Quorvane Games\\Game.exe]\n"
                              "\"Language\" string \"fr\\\"ench\\\\\\x41\"\n"
                              "\"Installed\" dword 0x10\n"
                              "\"Scale\" binary 00 00 80 3f\n"
                              "\"Count\" dword 7\n");
    reg::SetMachineStoreFile(Path("machine.registry"));

    uint32_t type = 0;
    EXPECT_EQ(Text(Query(reg::kLocalMachine, "SOFTWARE\\quorvane games\\GAME.EXE", "language", nullptr, &type)),
              std::string("fr\"ench\\A\0", 10));
    EXPECT_EQ(type, reg::kTypeString);
    // Words come back as four bytes, lowest first: 0x10 reads as 10 00 00 00. Hexadecimal and
    // decimal forms are both accepted.
    EXPECT_EQ(Query(reg::kLocalMachine, "Software\\Quorvane Games\\Game.exe", "Installed"),
              (std::vector<uint8_t>{0x10, 0, 0, 0}));
    EXPECT_EQ(Query(reg::kLocalMachine, "Software\\Quorvane Games\\Game.exe", "Count"), (std::vector<uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(Query(reg::kLocalMachine, "Software\\Quorvane Games\\Game.exe", "Scale"),
              (std::vector<uint8_t>{0, 0, 0x80, 0x3f}));

    // A key above a stored one exists; a missing key or value does not.
    reg::Key key = nullptr;
    EXPECT_EQ(reg::OpenKey(reg::kLocalMachine, "Software\\Quorvane Games", reg::kAccessRead, &key), reg::kSuccess);
    EXPECT_EQ(reg::CloseKey(key), reg::kSuccess);
    int32_t error = 0;
    Query(reg::kLocalMachine, "Software\\Other", "Language", &error);
    EXPECT_EQ(error, reg::kErrorFileNotFound);
    Query(reg::kLocalMachine, "Software\\Quorvane Games\\Game.exe", "Missing", &error);
    EXPECT_EQ(error, reg::kErrorFileNotFound);

    // Nothing writes the machine part.
    EXPECT_EQ(reg::OpenKey(reg::kLocalMachine, "Software\\Quorvane Games\\Game.exe", reg::kAccessWrite, &key),
              reg::kErrorAccessDenied);
    // A refused open must leave the key null, so that a caller cannot carry on with a handle from
    // an earlier open.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(reg::CreateKey(reg::kLocalMachine, "Software\\New", reg::kAccessWrite, &key), reg::kErrorAccessDenied);
    ASSERT_EQ(reg::OpenKey(reg::kLocalMachine, "Software\\Quorvane Games\\Game.exe", reg::kAccessQueryValue, &key),
              reg::kSuccess);
    // Opening for queries succeeds on the machine part, so here the refusal has to come from the
    // write itself.
    EXPECT_EQ(reg::SetValue(key, "Language", reg::kTypeString, "x", 2), reg::kErrorAccessDenied);
    EXPECT_EQ(reg::CloseKey(key), reg::kSuccess);
    // Refused opens must not be counted, and Query closes each key it opens.
    EXPECT_EQ(reg::GetOpenKeyCount(), 0);
}

TEST_F(RegistryTest, SmallBuffersAndSizeQueries)
{
    reg::SeedMachineString("Software\\A", "Name", "abcdef");
    reg::Key key = nullptr;
    ASSERT_EQ(reg::OpenKey(reg::kLocalMachine, "Software\\A", reg::kAccessQueryValue, &key), reg::kSuccess);
    uint32_t size = 0;
    // Without a buffer the call only reports the size: six letters and the closing zero give 7.
    EXPECT_EQ(reg::QueryValue(key, "Name", nullptr, nullptr, &size), reg::kSuccess);
    EXPECT_EQ(size, 7u);
    char small[4] = {'x', 'x', 'x', 'x'};
    // The size query left 7 here. It must be set back to 4, or the call would be told the buffer
    // is larger than it is.
    size = sizeof small;
    EXPECT_EQ(reg::QueryValue(key, "Name", nullptr, small, &size), reg::kErrorMoreData);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(small[0], 'x') << "a value that does not fit is not copied";
    EXPECT_EQ(reg::QueryValue(key, "Name", nullptr, small, nullptr), reg::kErrorInvalidParameter);
    reg::CloseKey(key);
    EXPECT_EQ(reg::QueryValue(key, "Name", nullptr, nullptr, &size), reg::kErrorInvalidHandle);
}

TEST_F(RegistryTest, UserPartIsWrittenToItsFileAndReadBack)
{
    reg::SetUserStoreFile(Path("user.registry"));
    reg::Key key = nullptr;
    ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, "Software\\Maker\\Product", reg::kAccessWrite, &key), reg::kSuccess);
    const uint32_t word = 1;
    // A quote, a backslash, a line feed and an inner zero would each break a quoted line of text
    // if written as they are. The last byte is not a zero, so the store has to add one for a
    // string.
    const uint8_t odd[] = {'a', '"', '\\', '\n', 0, 'z'};
    EXPECT_EQ(reg::SetValue(key, "Flag", reg::kTypeDword, &word, 4), reg::kSuccess);
    EXPECT_EQ(reg::SetValue(key, "Flag2", reg::kTypeDword, &word, 2), reg::kErrorInvalidParameter);
    // The length of 7 leaves out the terminator; the value reads back as 8 bytes.
    EXPECT_EQ(reg::SetValue(key, "Text", reg::kTypeString, "no zero", 7), reg::kSuccess);
    EXPECT_EQ(reg::SetValue(key, "Odd", reg::kTypeString, odd, sizeof odd), reg::kSuccess);
    EXPECT_EQ(reg::SetValue(key, "Raw", 11, odd, sizeof odd), reg::kSuccess);
    EXPECT_EQ(reg::FlushKey(key), reg::kSuccess);
    EXPECT_NE(Read("user.registry").find("[Software\\Maker\\Product]"), std::string::npos);
    // Set after the flush, so only the write made on closing can bring this value into the file.
    EXPECT_EQ(reg::SetValue(key, "Later", reg::kTypeString, "b", 2), reg::kSuccess);
    EXPECT_EQ(reg::CloseKey(key), reg::kSuccess) << "closing a changed key writes the file";

    // A fresh store reads the file back.
    reg::ResetForTests();
    reg::SetUserStoreFile(Path("user.registry"));
    EXPECT_EQ(Query(reg::kCurrentUser, "software\\maker\\product", "flag"), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(Text(Query(reg::kCurrentUser, "Software\\Maker\\Product", "Text")), std::string("no zero\0", 8));
    // Six bytes given as a string come back as seven, while the same bytes under type 11 come back
    // unchanged.
    std::vector<uint8_t> oddText(odd, odd + sizeof odd);
    oddText.push_back(0);
    EXPECT_EQ(Query(reg::kCurrentUser, "Software\\Maker\\Product", "Odd"), oddText);
    uint32_t type = 0;
    EXPECT_EQ(Query(reg::kCurrentUser, "Software\\Maker\\Product", "Raw", nullptr, &type),
              std::vector<uint8_t>(odd, odd + sizeof odd));
    EXPECT_EQ(type, 11u);
    EXPECT_EQ(Text(Query(reg::kCurrentUser, "Software\\Maker\\Product", "Later")), std::string("b\0", 2));

    ASSERT_EQ(reg::OpenKey(reg::kCurrentUser, "Software\\Maker\\Product", reg::kAccessWrite, &key), reg::kSuccess);
    // Deleting ignores case as well, so the second call, with the stored spelling, finds nothing
    // left.
    EXPECT_EQ(reg::DeleteValue(key, "LATER"), reg::kSuccess);
    EXPECT_EQ(reg::DeleteValue(key, "Later"), reg::kErrorFileNotFound);
    reg::CloseKey(key);
    EXPECT_EQ(Read("user.registry").find("Later"), std::string::npos);
}

TEST_F(RegistryTest, DamagedLinesAreSkipped)
{
    const std::string lines[] = {
        "\"Outside\" dword 1",             // a value before any key
        "[Software\\Bad",                  // a key without its bracket
        "\"Bad1\" dword",                  // no word
        "\"Bad2\" dword 0x100000000",      // does not fit
        "\"Bad3\" dword -1",
        "\"Bad4\" dword 12ab",
        "\"Bad5\" string \"open",          // unclosed text
        "\"Bad6\" string \"\\q\"",         // unknown escape
        "\"Bad7\" string \"\\x4\"",        // short escape
        "\"Bad8\" binary 0g",
        "\"Bad9\" binary 012",
        "\"Bad10\" 4 01 02 03 04",          // a word must use the word form
        "\"Bad11\" string \"a\" trailing",
        "Bad12 dword 1",
    };
    std::string file;
    // These two lines go ahead of the valid key, since one needs to have no key above it and the
    // other must not open one.
    for (size_t i = 0; i < 2; ++i)
        file += lines[i] + "\n";
    file += "[Software\\Good]\r\n\"Ok\" dword 5\r\n";
    // The rest follow the valid key, so a line wrongly accepted would show up as a value of
    // Software\Good.
    for (size_t i = 2; i < sizeof lines / sizeof lines[0]; ++i)
        file += lines[i] + "\n";
    Write("machine.registry", file);
    reg::SetMachineStoreFile(Path("machine.registry"));

    // Capture starts after the file is named, yet the log must hold the messages about its lines.
    // The store therefore has to read the file at the first query, not when it is named.
    os::BeginDebugCapture();
    EXPECT_EQ(Query(reg::kLocalMachine, "Software\\Good", "Ok"), (std::vector<uint8_t>{5, 0, 0, 0}));
    const std::string log = os::GetDebugCapture();
    os::EndDebugCapture();
    // Covers Bad1 to Bad12, the entries from index 2 on; a new bad line needs this bound raised.
    for (int i = 1; i <= 12; ++i) {
        int32_t error = 0;
        Query(reg::kLocalMachine, "Software\\Good", ("Bad" + std::to_string(i)).c_str(), &error);
        EXPECT_EQ(error, reg::kErrorFileNotFound) << i;
    }
    EXPECT_NE(log.find("line 1 of"), std::string::npos);
    EXPECT_NE(log.find("skipped: bad value"), std::string::npos);
}

} // namespace
