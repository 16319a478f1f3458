/*
 * Checks that QVArchive gives back the bytes that were put into an archive, and how it behaves as
 * a directory of the file system. Archives come from the engine's own writer or from ArchiveSpec,
 * which can also build old versions and unusual chunks; the fixture writes them to a temporary
 * folder, activates them and reads entries through the files they hand out. Later tests link
 * archives to global parents, destroy archives while files are open, mount them by the folder scan
 * and read from several threads. The fixture owns the archives a test activates, while
 * QVArchive::ReleaseAll deletes the global ones, so an archive must not belong to both.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "resources/files/FileMemory.h"
#include "resources/files/QVArchive.h"
#include "resources/files/QVArchive_File.h"
#include "support/ArchiveFixture.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ArchiveReadTest : public test::ConsoleTest {
protected:
    // The scan mounts real archives, whatever back end an earlier test left installed.
    ArchiveReadTest() { FileSys_Directory::sMountArchive = &QVArchive::MountFromScan; }
    // The test's own archives go first, then ReleaseAll deletes the global ones. The global
    // directories are taken out of the file system before they are deleted, so it keeps no pointer
    // to them. This runs in the destructor's body because mFs has to be alive for it.
    ~ArchiveReadTest() override
    {
        FileSys_Directory::sMountArchive = mKeptMount;
        mArchives.clear();
        QVArchive::ReleaseAll();
        for (DirectoryWin32* d : mGlobalDirectories) {
            mFs.mpFileSys->RemoveDirectory(d);
            delete d;
        }
    }

    QVArchive* Mount(const std::string& file, const Bytes& bytes)
    {
        mFs.WriteFile(file, bytes);
        return Activate(file);
    }
    // The file need not exist: a new archive to be written starts this way too. The pointer stays
    // good while mArchives grows, since the vector moves only the owning pointers, and ends with
    // mArchives.
    QVArchive* Activate(const std::string& file)
    {
        mArchives.push_back(std::make_unique<QVArchive>());
        mArchives.back()->Activate(mFs.EnginePath(file));
        return mArchives.back().get();
    }

    // The whole entry, read in pieces of `piece` bytes; empty when it does not open.
    Bytes ReadEntry(FileSys_Directory* d, const std::string& name, int piece = 4096)
    {
        FileInterface* f = d->OpenFile(name.c_str(), FileInterface::kModeRead);
        if (!f)
            return {};
        Bytes out(size_t(f->GetSize()));
        size_t at = 0;
        while (at < out.size()) {
            // Never asks for more than is left of the buffer, so a piece that would run over the
            // end is shortened here and not by the file.
            const int n = f->Read(out.data() + at, std::min<int>(piece, int(out.size() - at)));
            if (n <= 0)
                break;
            at += size_t(n);
        }
        // Cut to what was really read, so a read that stops early differs from the expected bytes
        // in length and not just in content.
        out.resize(at);
        mFs.mpFileSys->CloseFile(f);
        return out;
    }

    // Looks through all captured lines, not just the last one, so a line logged by an earlier step
    // of the same test also counts.
    bool Logged(const std::string& part) const
    {
        for (const std::string& line : Texts())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Initialised before the constructor's body puts MountFromScan in place, so it holds the
    // function that was installed before the test.
    const FileSys_Directory::MountFunction mKeptMount = FileSys_Directory::sMountArchive;
    test::TempFileSystem mFs;
    std::vector<std::unique_ptr<QVArchive>> mArchives;
    // Directories made by InitGlobalArchives, which the test has to delete itself.
    std::vector<DirectoryWin32*> mGlobalDirectories;
};

// Entries whose sizes make them cross the chunk boundaries of 1 KiB and 64 KiB chunks; some
// pack well, some not at all, so raw and compressed chunks (and a raw last chunk) occur.
std::vector<std::pair<std::string, Bytes>> SpanningFiles()
{
    // Laid end to end the entries take 143203 bytes: 140 chunks of 1 KiB with 867 bytes in the
    // last, or three of 64 KiB. "c.chore" then runs from 2200 to 72200 and crosses 65536, and
    // "d.d3dtx" runs on to 138200 and crosses 131072.
    return {
        {"a.scene", test::MakeBytes(700, 1, true)},
        {"b.prop", test::MakeBytes(1500, 2, false)},
        {"c.chore", test::MakeBytes(70000, 3, true)},
        {"d.d3dtx", test::MakeBytes(66000, 4, false)},
        {"e.lua", test::MakeBytes(3, 5, true)},
        {"f.anm", test::MakeBytes(5000, 6, false)},
    };
}

// ---------------------------------------------------------------------------------------------
// Round trips through the engine's writer: data mode x cipher x chunk size

using RoundTripCase = std::tuple<int, bool, int>; // data mode, encrypted, chunk KiB

class ArchiveRoundTrip : public ArchiveReadTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ArchiveRoundTrip, EntriesReadBackByteForByte)
{
    const auto [mode, encrypted, kib] = GetParam();
    DirectoryWin32* tool = mFs.AddFolder("tool");
    mFs.mpFileSys->SetDirectory(FileSysBase::kToolDirectory, tool);

    // A new archive: no file yet, filled through the queue.
    QVArchive* writer = Activate("rt.qvarch");
    // Set before the commit, which writes the file in this form. The cipher and the data mode are
    // checked below in the words at 4 and 12.
    writer->mDataMode = mode;
    writer->mbEncrypted = encrypted;
    writer->mChunkSize = kib;
    // The queue is given bare pointers, so the sources are owned here and outlive the commit. Each
    // lies in its own allocation and stays in place when the vector grows.
    std::vector<std::unique_ptr<FileMemory>> sources;
    for (const auto& [name, bytes] : SpanningFiles()) {
        sources.push_back(std::make_unique<FileMemory>());
        sources.back()->Write(bytes.data(), int(bytes.size()));
        sources.back()->SetName(name.c_str());
        ASSERT_TRUE(writer->QueueFileInterface(sources.back().get(), false));
    }
    writer->CommitQueuedFiles(nullptr);
    EXPECT_TRUE(Logged("Added: \"c.chore\" to archive."));

    const Bytes file = mFs.ReadFile("rt.qvarch");
    // Twenty bytes are the five words up to and including the chunk count, enough for the words
    // read next.
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(test::ReadWordAt(file, 0), 8u);
    EXPECT_EQ(test::ReadWordAt(file, 4), encrypted ? 1u : 0u);
    EXPECT_EQ(test::ReadWordAt(file, 12), uint32_t(mode));

    // Read by a fresh archive and by the writer itself after its save.
    QVArchive* reader = Activate("rt.qvarch");
    EXPECT_EQ(reader->mEntries.size(), SpanningFiles().size());
    // Asking the writer as well shows that its own entries and positions fit the file it has just
    // written, without a new activation.
    for (QVArchive* a : {reader, writer}) {
        for (const auto& [name, bytes] : SpanningFiles()) {
            EXPECT_EQ(ReadEntry(a, name), bytes) << name;
            // Pieces of 333 bytes start at shifting places within a 1 KiB chunk, so many of them
            // need the end of one chunk and the start of the next.
            EXPECT_EQ(ReadEntry(a, name, 333), bytes) << name << " in odd pieces";
        }
    }

    // A read across the end of the entry stops at the end.
    FileInterface* f = reader->OpenFile("c.chore", FileInterface::kModeRead);
    ASSERT_TRUE(f);
    const Bytes c = SpanningFiles()[2].second;
    // Stands at 69990 of 70000, so the 100 bytes asked for are cut to the last 10 and the position
    // ends at 70000, not at 70090.
    f->Seek(int(c.size()) - 10, FileInterface::kSeekStart);
    Bytes tail(100);
    EXPECT_EQ(f->Read(tail.data(), 100), 10);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 10, c.end() - 10));
    EXPECT_EQ(f->GetPosition(), int(c.size()));
    mFs.mpFileSys->CloseFile(f);
}

// Two data modes, with and without cipher, and two chunk sizes: eight runs.
INSTANTIATE_TEST_SUITE_P(ModesCiphersChunks, ArchiveRoundTrip,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Bool(), ::testing::Values(1, 64)));

// ---------------------------------------------------------------------------------------------
// Hand-built preambles of every version

TEST_F(ArchiveReadTest, EveryVersionOfThePreambleReads)
{
    struct Case {
        uint32_t version;
        uint32_t mode;
        bool encrypted;
    };
    // Versions 1 and 2 appear with data mode 1 only, since the data mode is read from version 3
    // on. Version 9 is expected to read like the others.
    const Case cases[] = {{1, 1, false}, {2, 1, true},  {3, 2, false}, {4, 2, true}, {5, 2, true},
                          {6, 2, false}, {6, 2, true},  {7, 2, true},  {7, 1, false}, {8, 2, true},
                          {9, 2, false}};
    int n = 0;
    for (const Case& c : cases) {
        test::ArchiveSpec spec;
        spec.version = c.version;
        spec.dataMode = c.mode;
        spec.encrypted = c.encrypted;
        spec.chunkKiB = 1;
        spec.files = SpanningFiles();
        // Not zero, so that a value read from the file can be told from the 0 expected of versions
        // that do not store it.
        spec.reservedB = 77;
        // Each case gets a file of its own, because the archives of earlier cases stay open until
        // the test ends.
        const std::string file = "v" + std::to_string(n++) + ".qvarch";
        QVArchive* a = Mount(file, test::BuildArchiveBytes(spec));
        SCOPED_TRACE("version " + std::to_string(c.version) + " mode " + std::to_string(c.mode));
        // A field that a version does not store takes a fixed value: data mode 1 before version 3,
        // chunk size 64 before version 7, the reserved word 0 before version 4. A version 5
        // archive is thus cut into chunks of 64 KiB although the spec asks for 1.
        EXPECT_EQ(a->mDataMode, c.version >= 3 ? int(c.mode) : 1);
        EXPECT_EQ(a->mChunkSize, c.version >= 7 ? 1 : 64);
        EXPECT_EQ(a->mReservedB, c.version >= 4 ? 77 : 0);
        for (const auto& [name, bytes] : SpanningFiles())
            EXPECT_EQ(ReadEntry(a, name), bytes) << name;
    }
}

TEST_F(ArchiveReadTest, HeaderQuestionsAndTheCodeTableComeFromThePreamble)
{
    test::ArchiveSpec spec;
    spec.version = 8;
    spec.debugStringsOmitted = true;
    spec.codeTree = true;
    spec.codeTable = {{0x1111222233334444ull, 5}, {0x55, 3}, {0x66, 1}};
    spec.files = {{"x.prop", test::MakeBytes(64, 9, true)}};
    QVArchive* a = Mount("q.qvarch", test::BuildArchiveBytes(spec));
    FileInterface* f = a->OpenFile("x.prop", FileInterface::kModeRead);
    ASSERT_TRUE(f);
    // Only the debug strings were marked as omitted, so the two answers must differ; a reader that
    // mixed up the two words would fail here.
    EXPECT_FALSE(f->HasDebugStrings());
    EXPECT_TRUE(f->HasMemberBlocks());
    ASSERT_TRUE(f->GetSymbolCodeTree());
    // One leaf for each of the three pairs in the spec's code table.
    EXPECT_EQ(f->GetSymbolCodeTree()->GetLeaves().GetCount(), 3);
    EXPECT_TRUE(f->IsArchiveMember());
    EXPECT_TRUE(f->IsReadable());
    EXPECT_FALSE(f->IsWriteable());
    mFs.mpFileSys->CloseFile(f);

    // Version 5 with the two omission words cut off: both read as omitted (and the header size
    // is missing as well, so the archive is refused).
    test::ArchiveSpec v5;
    v5.version = 5;
    Bytes bytes = test::BuildArchiveBytes(v5);
    // Eight words remain: version, cipher, format, data mode, a chunk count of 0, data size and
    // the two reserved words. The cut falls just before the omission words.
    bytes.resize(4 * 8);
    QVArchive* cut = Mount("cut.qvarch", bytes);
    EXPECT_TRUE(cut->mEntries.empty());
    EXPECT_TRUE(Logged("ends before its header size"));
}

TEST_F(ArchiveReadTest, OldestFormIsRefusedWithALogLine)
{
    // The second value is -16 when taken as a signed number. Both must count as the oldest form
    // and not as some very high version.
    for (uint32_t first : {0u, 0xFFFFFFF0u}) {
        Bytes bytes(64, 0);
        test::WriteWordAt(bytes, 0, first);
        QVArchive* a = Mount("old.qvarch", bytes);
        EXPECT_TRUE(a->mEntries.empty());
        // The expected line is built from GetName, since the log shows the archive's full engine
        // path and not the short name given to Mount.
        EXPECT_EQ(LastLine(), "QVArchive::Activate: \"" + std::string(a->GetName().c_str()) +
                                  "\" has the oldest archive form, which is not supported");
    }
}

TEST_F(ArchiveReadTest, MissingArchiveFileIsMountedEmpty)
{
    QVArchive* a = Activate("absent.qvarch");
    EXPECT_EQ(LastLine(), "Failed to open archive: \"" + std::string(a->GetName().c_str()) + "\".");
    // An archive without a file is an empty directory: questions about names simply find nothing.
    EXPECT_FALSE(a->OpenFile("x", FileInterface::kModeRead));
    EXPECT_FALSE(a->FindFile("x"));
}

// ---------------------------------------------------------------------------------------------
// Chunks

TEST_F(ArchiveReadTest, ChunkStoredAtItsPlainLengthIsRawEvenWhenItWouldInflate)
{
    // The first chunk's plain bytes are themselves a zlib stream, padded to the chunk size.
    const Bytes inner = test::MakeBytes(4000, 3, true);
    // compressBound gives the room needed at worst; compress2 then sets the length really used,
    // and the buffer is cut to that.
    uLongf packedLength = compressBound(uLong(inner.size()));
    Bytes chunk(packedLength);
    compress2(chunk.data(), &packedLength, inner.data(), uLong(inner.size()), 9);
    chunk.resize(packedLength);
    // A longer stream would be cut off by the resize that follows and could no longer inflate.
    ASSERT_LT(chunk.size(), 1024u);
    chunk.resize(1024, 0);
    test::ArchiveSpec spec;
    spec.dataMode = 2;
    spec.chunkKiB = 1;
    spec.rawChunks = true;
    spec.encrypted = true;
    spec.files = {{"raw.bin", chunk}, {"tail.bin", test::MakeBytes(100, 1, true)}};
    test::ArchiveLayout layout;
    QVArchive* a = Mount("raw.qvarch", test::BuildArchiveBytes(spec, &layout));
    // 1124 data bytes make a full chunk and one of 100 bytes, each stored at its plain length.
    // That equal length is what marks a chunk as raw, whatever its bytes look like.
    EXPECT_EQ(layout.chunkSizes, (std::vector<uint32_t>{1024, 100}));
    // A reader that tried to inflate first would succeed here and give back the 4000 inner bytes
    // in place of the stream itself.
    EXPECT_EQ(ReadEntry(a, "raw.bin"), chunk);
    EXPECT_EQ(ReadEntry(a, "tail.bin"), spec.files[1].second);
}

TEST_F(ArchiveReadTest, OutsideWriterChunkLongerThanItsPlainBytesReads)
{
    // Another writer packs every chunk whose stream fits in the chunk size: the incompressible
    // short last chunk becomes a stream longer than the bytes it holds.
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "enciphered" : "plain");
        test::ArchiveSpec spec;
        spec.dataMode = 2;
        spec.chunkKiB = 1;
        spec.encrypted = encrypted;
        spec.packWhenItFits = true;
        // 1500 + 2100 = 3600 bytes make three full chunks and a last one of 3600 - 3072 = 528. The
        // noise starts at 1500, so the third and the last chunk consist of noise alone.
        spec.files = {{"text.txt", test::MakeBytes(1500, 4, true)}, {"noise.bin", test::MakeBytes(2100, 9, false)}};
        test::ArchiveLayout layout;
        QVArchive* a = Mount(encrypted ? "outside_e.qvarch" : "outside.qvarch", test::BuildArchiveBytes(spec, &layout));
        ASSERT_EQ(layout.chunkSizes.size(), 4u);
        EXPECT_EQ(layout.chunkSizes[2], 1024u) << "a full incompressible chunk does not fit: raw";
        // So a stored size above the plain length is valid as long as it is no larger than the
        // chunk size. Only equality with the plain length means raw.
        EXPECT_GT(layout.chunkSizes[3], 3600u - 3072u) << "the last chunk is a stream longer than its plain bytes";
        EXPECT_LE(layout.chunkSizes[3], 1024u);
        ASSERT_EQ(a->mEntries.size(), 2u);
        EXPECT_EQ(ReadEntry(a, "text.txt", 333), spec.files[0].second);
        EXPECT_EQ(ReadEntry(a, "noise.bin", 333), spec.files[1].second);
    }
}

TEST_F(ArchiveReadTest, ReadAcrossChunksAndSeekOrigins)
{
    test::ArchiveSpec spec;
    spec.dataMode = 2;
    spec.chunkKiB = 1;
    spec.files = {{"long.bin", test::MakeBytes(5000, 7, true)}};
    QVArchive* a = Mount("chunks.qvarch", test::BuildArchiveBytes(spec));
    const Bytes& plain = spec.files[0].second;

    // Straight through the archive: 2000 bytes from plain offset 900 span three chunks.
    EXPECT_EQ(a->Seek(a->mDataStart + 900, FileInterface::kSeekStart), a->mDataStart + 900);
    Bytes out(2000);
    // The read takes 124 bytes from the first chunk, all 1024 of the second and 852 of the third:
    // 124 + 1024 + 852 = 2000.
    EXPECT_EQ(a->Read(out.data(), 2000), 2000);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + 900));
    const int position = a->mDataStart + 2900;
    // The archive itself moves only for a position from the start. With the other origins it
    // answers the position where it already stands, here 2900 bytes into the data.
    EXPECT_EQ(a->Seek(100, FileInterface::kSeekCurrent), position);
    EXPECT_EQ(a->Seek(0, FileInterface::kSeekEnd), position);
    // Past the end of the data area nothing is read.
    a->Seek(a->mDataStart + 4990, FileInterface::kSeekStart);
    // From 4990 only 10 of the 5000 bytes are left; the next read starts at the end and gives 0.
    EXPECT_EQ(a->Read(out.data(), 100), 10);
    EXPECT_EQ(a->Read(out.data(), 100), 0);
    // Eight bytes before the data area lies the header. It must not be handed out as data, nor the
    // offset of -8 taken for a large one.
    a->Seek(a->mDataStart - 8, FileInterface::kSeekStart);
    EXPECT_EQ(a->Read(out.data(), 100), 0);
}

TEST_F(ArchiveReadTest, ChunkThatNeverInflatesFailsAfterBoundedAttempts)
{
    test::ArchiveSpec spec;
    spec.dataMode = 2;
    spec.chunkKiB = 1;
    spec.files = {{"a.txt", test::MakeBytes(3000, 7, true)}};
    test::ArchiveLayout layout;
    Bytes bytes = test::BuildArchiveBytes(spec, &layout);
    // The chunk has to be stored packed: in a raw chunk the flipped byte would just read back as
    // another value and nothing would fail.
    ASSERT_LT(layout.chunkSizes[1], 1024u);
    // The first two bytes of a zlib stream are its own header, so + 2 is the first byte of the
    // packed data.
    bytes[layout.chunkStarts[1] + 2] ^= 0xFF; // inside the second chunk's deflate data
    QVArchive* a = Mount("bad.qvarch", bytes);

    FileInterface* f = a->OpenFile("a.txt", FileInterface::kModeRead);
    ASSERT_TRUE(f);
    Bytes out(3000);
    // The first chunk is delivered and the count stops there, so the caller sees a short read and
    // not 3000 bytes with a damaged middle.
    EXPECT_EQ(f->Read(out.data(), 3000), 1024) << "the bytes before the bad chunk";
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1024, spec.files[0].second.begin()));
    EXPECT_TRUE(Logged("QVArchive::ReadChunk: chunk 1 of"));
    EXPECT_TRUE(Logged("could not be read after 3 attempts"));
    mFs.mpFileSys->CloseFile(f);
}

// ---------------------------------------------------------------------------------------------
// Lookup

TEST_F(ArchiveReadTest, DuplicateNamesOpenTheEntryNearestTheFilePosition)
{
    test::ArchiveSpec spec;
    const Bytes first(100, 'A'), second(100, 'B');
    // The data areas lie end to end: the first copy at 0, "other.txt" at 100 and the second copy
    // at 400. The distances below are counted from these offsets.
    spec.files = {{"dup.txt", first}, {"other.txt", test::MakeBytes(300, 1, true)}, {"dup.txt", second}};
    QVArchive* a = Mount("dup.qvarch", test::BuildArchiveBytes(spec));
    ASSERT_EQ(a->mEntries.count("dup.txt"), 2u);

    // Right after activation the file stands at the data start: offset 0 is nearest.
    EXPECT_EQ(ReadEntry(a, "dup.txt"), first);

    // Reading "other.txt" whole leaves the file at offset 400: the second copy lies there.
    ReadEntry(a, "other.txt");
    // The file now stands at 400, which is 0 from the second copy and 400 from the first.
    EXPECT_EQ(ReadEntry(a, "dup.txt"), second);

    // At offset 200 both lie 200 away: the first in map order wins.
    FileInterface* other = a->OpenFile("other.txt", FileInterface::kModeRead);
    Bytes some(100);
    // "other.txt" starts at 100, so reading 100 bytes of it brings the file to 200, halfway
    // between the copies at 0 and 400.
    ASSERT_EQ(other->Read(some.data(), 100), 100);
    mFs.mpFileSys->CloseFile(other);
    EXPECT_EQ(ReadEntry(a, "dup.txt"), first);
}

TEST_F(ArchiveReadTest, LookupIsLowerCaseAndSearchListsNamesInOrder)
{
    test::ArchiveSpec spec;
    spec.files = {{"lower.txt", {1}}, {"Mixed.Txt", {2}}, {"z.scene", {3}}, {"a.scene", {4}}};
    spec.folders = {"Scenes\\Intro"};
    QVArchive* a = Mount("case.qvarch", test::BuildArchiveBytes(spec));

    EXPECT_EQ(ReadEntry(a, "LOWER.TXT"), Bytes{1});
    EXPECT_TRUE(ReadEntry(a, "Mixed.Txt").empty()) << "stored upper case is never opened";
    // The asked name is made lower case and the stored one is not, so no spelling finds
    // "Mixed.Txt", while "Z.SCENE" finds "z.scene".
    EXPECT_FALSE(a->FindFile("mixed.txt"));
    EXPECT_EQ(a->FindFile("Z.SCENE").Get(), a);

    Set<String> names;
    a->GetResourceNames(&names, "*.txt");
    // The resource names keep the case in which they are stored, unlike the names of the search
    // below.
    EXPECT_EQ(names, (Set<String>{"Mixed.Txt", "lower.txt"}));

    std::vector<std::string> found;
    for (String n = a->FindFirstFile("*.TXT"); !n.empty(); n = a->FindNextFile("*.TXT"))
        found.push_back(n.c_str());
    // The names come in the order of the stored ones, where "M" sorts before "l", and are made
    // lower case only when handed out. Sorted after that step, "lower.txt" would come first.
    EXPECT_EQ(found, (std::vector<std::string>{"mixed.txt", "lower.txt"}));

    String resolved = "*.SCENE";
    // The pattern is replaced by the first match in name order, so "a.scene" wins although
    // "z.scene" was stored before it.
    EXPECT_TRUE(a->ResolveFileName(resolved));
    EXPECT_EQ(resolved, "a.scene");

    // Directory answers: its own path with a backslash, and its folders below the game data.
    EXPECT_EQ(a->GetPath(), a->GetName() + "\\");
    EXPECT_EQ(a->FindDirectory(a->GetName() + "\\").Get(), a);
    EXPECT_EQ(a->FindDirectory(mFs.EnginePath() + "SCENES\\intro").Get(), a);
    // Only a folder listed in full is found; the leading part of "Scenes\Intro" is not a folder of
    // its own here.
    EXPECT_FALSE(a->FindDirectory(mFs.EnginePath() + "scenes"));

    // A disabled archive keeps its entries but answers as if it had none. The calls below repeat
    // names that were found a moment ago.
    a->SetDisabled(true, false, "");
    EXPECT_FALSE(a->OpenFile("lower.txt", FileInterface::kModeRead));
    EXPECT_FALSE(a->FindFile("lower.txt"));
    EXPECT_TRUE(a->FindFirstFile("*").empty());
    EXPECT_FALSE(a->OpenFile("lower.txt", FileInterface::kModeWrite));
}

TEST_F(ArchiveReadTest, AccessLogRecordsEveryNameOpenedAsAsked)
{
    DirectoryWin32* user = mFs.AddFolder("user");
    // The logs are written to the user directory, from which they are read back below.
    mFs.mpFileSys->SetDirectory(FileSysBase::kUserDirectory, user);
    test::ArchiveSpec spec;
    spec.files = {{"x.prop", {1}}};
    QVArchive* a = Mount("Logged.qvarch", test::BuildArchiveBytes(spec));
    // Each opening starts a new numbered log, logged_1.txt and then logged_2.txt, named after the
    // archive in lower case. The first log is not continued or replaced by the second.
    for (int round = 1; round <= 2; ++round) {
        a->OpenAccessLog();
        ReadEntry(a, "X.PROP");
        ReadEntry(a, "missing.prop");
        ReadEntry(a, "x.prop");
        a->CloseAccessLog();
        const Bytes log = mFs.ReadFile("user/logged_" + std::to_string(round) + ".txt");
        // The names appear in the spelling that was asked for, and "missing.prop" is absent
        // because only names that opened are recorded.
        EXPECT_EQ(std::string(log.begin(), log.end()), "X.PROP\nx.prop\n");
    }
    ReadEntry(a, "x.prop"); // no log open: nothing is recorded
}

// ---------------------------------------------------------------------------------------------
// Files inside archives

TEST_F(ArchiveReadTest, ArchiveFilesSeekWithoutClampingAndClonesKeepTheirPositions)
{
    for (int mode : {1, 2}) {
        test::ArchiveSpec spec;
        spec.dataMode = uint32_t(mode);
        spec.chunkKiB = 1;
        // "pad.bin" puts "f.bin" at 1000, so positions in the file differ from those in the
        // archive, and its first 50 bytes already cross the chunk boundary at 1024.
        spec.files = {{"pad.bin", test::MakeBytes(1000, 1, false)}, {"f.bin", test::MakeBytes(3000, 2, true)}};
        QVArchive* a = Mount("seek" + std::to_string(mode) + ".qvarch", test::BuildArchiveBytes(spec));
        const Bytes& data = spec.files[1].second;
        const int size = int(data.size());

        FileInterface* f = a->OpenFile("f.bin", FileInterface::kModeRead);
        ASSERT_TRUE(f);
        Bytes out(200);
        ASSERT_EQ(f->Read(out.data(), 50), 50);
        FileInterface* clone = f->Clone();
        ASSERT_TRUE(clone);
        // A clone starts where the original stands. From then on each has its own position,
        // although both read through the same archive.
        EXPECT_EQ(clone->GetPosition(), 50);
        ASSERT_EQ(clone->Read(out.data(), 100), 100);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, data.begin() + 50));
        EXPECT_EQ(f->GetPosition(), 50) << "reading the clone leaves the original";
        ASSERT_EQ(f->Read(out.data(), 10), 10);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, data.begin() + 50));

        EXPECT_EQ(f->Seek(0, FileInterface::kSeekEnd), size);
        EXPECT_EQ(f->Read(out.data(), 10), 0);
        // An offset from the end is subtracted: 3000 - (-4) = 3004. The position is kept as it is
        // and not pulled back to the end; it is the read that checks the range.
        EXPECT_EQ(f->Seek(-4, FileInterface::kSeekEnd), size + 4);
        EXPECT_EQ(f->Read(out.data(), 10), 0) << "a seek past the end reads nothing";
        EXPECT_EQ(f->GetPosition(), size + 4);
        // Added to the start of "f.bin" this would be 980, within "pad.bin". A read that did not
        // check for a negative position would deliver the neighbour's bytes.
        EXPECT_EQ(f->Seek(-20, FileInterface::kSeekStart), -20);
        EXPECT_EQ(f->Read(out.data(), 10), 0) << "nor does a seek before the start";
        EXPECT_EQ(f->Seek(size - 10, FileInterface::kSeekStart), size - 10);
        // From 2990 ten bytes are left, so the file is fully usable again after the two positions
        // outside it.
        EXPECT_EQ(f->Read(out.data(), 100), 10);
        EXPECT_EQ(f->GetPosition(), size);
        EXPECT_EQ(f->Seek(5, 7), size) << "an unknown origin leaves the position";
        EXPECT_EQ(f->Write(out.data(), 10), 0);
        mFs.mpFileSys->CloseFile(clone);
        mFs.mpFileSys->CloseFile(f);
    }
}

// ---------------------------------------------------------------------------------------------
// Global archives, parents and the scan

class GlobalArchiveTest : public ArchiveReadTest {
protected:
    void SetUp() override
    {
        std::system(("mkdir -p '" + mFs.HostPath("pack/global") + "'").c_str());
        // The part after "global" is the suffix by which archives find their parent: "atag.qvarch"
        // and "batag.qvarch".
        for (const char* name : {"globalatag.qvarch", "globalbatag.qvarch"}) {
            test::ArchiveSpec spec;
            spec.dataMode = 2;
            spec.encrypted = true;
            spec.debugStringsOmitted = true;
            // The first nine letters of the archive's name serve as content, so the two copies of
            // "shared.scene" differ. The second entry bears the archive's full name and exists in
            // that archive alone.
            spec.files = {{"shared.scene", Bytes(name, name + 9)}, {std::string(name) + ".scene", {9}}};
            mFs.WriteFile(std::string("pack/global/") + name, test::BuildArchiveBytes(spec));
        }
        DirectoryWin32* d = QVArchive::InitGlobalArchives(mFs.EnginePath("pack") + "\\");
        ASSERT_TRUE(d);
        mGlobalDirectories.push_back(d);
    }
};

TEST_F(GlobalArchiveTest, ArchivesTakeTheFirstGlobalWhoseSuffixTheirNameHolds)
{
    EXPECT_TRUE(Logged("InitGlobalArchives: path is "));
    EXPECT_TRUE(Logged("Found global archive: globalatag.qvarch"));
    EXPECT_TRUE(Logged("Found global archives...adding global directory"));

    std::vector<QVArchive*> globals;
    // The list runs in the order of creation, so globals[0] is the archive that later ones are
    // matched against first.
    for (QVArchive* a = QVArchive::GetList().GetHead(); a; a = LinkedList<QVArchive, 0>::Next(a))
        if (a->mbGlobal)
            globals.push_back(a);
    ASSERT_EQ(globals.size(), 2u);
    EXPECT_EQ(globals[0]->GetName().FileName(), "globalatag.qvarch");
    EXPECT_EQ(globals[0]->mpParent, nullptr);
    EXPECT_EQ(globals[1]->mpParent, globals[0]) << "\"globalbatag\" holds the suffix \"atag.qvarch\"";

    test::ArchiveSpec spec;
    spec.files = {{"own.scene", {1}}, {"shared.scene", {2}}, {"own.prop", {3}}};
    QVArchive* a = Mount("databatag.qvarch", test::BuildArchiveBytes(spec));
    EXPECT_TRUE(Logged("Checking global archive with suffix atag.qvarch..."));
    EXPECT_TRUE(Logged("Match! Setting as parent..."));
    EXPECT_EQ(a->mpParent, globals[0]) << "both suffixes match; the one created first wins";


    // Names the archive lacks come from the parent, with the parent's header answers.
    EXPECT_EQ(a->FindFile("GLOBALATAG.QVARCH.SCENE").Get(), a);
    FileInterface* f = a->OpenFile("globalatag.qvarch.scene", FileInterface::kModeRead);
    ASSERT_TRUE(f);
    // The answer comes from the parent, whose preamble marks the debug strings as omitted; the
    // spec of the asked archive does not.
    EXPECT_FALSE(f->HasDebugStrings());
    Bytes one(1);
    EXPECT_EQ(f->Read(one.data(), 1), 1);
    EXPECT_EQ(one[0], 9);
    mFs.mpFileSys->CloseFile(f);
    EXPECT_EQ(ReadEntry(a, "shared.scene"), Bytes{2}) << "the archive's own entry first";
    EXPECT_EQ(a->FindDirectory(globals[0]->GetPath()).Get(), globals[0]);

    std::vector<std::string> found;
    for (String n = a->FindFirstFile("*.scene"); !n.empty(); n = a->FindNextFile("*.scene"))
        found.push_back(n.c_str());
    // The archive's own matches come first and the parent's follow, each in name order. A name
    // held by both is listed twice.
    EXPECT_EQ(found, (std::vector<std::string>{"own.scene", "shared.scene", "globalatag.qvarch.scene", "shared.scene"}));

    // A global archive activated again never takes itself as parent, though its name holds
    // its own suffix, nor an archive whose parent it is.
    QVArchive* x = Mount("xxxxxxatag.qvarch", test::BuildArchiveBytes(spec));
    // "xxxxxx" is as long as "global", so what follows it serves as the suffix once x is marked as
    // global.
    ASSERT_EQ(x->mpParent, globals[0]);
    x->mbGlobal = true; // its suffix "atag.qvarch" fits "globalatag" too
    globals[0]->Activate(globals[0]->GetName());
    // Of the candidates, "batag.qvarch" does not occur in "globalatag.qvarch", and x already has
    // this archive as its parent. Taking x would close a ring of parents.
    EXPECT_EQ(globals[0]->mpParent, nullptr);
    EXPECT_EQ(globals[1]->mpParent, globals[0]);

    // An archive without a matching suffix has no parent.
    QVArchive* lone = Mount("lone.qvarch", test::BuildArchiveBytes(spec));
    EXPECT_EQ(lone->mpParent, nullptr);
    EXPECT_FALSE(lone->OpenFile("globalatag.qvarch.scene", FileInterface::kModeRead));

    // Shutdown forgets the parents and deletes the globals (x among them).
    for (auto& p : mArchives)
        if (p.get() == x)
            p.release();
    // ReleaseAll deletes the archives marked as global, and x is one of them. The loop above gave
    // up its ownership, because otherwise x would be deleted a second time with mArchives.
    QVArchive::ReleaseAll();
    EXPECT_EQ(a->mpParent, nullptr);
    // What remains are the two archives that are not global, a and lone, which mArchives still
    // owns.
    EXPECT_EQ(QVArchive::GetList().GetCount(), 2);
}

TEST_F(GlobalArchiveTest, FilesOfAnArchiveThatGoesAreDetached)
{
    std::vector<QVArchive*> globals;
    for (QVArchive* g = QVArchive::GetList().GetHead(); g; g = LinkedList<QVArchive, 0>::Next(g))
        if (g->mbGlobal)
            globals.push_back(g);
    test::ArchiveSpec spec;
    spec.dataMode = 2;
    spec.chunkKiB = 1;
    spec.files = {{"own.scene", test::MakeBytes(3000, 8, true)}};
    QVArchive* a = Mount("databatag.qvarch", test::BuildArchiveBytes(spec));
    ASSERT_EQ(a->mpParent, globals[0]);
    FileInterface* own = a->OpenFile("own.scene", FileInterface::kModeRead);
    ASSERT_TRUE(own);
    FileInterface* clone = own->Clone();
    ASSERT_TRUE(clone);
    // The parent's entry, handed out by the archive that was asked, as the file system does.
    FileInterface* inherited = a->OpenFile("globalatag.qvarch.scene", FileInterface::kModeRead);
    ASSERT_TRUE(inherited);
    // The file now names the asked archive as its directory, though its bytes lie in the parent.
    // This makes the destruction of the asked archive matter to it.
    inherited->SetDirectory(a);
    Bytes out(100);
    // Shows that the file worked, so the 0 below can only come from the loss of its archive, even
    // though the next bytes belong to a chunk already read.
    EXPECT_EQ(own->Read(out.data(), 100), 100);

    // The archive goes: its files read nothing and close as ordinary files.
    mArchives.clear();
    EXPECT_EQ(own->Read(out.data(), 100), 0);
    EXPECT_EQ(own->GetSize(), 0);
    EXPECT_EQ(own->GetDirectory().Get(), nullptr);
    // A detached file has nothing to read from, so it cannot be cloned, and a seek answers 0
    // whatever position is asked for.
    EXPECT_EQ(clone->Clone(), nullptr);
    EXPECT_EQ(clone->Seek(10, FileInterface::kSeekStart), 0);
    EXPECT_TRUE(FileSysBase::CloseFile(own));
    EXPECT_TRUE(FileSysBase::CloseFile(clone));
    // The parent's entry stays readable and now closes through the parent.
    EXPECT_EQ(inherited->GetDirectory().Get(), globals[0]);
    EXPECT_EQ(inherited->Read(out.data(), 1), 1);
    EXPECT_EQ(out[0], 9);

    // The parent goes too.
    QVArchive::ReleaseAll();
    EXPECT_EQ(inherited->Read(out.data(), 1), 0);
    EXPECT_EQ(inherited->GetDirectory().Get(), nullptr);
    // A file without a directory can still be closed, and has to be, since no archive is left to
    // do it.
    EXPECT_TRUE(FileSysBase::CloseFile(inherited));
}

TEST_F(ArchiveReadTest, ArchivesOfOneNameInTwoFoldersReadTheirOwnAndGoInAnyOrder)
{
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "the first folder goes first" : "the second folder goes first");
        // Both rounds share one temporary file system, so the tag keeps the folders of the second
        // round apart from those of the first.
        const std::string tag = firstGoesFirst ? "_a" : "_b";
        const std::string names[2] = {"one" + tag, "two" + tag};
        DirectoryWin32* folders[2];
        Bytes texts[2];
        for (int i = 0; i < 2; ++i) {
            folders[i] = mFs.AddFolder(names[i]);
            test::ArchiveSpec spec;
            spec.dataMode = 2;
            spec.chunkKiB = 1;
            spec.encrypted = true;
            // Different seeds give the two entries of one name different bytes, so a read from the
            // wrong archive shows.
            texts[i] = test::MakeBytes(3000, 20 + uint32_t(i), true);
            spec.files = {{"both.scene", texts[i]}, {"only_" + names[i] + ".scene", {uint8_t(i)}}};
            mFs.WriteFile(names[i] + "/same.qvarch", test::BuildArchiveBytes(spec));
            folders[i]->MountArchives();
        }
        FileInterface* open[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(folders[i]->GetChildren().size(), 1u);
            auto* archive = dynamic_cast<QVArchive*>(folders[i]->GetChildren().front());
            ASSERT_TRUE(archive);
            EXPECT_EQ(ReadEntry(archive, "both.scene"), texts[i]);
            EXPECT_EQ(ReadEntry(archive, "only_" + names[i] + ".scene"), Bytes{uint8_t(i)});
            // Left open on purpose: the file has to outlive its archive, which goes with its
            // folder below.
            open[i] = archive->OpenFile("both.scene", FileInterface::kModeRead);
            ASSERT_TRUE(open[i]);
        }
        // The folders go, with a file of each archive still open.
        for (int k = 0; k < 2; ++k) {
            // Removes 0 then 1 in one round, 1 then 0 in the other, so neither order may leave the
            // remaining archive tied to the one that went.
            DirectoryWin32* going = folders[firstGoesFirst ? k : 1 - k];
            for (auto& folder : mFs.mFolders)
                if (folder.get() == going)
                    folder.reset();
        }
        // Both archives are gone by now, whichever went first, and their files must read nothing
        // and still close.
        for (FileInterface* f : open) {
            EXPECT_EQ(f->Read(texts[0].data(), 10), 0);
            EXPECT_TRUE(FileSysBase::CloseFile(f));
        }
    }
}

TEST_F(ArchiveReadTest, NoGlobalArchivesLeavesNoDirectory)
{
    // The folder exists but is empty, so this is the case of no archives and not that of a missing
    // path.
    std::system(("mkdir -p '" + mFs.HostPath("pack/global") + "'").c_str());
    EXPECT_EQ(QVArchive::InitGlobalArchives(mFs.EnginePath("pack") + "\\"), nullptr);
    EXPECT_TRUE(Logged("No global archives found"));
    // The search list still has its one entry: a directory without archives is not added.
    EXPECT_EQ(mFs.mpFileSys->GetSearchList().GetCount(), 1);
}

TEST_F(ArchiveReadTest, TheScanMountsRealArchivesThatTheFileSystemReads)
{
    test::ArchiveSpec spec;
    spec.dataMode = 2;
    spec.encrypted = true;
    spec.files = {{"intro.scene", test::MakeBytes(3000, 4, true)}};
    mFs.WriteFile("zz.qvarch", test::BuildArchiveBytes(spec));
    mFs.mpGameData->MountArchives();
    ASSERT_EQ(mFs.mpGameData->GetChildren().size(), 1u);
    // A second scan must recognise the archive it has already mounted. Otherwise each scan would
    // add another child for the same file.
    mFs.mpGameData->MountArchives();
    EXPECT_EQ(mFs.mpGameData->GetChildren().size(), 1u) << "mounted once";

    FileSysBase& fs = *mFs.mpFileSys;
    // Asked of archives only, so the answer must come from the archive that the scan mounted.
    FileInterface* f = fs.OpenFile("intro.scene", FileInterface::kModeRead, FileSysBase::kSourceArchiveOnly);
    ASSERT_TRUE(f);
    // Opening through the file system makes the archive's path the working directory, in lower
    // case and with a closing backslash.
    EXPECT_EQ(fs.GetWorkingDirectoryPath(), mFs.EnginePath("zz.qvarch").LowerCaseCopy() + "\\");
    Bytes out(3000);
    EXPECT_EQ(f->Read(out.data(), 3000), 3000);
    EXPECT_EQ(out, spec.files[0].second);
    EXPECT_TRUE(fs.CloseFile(f));
}

// ---------------------------------------------------------------------------------------------
// Threads: every archive loads its chunks into buffers of its own

TEST_F(ArchiveReadTest, ChunkLoadsOfTwoArchivesOnTwoThreadsDoNotMix)
{
    std::vector<QVArchive*> archives;
    for (int i = 0; i < 2; ++i) {
        test::ArchiveSpec spec;
        spec.dataMode = 2;
        spec.encrypted = true;
        spec.chunkKiB = 1;
        // Each entry spans 40 chunks of 1 KiB. One packs well and the other does not, so packed
        // and raw chunks are loaded at the same time.
        spec.files = {{"s.bin", test::MakeBytes(40000, 10 + uint32_t(i), i == 0)}};
        archives.push_back(Mount("t" + std::to_string(i) + ".qvarch", test::BuildArchiveBytes(spec)));
    }
    // Has to repeat the seeds 10 and 11 and the flags given above; the threads compare with these
    // copies.
    const Bytes expect[2] = {test::MakeBytes(40000, 10, true), test::MakeBytes(40000, 11, false)};
    std::vector<FileInterface*> files;
    for (QVArchive* a : archives)
        files.push_back(a->OpenFile("s.bin", FileInterface::kModeRead));
    // The clone makes two threads read one archive at once, each at its own position, so loads
    // within one archive are tested as well as loads in two.
    files.push_back(files[0]->Clone()); // a second reader of the first archive

    // Each thread writes only its own element, so the results need no lock. They are checked after
    // the joins, on the main thread.
    bool same[3] = {true, true, true};
    auto reader = [&](int i) {
        Bytes out(expect[0].size());
        for (int round = 0; round < 20; ++round) {
            files[size_t(i)]->Seek(0, FileInterface::kSeekStart);
            // A short read shows in the comparison below.
            for (size_t at = 0; at < out.size(); at += 700)
                (void)files[size_t(i)]->Read(out.data() + at, int(std::min<size_t>(700, out.size() - at)));
            // Reader 1 has the second archive; readers 0 and 2 share the first. Once a round has
            // failed the result stays false.
            same[i] = same[i] && out == expect[i == 1 ? 1 : 0];
        }
    };
    std::thread t0(reader, 0), t1(reader, 1), t2(reader, 2);
    // All threads must have ended before the files they read are closed.
    t0.join();
    t1.join();
    t2.join();
    EXPECT_TRUE(same[0] && same[1] && same[2]);
    for (FileInterface* f : files)
        mFs.mpFileSys->CloseFile(f);
}

} // namespace
