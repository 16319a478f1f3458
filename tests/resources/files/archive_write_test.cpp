/*
 * Changes archives in a temporary file system by building from source files, saving, deleting and
 * committing a queue, then checks the entries, offsets, sizes and file bytes that result. A
 * typical test writes an archive from a spec, changes it, and reads the entries back twice:
 * through the object that made the change and through a second one activated on the same file.
 * That way a wrong table in memory and wrong bytes on disk both show. The fixture sets the tool
 * directory that rebuilding depends on, and restores the static pad size that the tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "resources/files/FileMemory.h"
#include "resources/files/QVArchive.h"
#include "support/ArchiveFixture.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

namespace {

using Bytes = std::vector<uint8_t>;
using FileList = std::vector<std::pair<std::string, Bytes>>;

class ArchiveWriteTest : public test::ConsoleTest {
protected:
    ArchiveWriteTest()
    {
        // Without a tool directory BuildArchive and RemoveFile leave the archive as it was, so it
        // is set before a test body runs.
        mpTool = mFs.AddFolder("tool");
        mFs.mpFileSys->SetDirectory(FileSysBase::kToolDirectory, mpTool);
    }
    ~ArchiveWriteTest() override
    {
        mArchives.clear();
        // The pad size is static and would carry over into the next test, one of which expects to
        // find exactly this value at its start.
        QVArchive::sUserArchivePadSize = 3145728;
    }

    QVArchive* Mount(const std::string& file, const test::ArchiveSpec& spec)
    {
        mFs.WriteFile(file, test::BuildArchiveBytes(spec));
        return Activate(file);
    }
    QVArchive* Activate(const std::string& file)
    {
        // The fixture owns the archives through unique_ptr, so the raw pointers handed to tests
        // stay valid when a later activation makes the vector grow.
        mArchives.push_back(std::make_unique<QVArchive>());
        mArchives.back()->Activate(mFs.EnginePath(file));
        return mArchives.back().get();
    }

    // Gives the bytes of one entry. A name that cannot be opened yields an empty result, the same
    // as an entry of length zero.
    Bytes ReadEntry(QVArchive* a, const std::string& name)
    {
        FileInterface* f = a->OpenFile(name.c_str(), FileInterface::kModeRead);
        if (!f)
            return {};
        Bytes out(size_t(f->GetSize()));
        // Cuts the buffer to what was really read, so a short read shows as a mismatch. The max
        // turns a negative result into 0, which would otherwise become a huge size_t.
        out.resize(size_t(std::max(0, f->Read(out.data(), int(out.size())))));
        mFs.mpFileSys->CloseFile(f);
        return out;
    }

    // Every entry reads as expected, through this archive and through a fresh activation.
    void ExpectEntries(QVArchive* a, const std::string& file, const FileList& expected)
    {
        // This also appends to mArchives, so after a call to ExpectEntries mArchives.back() is the
        // fresh archive and no longer the one under test.
        QVArchive* fresh = Activate(file);
        for (QVArchive* x : {a, fresh}) {
            // The loop below looks up only expected names. The count is what catches an entry that
            // should have gone or was added twice.
            EXPECT_EQ(x->mEntries.size(), expected.size());
            for (const auto& [name, bytes] : expected)
                EXPECT_EQ(ReadEntry(x, name), bytes) << name;
        }
    }

    bool Logged(const std::string& part) const
    {
        for (const std::string& line : Texts())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    test::TempFileSystem mFs;
    DirectoryWin32* mpTool = nullptr;
    std::vector<std::unique_ptr<QVArchive>> mArchives;
};

test::ArchiveSpec Spec(uint32_t mode, bool encrypted, const FileList& files)
{
    test::ArchiveSpec spec;
    spec.dataMode = mode;
    spec.encrypted = encrypted;
    spec.chunkKiB = 1;
    spec.files = files;
    return spec;
}

// Laid end to end in this order, the entries start at offsets 0, 100 and 2100 and end at 2400. The
// tests derive their expected numbers from these.
const FileList kThree = {
    {"a.bin", test::MakeBytes(100, 1, false)},
    {"b.bin", test::MakeBytes(2000, 2, true)},
    {"c.bin", test::MakeBytes(300, 3, false)},
};

struct Form {
    uint32_t mode;
    bool encrypted;
};
// The tests that loop over this put the form's mode into the file name, so the two passes do not
// share an archive file.
const Form kForms[] = {{1, false}, {2, true}};

// ---------------------------------------------------------------------------------------------
// BuildArchive

TEST_F(ArchiveWriteTest, ReplacingAnEntryMovesTheLaterOnesByTheSizeChange)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE("mode " + std::to_string(form.mode));
        const std::string file = "r" + std::to_string(form.mode) + ".qvarch";
        QVArchive* a = Mount(file, Spec(form.mode, form.encrypted, kThree));
        FileList expected = kThree;

        // First grows b.bin from 2000 to 2500 bytes, then shrinks it to 50. c.bin moves to 2600
        // and then to 150, and the data size goes from 2400 to 2900 and then to 450. The second
        // build starts from the result of the first.
        for (size_t newSize : {2500u, 50u}) {
            expected[1].second = test::MakeBytes(newSize, uint32_t(newSize), true);
            mFs.WriteFile("src_b.bin", expected[1].second);
            a->BuildArchive({{"src_b.bin", "b.bin"}});
            EXPECT_EQ(a->mEntries.find("b.bin")->second.mSize, int32_t(newSize));
            EXPECT_EQ(a->mEntries.find("c.bin")->second.mOffset, int32_t(100 + newSize));
            EXPECT_EQ(a->mDataSize, int32_t(100 + newSize + 300));
            ExpectEntries(a, file, expected);
        }
        // The rebuild's temporary file must be gone from the tool folder once the builds are done.
        EXPECT_FALSE(mFs.FileExists("tool/temp.data"));
    }
}

TEST_F(ArchiveWriteTest, TwoReplacementsAndAnAdditionInOneBuild)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE("mode " + std::to_string(form.mode));
        const std::string file = "two" + std::to_string(form.mode) + ".qvarch";
        QVArchive* a = Mount(file, Spec(form.mode, form.encrypted, kThree));
        FileList expected = kThree;
        expected[0].second = test::MakeBytes(1234, 7, true);
        expected[2].second = test::MakeBytes(10, 8, false);
        const Bytes added = test::MakeBytes(3000, 9, false);
        // Source names sort the other way round from the entries they replace; entry names in
        // another letter case replace; a new name is added in lower case at the end.
        mFs.WriteFile("z_src.bin", expected[0].second);
        mFs.WriteFile("a_src.bin", expected[2].second);
        mFs.WriteFile("n_src.bin", added);
        a->BuildArchive({{"z_src.bin", "A.BIN"}, {"a_src.bin", "c.bin"}, {"n_src.bin", "Folder\\New.Bin"}});
        ASSERT_EQ(a->mEntries.count("new.bin"), 1u);
        // The new entry follows the resized data: a.bin now has 1234 bytes, b.bin keeps 2000 and
        // c.bin has 10, which gives offset 3244. The folder part of the given name is dropped.
        EXPECT_EQ(a->mEntries.find("new.bin")->second.mOffset, 1234 + 2000 + 10);
        expected.push_back({"new.bin", added});
        ExpectEntries(a, file, expected);
    }
}

// A directory in front of the search list that serves one source and notes what the archive
// answers while the source is opened.
struct SourceDirectory : FileSys_Directory {
    QVArchive* watched = nullptr;
    // Both flags start at the value that fails the test, so a build that never opens the source
    // through this directory cannot pass.
    bool sawDisabled = false;
    bool archiveAnswered = true;
    Bytes content;

    SourceDirectory() { Initialize("\\sources\\", false, 0); }
    FileInterface* OpenFile(const String& name, int) override
    {
        if (name != "watch.bin")
            return nullptr;
        // This runs inside BuildArchive, at the moment it opens its source, which is how the test
        // sees the archive's state halfway through a rebuild.
        sawDisabled = watched->IsDisabled();
        archiveAnswered = watched->FindFile("a.bin") != nullptr;
        FileMemory* f = new FileMemory();
        f->Write(content.data(), int(content.size()));
        // Writing leaves the position behind the content, so the file is rewound for the reader to
        // get it from the first byte.
        f->Seek(0, FileInterface::kSeekStart);
        return f;
    }
    bool MakeCurrent() override { return true; }
    Ptr<FileSys_Directory> CreateDirectory(const String&) override { return nullptr; }
    Ptr<FileSys_Directory> FindDirectory(const String&) override { return nullptr; }
    void CopyFile(const String&, const String&) override {}
    void DeleteFile(const String&) override {}
    bool Exists(const String& name) override { return name == "watch.bin"; }
    String FindFirstDirectory(const String&) override { return String(); }
    String FindNextDirectory(const String&) override { return String(); }
    String FindFirstFile(const String&) override { return String(); }
    String FindNextFile(const String&) override { return String(); }
    int GetFileAccess(const String&) override { return 2; }
    bool SetFileAccess(const String&, int) override { return false; }
};

TEST_F(ArchiveWriteTest, TheArchiveIsDisabledWhileItIsRebuilt)
{
    QVArchive* a = Mount("d.qvarch", Spec(1, false, kThree));
    SourceDirectory sources;
    sources.watched = a;
    sources.content = {1, 2, 3};
    // Put in front of the search list so that the build's lookup of watch.bin reaches this
    // directory.
    mFs.mpFileSys->AddDirectory(&sources, true);
    a->BuildArchive({{"watch.bin", "b.bin"}});
    // The directory is a local object while the file system belongs to the fixture and outlives
    // it, so it has to leave the list before the test returns.
    mFs.mpFileSys->RemoveDirectory(&sources);
    EXPECT_TRUE(sources.sawDisabled);
    EXPECT_FALSE(sources.archiveAnswered);
    EXPECT_FALSE(a->IsDisabled());
    EXPECT_EQ(ReadEntry(a, "b.bin"), sources.content);
}

TEST_F(ArchiveWriteTest, UnopenableSourceKeepsItsEntryAndMissingToolFolderChangesNothing)
{
    QVArchive* a = Mount("u.qvarch", Spec(2, true, kThree));
    // One missing source would replace an entry and the other would add one. The first leaves the
    // old b.bin in place, and the second must not create zz.bin, so the entry count stays at
    // three.
    a->BuildArchive({{"absent.bin", "b.bin"}, {"absent2.bin", "zz.bin"}});
    EXPECT_TRUE(Logged("\"absent.bin\" cannot be opened; \"b.bin\" is kept"));
    ExpectEntries(a, "u.qvarch", kThree);

    const Bytes before = mFs.ReadFile("u.qvarch");
    // With no tool directory, neither the build nor the removal may touch the archive file, and
    // the archive must not be left disabled afterwards.
    mFs.mpFileSys->SetDirectory(FileSysBase::kToolDirectory, nullptr);
    mFs.WriteFile("src.bin", {9});
    a->BuildArchive({{"src.bin", "a.bin"}});
    a->RemoveFile("a.bin");
    EXPECT_EQ(mFs.ReadFile("u.qvarch"), before);
    EXPECT_FALSE(a->IsDisabled());
    EXPECT_EQ(ReadEntry(a, "a.bin"), kThree[0].second);
}

// ---------------------------------------------------------------------------------------------
// Save, padding and the written header

TEST_F(ArchiveWriteTest, UserArchiveIsPaddedToThePadSize)
{
    EXPECT_EQ(QVArchive::sUserArchivePadSize, 3145728);
    // A pad size of 0 gives the natural length of the archive, from which the next two pad sizes
    // are derived.
    QVArchive::sUserArchivePadSize = 0;
    QVArchive* a = Activate("user.qvarch"); // a new archive
    mFs.WriteFile("save1.save", test::MakeBytes(5000, 1, false));
    a->BuildArchive({{"save1.save", "save1.save"}});
    const size_t length = mFs.ReadFile("user.qvarch").size();
    ASSERT_GT(length, 5000u);

    // Replacing the entry with the same data keeps the natural length, so the file must end in
    // exactly 728 zero bytes.
    QVArchive::sUserArchivePadSize = int32_t(length + 728);
    a->BuildArchive({{"save1.save", "save1.save"}});
    const Bytes padded = mFs.ReadFile("user.qvarch");
    // An assertion rather than an expectation, because the next check steps back 728 bytes from
    // the end and needs them to exist.
    ASSERT_EQ(padded.size(), length + 728);
    EXPECT_TRUE(std::all_of(padded.end() - 728, padded.end(), [](uint8_t b) { return b == 0; }));
    ExpectEntries(a, "user.qvarch", {{"save1.save", test::MakeBytes(5000, 1, false)}});

    // One byte less than the archive needs: the file is written at its full natural length,
    // neither cut nor padded, and the message is logged. The zeros of the previous build do not
    // remain either.
    QVArchive::sUserArchivePadSize = int32_t(length - 1);
    a->BuildArchive({{"save1.save", "save1.save"}});
    EXPECT_EQ(mFs.ReadFile("user.qvarch").size(), length);
    EXPECT_TRUE(Logged("******** Archive is bigger than pad size!"));
}

TEST_F(ArchiveWriteTest, PlainDataSizeIsTheLargestEntryEnd)
{
    QVArchive* a = Mount("p.qvarch", Spec(1, false, kThree));
    FileMemory source;
    // The source is 777 bytes longer than the 2400 the entries cover. Save must take the data size
    // from the furthest entry end, not from the source length, so the surplus reaches neither the
    // header nor the file.
    const Bytes data = test::MakeBytes(2400 + 777, 4, false);
    source.Write(data.data(), int(data.size()));
    source.Seek(0, FileInterface::kSeekStart);
    ASSERT_TRUE(a->Save(&source, nullptr));
    const Bytes file = mFs.ReadFile("p.qvarch");
    EXPECT_EQ(test::ReadWordAt(file, 16), 0u) << "no stored chunk sizes";
    EXPECT_EQ(test::ReadWordAt(file, 20), 2400u);
    EXPECT_EQ(file.size(), size_t(a->mDataStart) + 2400);
}

TEST_F(ArchiveWriteTest, WriteChunkStoresRawOnlyWhatDoesNotShrink)
{
    // The same archive serves all three cases, so the expected two chunks and 70000 bytes also
    // require WriteChunk to start its counts afresh on each call.
    QVArchive a;
    struct Case {
        bool compressible;
        bool encrypted;
    };
    for (Case c : {Case{false, false}, Case{false, true}, Case{true, true}}) {
        a.mbEncrypted = c.encrypted;
        // 70000 bytes split into one full chunk of 65536 and a rest of 4464.
        const Bytes plain = test::MakeBytes(70000, 5, c.compressible);
        FileMemory source, output;
        source.Write(plain.data(), int(plain.size()));
        source.Seek(0, FileInterface::kSeekStart);
        a.WriteChunk(&source, &output, nullptr);
        ASSERT_EQ(a.mChunkSizes.size(), 2u);
        EXPECT_EQ(a.mDataSize, 70000);
        if (!c.compressible) {
            // This holds with encryption on as well, so encrypting a raw chunk must not change its
            // length.
            EXPECT_EQ(a.mChunkSizes, (QVArchive::ChunkSizes{65536, 4464})) << "both raw, the last at its plain length";
        } else {
            EXPECT_LT(a.mChunkSizes[0], 65536);
            EXPECT_LT(a.mChunkSizes[1], 4464);
        }
        EXPECT_EQ(output.GetSize(), a.mChunkSizes[0] + a.mChunkSizes[1]);
    }
}

TEST_F(ArchiveWriteTest, SaveIntoAFolderNoDirectoryHoldsWritesNothing)
{
    mArchives.push_back(std::make_unique<QVArchive>());
    QVArchive* a = mArchives.back().get();
    // Activated directly, since the fixture's Activate would turn the name into a path inside the
    // temporary file system.
    a->Activate("\\nowhere\\x.qvarch");
    FileMemory source;
    EXPECT_FALSE(a->Save(&source, nullptr));
    EXPECT_TRUE(Logged("QVArchive::OpenFileByPath: no directory holds"));
    EXPECT_TRUE(Logged("QVArchive::Save: \"\\nowhere\\x.qvarch\" cannot be written"));
}

// ---------------------------------------------------------------------------------------------
// Removal

TEST_F(ArchiveWriteTest, RemovingEntriesRewritesTheRest)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE("mode " + std::to_string(form.mode));
        const std::string file = "rm" + std::to_string(form.mode) + ".qvarch";
        QVArchive* a = Mount(file, Spec(form.mode, form.encrypted, kThree));
        const Bytes before = mFs.ReadFile(file);
        // Unlike BuildArchive, which replaces a.bin when given A.BIN, DeleteFile does not match
        // another letter case, and the file stays byte for byte the same.
        a->DeleteFile("B.BIN"); // names are taken as given
        EXPECT_EQ(mFs.ReadFile(file), before);

        a->DeleteFile("b.bin");
        // Without the 2000 bytes of b.bin, 100 + 300 remain and c.bin moves down from 2100 to 100.
        EXPECT_EQ(a->mDataSize, 400);
        EXPECT_EQ(a->mEntries.find("c.bin")->second.mOffset, 100);
        ExpectEntries(a, file, {kThree[0], kThree[2]});

        a->DeleteFiles({"c.bin"});
        ExpectEntries(a, file, {kThree[0]});
        a->DeleteFiles({"a.bin"});
        // Removing the last entry still has to leave a file that a fresh archive can activate,
        // with no entries and a data size of 0 in its header.
        ExpectEntries(a, file, {});
        EXPECT_EQ(a->mDataSize, 0);
        const Bytes empty = mFs.ReadFile(file);
        EXPECT_EQ(test::ReadWordAt(empty, 20), 0u) << "data size";
    }
}

// ---------------------------------------------------------------------------------------------
// The queue

TEST_F(ArchiveWriteTest, CommittingTheQueueKeepsTheEntriesAlreadyHeld)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE("mode " + std::to_string(form.mode));
        const std::string file = "q" + std::to_string(form.mode) + ".qvarch";
        QVArchive* a = Mount(file, Spec(form.mode, form.encrypted, kThree));

        // A loose file from a folder below the game data, and an open file.
        std::system(("mkdir -p '" + mFs.HostPath("sub") + "'").c_str());
        const Bytes loose = test::MakeBytes(1800, 11, true);
        mFs.WriteFile("sub/Loose.Txt", loose);
        mFs.AddFolder("sub");
        const String folder = mFs.EnginePath("sub") + "\\";
        EXPECT_TRUE(a->QueueFile(folder + "Loose.Txt", folder, false));
        // A file that is already queued is refused while the last argument is false and accepted
        // when it is true. The repeat must still end as a single loose.txt entry, which the entry
        // count after the commit checks.
        EXPECT_FALSE(a->QueueFile(folder + "Loose.Txt", folder, false));
        EXPECT_TRUE(a->QueueFile(folder + "Loose.Txt", folder, true));
        FileMemory open;
        const Bytes opened = test::MakeBytes(900, 12, false);
        open.Write(opened.data(), int(opened.size()));
        // An open file has no path to take a name from here, so the name set on it becomes the
        // entry name.
        open.SetName("opened.bin");
        EXPECT_TRUE(a->QueueFileInterface(&open, false));
        EXPECT_FALSE(a->QueueFileInterface(&open, false));

        a->CommitQueuedFiles(nullptr);
        EXPECT_TRUE(a->mQueue.empty());
        EXPECT_TRUE(Logged("Added: \"loose.txt\" to archive."));
        FileList expected = kThree;
        expected.push_back({"loose.txt", loose});
        expected.push_back({"opened.bin", opened});
        ExpectEntries(a, file, expected);
        // ExpectEntries has just activated a fresh archive, so this looks at the folder as read
        // back from the file. The key is in lower case and keeps its trailing backslash.
        EXPECT_EQ(mArchives.back()->mFolders.count(folder.LowerCaseCopy()), 1u) << "the folder is stored";
        EXPECT_FALSE(mFs.FileExists("tool/data.temp"));
        EXPECT_FALSE(mFs.FileExists("tool/uncompress_data.temp"));
    }
}

TEST_F(ArchiveWriteTest, DumpListsEntriesByOffset)
{
    test::ArchiveSpec spec = Spec(1, false, kThree);
    QVArchive* a = Mount("dump.qvarch", spec);
    a->Dump();
    const std::vector<std::string> texts = Texts();
    // Looks for the start of the dump so that lines logged earlier do not matter. Comparing from
    // there to the end also rules out extra lines after the total.
    auto at = std::find(texts.begin(), texts.end(), "ARCHIVE DUMP");
    ASSERT_NE(at, texts.end());
    EXPECT_EQ(std::vector<std::string>(at, texts.end()),
              (std::vector<std::string>{"ARCHIVE DUMP", "offset: 0", "size: 100", "offset: 100", "size: 2000",
                                        "offset: 2100", "size: 300", "Total DataSize = 2400"}));
}

} // namespace
