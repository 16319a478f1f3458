/*
 * Feeds QVArchive damaged archive files and checks that it refuses them or reads on within bounds.
 * A small archive is built in memory together with a layout that records where its parts lie, then
 * it is cut short, changed in one byte or patched in a chosen field. Exercise writes the result to
 * a file, activates it in a new QVArchive and runs the reader's calls over it. That archive stays
 * in the fixture, so a test can look at its entries and at the last console line afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resources/files/FileInterface.h"
#include "resources/files/QVArchive.h"
#include "support/ArchiveFixture.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::vector<std::pair<std::string, Bytes>>& Files()
{
    // The entries hold 1500 + 2100 + 40 = 3640 bytes, so chunks of 1 KiB make four chunks, the
    // last of 568 bytes. The list is static because callers keep references into it.
    static const std::vector<std::pair<std::string, Bytes>> files = {
        {"a.scene", test::MakeBytes(1500, 1, true)},
        {"b.d3dtx", test::MakeBytes(2100, 2, false)},
        {"c.prop", test::MakeBytes(40, 3, true)},
    };
    return files;
}

test::ArchiveSpec BaseSpec(uint32_t version, uint32_t mode, bool encrypted)
{
    test::ArchiveSpec spec;
    spec.version = version;
    spec.dataMode = mode;
    spec.encrypted = encrypted;
    spec.chunkKiB = 1;
    // The patches below count on this folder and on "a.scene" as the first entry. In an unpacked
    // header the folder count lies at 0, the name length at 4 and the six letters of "scenes" at
    // 8, so the entry count lies at 14 and the first entry at 18. With 4 bytes of length and 7 of
    // name, a further word follows at 29, the offset at 33 and the size at 37. Another folder or
    // first name moves them all.
    spec.folders = {"scenes"};
    spec.codeTree = version >= 8;
    spec.codeTable = {{1, 4}, {2, 2}, {3, 1}};
    spec.files = Files();
    return spec;
}

class ArchiveCorruptTest : public test::ConsoleTest {
protected:
    // The archive goes while the temporary files and the console capture of the base class still
    // stand.
    ~ArchiveCorruptTest() override { mArchive.reset(); }

    // Activates the bytes and reads every name of the original through every path a reader
    // has; nothing may crash or read outside its buffers. Answers the bytes read.
    size_t Exercise(const Bytes& bytes)
    {
        mFs.WriteFile("c.qvarch", bytes);
        mArchive = std::make_unique<QVArchive>();
        mArchive->Activate(mFs.EnginePath("c.qvarch"));
        size_t total = 0;
        for (const auto& [name, original] : Files()) {
            FileInterface* f = mArchive->OpenFile(name.c_str(), FileInterface::kModeRead);
            if (!f)
                continue;
            Bytes out(original.size() + 64);
            // Only the count matters here, so each piece overwrites the one before it.
            for (int got; (got = f->Read(out.data(), 700)) > 0;)
                total += size_t(got);
            // An offset from the end counts backwards, so -3 stands three bytes past the end. On
            // an intact archive the read that follows adds nothing to the total.
            f->Seek(-3, FileInterface::kSeekEnd);
            total += size_t(f->Read(out.data(), 10));
            mFs.mpFileSys->CloseFile(f);
        }
        for (String n = mArchive->FindFirstFile("*"); !n.empty(); n = mArchive->FindNextFile("*")) {
        }
        Set<String> names;
        mArchive->GetResourceNames(&names, "*");
        mArchive->PrefetchFile("a.scene", 0);
        return total;
    }

    test::TempFileSystem mFs;
    // Kept after Exercise returns, so that a test can ask whether the archive ended up without
    // entries. The next call replaces it.
    std::unique_ptr<QVArchive> mArchive;
};

// The total of an intact read: 1500 + 2100 + 40 = 3640.
size_t PlainTotal()
{
    size_t n = 0;
    for (const auto& [name, bytes] : Files())
        n += bytes.size();
    return n;
}

// A small file whose packed header lists `entries` entries (and `folders` folders), all with
// empty names and no data.
Bytes ManyEntries(size_t entries, size_t folders)
{
    // An entry with an empty name takes four words, 16 bytes, and an empty folder name takes one.
    // So 400000 entries make a header of about 6.4 million bytes that are nearly all alike, and
    // packing shrinks it to kilobytes.
    test::ArchiveSpec spec;
    spec.dataMode = 2;
    spec.chunkKiB = 1;
    spec.files.assign(entries, {std::string(), Bytes()});
    spec.folders.assign(folders, std::string());
    return test::BuildArchiveBytes(spec);
}

struct Form {
    uint32_t version;
    uint32_t mode;
    bool encrypted;
};
// The forms differ in what the reader can check: version 8 in both data modes, version 5 with
// chunks but without a packed header, and version 2, which stores no data size.
const Form kForms[] = {{8, 2, true}, {8, 1, false}, {5, 2, true}, {2, 1, false}};

TEST_F(ArchiveCorruptTest, EveryTruncationIsRefusedCleanly)
{
    for (const Form& form : kForms) {
        test::ArchiveLayout layout;
        const Bytes whole = test::BuildArchiveBytes(BaseSpec(form.version, form.mode, form.encrypted), &layout);
        // The control for the cuts below: an archive that was refused even when whole would
        // otherwise satisfy them too.
        EXPECT_EQ(Exercise(whole), PlainTotal()) << "the intact archive reads whole";
        // Every length is tried through the header and the first 16 data bytes. After that steps
        // of 29, which share no factor with the chunk size of 1024, let the cuts fall at varying
        // places within a chunk.
        for (size_t length = 0; length < whole.size(); length += (length < layout.dataStart + 16 ? 1 : 29)) {
            SCOPED_TRACE("version " + std::to_string(form.version) + " cut at " + std::to_string(length));
            Exercise(Bytes(whole.begin(), whole.begin() + long(length)));
            // The oldest versions carry no data size: a cut data area just holds less.
            if (form.version >= 3 || length < layout.dataStart) {
                EXPECT_TRUE(mArchive->mEntries.empty());
            }
        }
    }
}

TEST_F(ArchiveCorruptTest, FlippedBytesNeverReadOutOfBounds)
{
    for (const Form& form : kForms) {
        test::ArchiveLayout layout;
        const Bytes whole = test::BuildArchiveBytes(BaseSpec(form.version, form.mode, form.encrypted), &layout);
        for (size_t at = 0; at < whole.size(); at += (at < layout.dataStart + 16 ? 1 : 13)) {
            // The masks turn over all bits, the top bit and the lowest bit. On the low byte of a
            // chunk size word that holds 1 they give 254, 129 and 0.
            for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
                SCOPED_TRACE("version " + std::to_string(form.version) + " byte " + std::to_string(at));
                Bytes bytes = whole;
                bytes[at] ^= mask;
                // Only an upper bound can be asked: a flip in plain data still reads whole, one in
                // the header may refuse everything. The bound is 3640 + 3 * 3 = 3649 bytes.
                EXPECT_LE(Exercise(bytes), PlainTotal() + Files().size() * 3);
            }
        }
    }
}

TEST_F(ArchiveCorruptTest, ClaimsTheFileCannotHoldAreRefusedWithTheirReason)
{
    struct Case {
        const char* what;
        Form form;
        // Gets the bytes by reference, since some cases shorten them or replace them with another
        // archive.
        std::function<void(Bytes&, const test::ArchiveLayout&)> patch;
        const char* logged;
    };
    // Word positions of a version-8 preamble with N stored chunk sizes.
    auto afterSizes = [](const Bytes& b) { return 20 + 4 * size_t(test::ReadWordAt(b, 16)); };
    // In the chunked form four sizes are stored, so afterSizes gives 20 + 16 = 36: the data size
    // lies at 36, the chunk size at 56 and the code table count at 61. The plain form stores none
    // and its data size lies at 20. Cases that patch folders or entries use the plain form,
    // because version 8 packs the header of a chunked archive and the fields could not be reached.
    const Case cases[] = {
        {"huge chunk count", {8, 2, true}, [](Bytes& b, auto&) { test::WriteWordAt(b, 16, 0x40000000); },
         "claims more chunk sizes than the file holds"},
        {"unknown data mode", {8, 2, true}, [](Bytes& b, auto&) { test::WriteWordAt(b, 12, 3); },
         "names an unknown data mode"},
        // Sizes and offsets are unsigned 32-bit words: 2^31 is a large size, not a negative one.
        {"data size 2^31", {8, 2, true}, [&](Bytes& b, auto&) { test::WriteWordAt(b, afterSizes(b), 0x80000000u); },
         "holds a chunk count that does not match its data size"},
        {"data size beyond the chunks", {8, 2, true},
         [&](Bytes& b, auto&) { test::WriteWordAt(b, afterSizes(b), 100000); },
         "holds a chunk count that does not match its data size"},
        {"chunk size 0", {8, 2, true}, [&](Bytes& b, auto&) { test::WriteWordAt(b, afterSizes(b) + 20, 0); },
         "claims an impossible chunk size"},
        {"chunk size 2^31", {8, 2, true},
         [&](Bytes& b, auto&) { test::WriteWordAt(b, afterSizes(b) + 20, 0x80000000u); },
         "claims an impossible chunk size"},
        {"code table count", {8, 2, true}, [&](Bytes& b, auto&) { test::WriteWordAt(b, afterSizes(b) + 25, 0x7FFFFFFF); },
         "holds a symbol code table that cannot be read"},
        {"stored size above the chunk size", {8, 2, true}, [](Bytes& b, auto&) { test::WriteWordAt(b, 20, 1025); },
         "holds a chunk whose stored size does not fit the chunk size"},
        {"stored size 0", {8, 2, true}, [](Bytes& b, auto&) { test::WriteWordAt(b, 20, 0); },
         "holds a chunk whose stored size does not fit the chunk size"},
        {"chunks past the end", {8, 2, true}, [](Bytes& b, auto& l) { b.resize(l.chunkStarts.back() + 1); },
         "holds chunks that run past the end of the file"},
        {"huge header size", {8, 1, false},
         [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerSizeAt, 0xFFFFFFF0u); }, "claims an impossible header size"},
        {"header past the end", {8, 1, false},
         [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerSizeAt, uint32_t(b.size())); },
         "claims a header longer than the file"},
        {"huge packed header", {8, 2, true},
         [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerSizeAt + 4, 0x7FFFFFF0u); },
         "claims a packed header that does not fit the file"},
        {"inflation ratio", {8, 2, true},
         [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerSizeAt, 0x3FFFFFF); }, "claims a packed header that does not fit"},
        {"header size off by one", {8, 2, true},
         [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerSizeAt, test::ReadWordAt(b, l.headerSizeAt) + 1); },
         "holds a packed header that does not inflate"},
        {"huge folder count", {8, 1, false}, [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerStart, 0x7FFFFFFF); },
         "holds a folder count that does not fit its header"},
        {"huge folder name", {8, 1, false}, [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerStart + 4, 0xFFFFFFFF); },
         "holds a folder name that runs past its header"},
        {"huge entry count", {8, 1, false},
         [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerStart + 14, 0x10000000); },
         "holds an entry count that does not fit its header"},
        {"huge entry name", {8, 1, false}, [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerStart + 18, 0xFFFFFFF0u); },
         "holds an entry that runs past its header"},
        {"entry beyond the data", {8, 1, false},
         [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerStart + 18 + 4 + 7 + 8, 0x7FFFFFF0); },
         "holds an entry that lies beyond its data area"},
        {"offset near 2^32", {8, 1, false},
         [](Bytes& b, auto& l) { test::WriteWordAt(b, l.headerStart + 18 + 4 + 7 + 4, 0xFFFFFFF0u); },
         "holds an entry that lies beyond its data area"},
        {"data size beyond the file", {8, 1, false}, [&](Bytes& b, auto&) { test::WriteWordAt(b, afterSizes(b), 1u << 30); },
         "claims a data area longer than the file"},
        {"400000 entries in a few kilobytes", {8, 2, true}, [](Bytes& b, auto&) { b = ManyEntries(400000, 0); },
         "lists more entries than its size can account for"},
        {"600000 folders in a few kilobytes", {8, 2, true}, [](Bytes& b, auto&) { b = ManyEntries(0, 600000); },
         "lists more folders than its size can account for"},
        {"more entries than any archive holds", {8, 2, true},
         [](Bytes& b, auto&) { b = ManyEntries(QVArchive::kMaxEntries + 1, 0); },
         "lists more entries than an archive may hold"},
        {"data area of 2 GB with a few chunks", {8, 2, true},
         [&](Bytes& b, auto&) { test::WriteWordAt(b, afterSizes(b), 0x7FFFFFF0u); },
         "holds a chunk count that does not match its data size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ArchiveLayout layout;
        Bytes bytes = test::BuildArchiveBytes(BaseSpec(c.form.version, c.form.mode, c.form.encrypted), &layout);
        c.patch(bytes, layout);
        EXPECT_EQ(Exercise(bytes), 0u);
        EXPECT_TRUE(mArchive->mEntries.empty());
        // The reason has to be the last line logged, so the calls Exercise makes on the refused
        // archive must not log anything after it.
        EXPECT_NE(LastLine().find(c.logged), std::string::npos) << LastLine();
    }
}

} // namespace
