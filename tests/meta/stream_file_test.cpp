// Meta streams and version records through the file system on a temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/container/DCArray.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "resources/files/FileInterface.h"
#include "resources/files/MetaStreamMemory.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"
#include "support/TempFileSystem.h"

namespace {

template <class Member>
void SetMember(MetaMemberDescription& m, MetaClassDescription& host, const char* name, size_t offset,
               MetaMemberDescription* next)
{
    m.mpName = name;
    m.mOffset = (int32_t)offset;
    m.mFlags = 0;
    m.mpHostClass = &host;
    m.mpNextMember = next;
    m.mpMemberType.mpGetter = &GetMetaClassDescription<Member>;
}

// The current layout of a settings record.
struct Settings {
    int mVolume = -1;
    String mTitle;
    float mGain = -1.0f;
    static inline MetaMemberDescription sMembers[3];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        SetMember<int>(sMembers[0], d, "mVolume", offsetof(Settings, mVolume), &sMembers[1]);
        SetMember<String>(sMembers[1], d, "mTitle", offsetof(Settings, mTitle), &sMembers[2]);
        SetMember<float>(sMembers[2], d, "mGain", offsetof(Settings, mGain), nullptr);
        d.mpFirstMember = &sMembers[0];
    }
};

// A record whose middle member is a block of many small writes.
struct Counts {
    int mFirst = -1;
    DCArray<String> mValues;
    float mLast = -1.0f;
    static inline MetaMemberDescription sMembers[3];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        // The record is not standard-layout (its array has a base class); the compiler still
        // lays its members out at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        SetMember<int>(sMembers[0], d, "mFirst", offsetof(Counts, mFirst), &sMembers[1]);
        SetMember<DCArray<String>>(sMembers[1], d, "mValues", offsetof(Counts, mValues), &sMembers[2]);
        SetMember<float>(sMembers[2], d, "mLast", offsetof(Counts, mLast), nullptr);
#pragma GCC diagnostic pop
        d.mpFirstMember = &sMembers[0];
    }
};

// The same type as an older build wrote it: an extra int and an extra String that were dropped.
struct OldSettings {
    int mOld = 0;
    int mVolume = 0;
    String mNotes;
    String mTitle;
    float mGain = 0.0f;
    static inline MetaMemberDescription sMembers[5];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        SetMember<int>(sMembers[0], d, "mOld", offsetof(OldSettings, mOld), &sMembers[1]);
        SetMember<int>(sMembers[1], d, "mVolume", offsetof(OldSettings, mVolume), &sMembers[2]);
        SetMember<String>(sMembers[2], d, "mNotes", offsetof(OldSettings, mNotes), &sMembers[3]);
        SetMember<String>(sMembers[3], d, "mTitle", offsetof(OldSettings, mTitle), &sMembers[4]);
        SetMember<float>(sMembers[4], d, "mGain", offsetof(OldSettings, mGain), nullptr);
        d.mpFirstMember = &sMembers[0];
    }
};

struct StreamFileFixture : test::ConsoleTest {
    test::TempFileSystem fs;
    void SetUp() override { Meta::InstallIntrinsics(); }

    template <class T>
    bool Save(T& value, const String& path)
    {
        MetaStream s;
        if (!s.Open(path, eMetaStream_Write, 0))
            return false;
        Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, eMetaOpSerialize, &s);
        return s.Close();
    }
};

// An int member that later became a float.
struct GainV1 {
    int mGain = 0;
    static inline MetaMemberDescription sMembers[1];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        SetMember<int>(sMembers[0], d, "mGain", offsetof(GainV1, mGain), nullptr);
        d.mpFirstMember = &sMembers[0];
    }
};
// The version CRC does not see member types, so the new layout also gained a member.
struct GainV2 {
    float mGain = -1.0f;
    int mAdded = 5;
    static inline MetaMemberDescription sMembers[2];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        SetMember<float>(sMembers[0], d, "mGain", offsetof(GainV2, mGain), &sMembers[1]);
        SetMember<int>(sMembers[1], d, "mAdded", offsetof(GainV2, mAdded), nullptr);
        d.mpFirstMember = &sMembers[0];
    }
};

// Rewrites a stream file so that the entries of one type name another, as when the type's
// layout changed between the build that wrote the file and this one.
void RenameType(std::vector<uint8_t>& file, Symbol from, Symbol to, bool blocked)
{
    MetaStream s;
    s.mMode = eMetaStream_Read;
    s.mpFile = test::MakeMemoryFile(file);
    ASSERT_TRUE(s.ReadHeader(0));
    std::vector<uint8_t> body(s.GetRemainingBytes());
    s.ReadData(body.data(), (uint32_t)body.size());
    std::vector<MetaStream::VersionEntry> table = s.mVersions;
    for (auto& e : table)
        if (e.mTypeSymbol == from)
            e.mTypeSymbol = to;
    file = test::WriteStream(
        [&](MetaStream& w) {
            w.mVersions = table;
            w.WriteData(body.data(), (uint32_t)body.size());
        },
        blocked);
}

// Types whose stored layouts, as a hostile record file tells them, contain themselves.
template <int N>
struct TwoInts {
    int mX = 0;
    int mY = 0;
    static inline MetaMemberDescription sMembers[2];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        SetMember<int>(sMembers[0], d, "mX", offsetof(TwoInts, mX), &sMembers[1]);
        SetMember<int>(sMembers[1], d, "mY", offsetof(TwoInts, mY), nullptr);
        d.mpFirstMember = &sMembers[0];
    }
};
using SelfOnce = TwoInts<0>;
using SelfTwice = TwoInts<1>;
using LoopA = TwoInts<2>;
using LoopB = TwoInts<3>;

} // namespace

QV_META_TYPE_NAME(GainV1, "class GainV1");
QV_META_TYPE_NAME(GainV2, "class GainV2");
QV_META_TYPE_NAME(Settings, "class Settings");
QV_META_TYPE_NAME(Counts, "class Counts");
QV_META_TYPE_NAME(OldSettings, "class OldSettings");
QV_META_TYPE_NAME(SelfOnce, "class SelfOnce");
QV_META_TYPE_NAME(SelfTwice, "class SelfTwice");
QV_META_TYPE_NAME(LoopA, "class LoopA");
QV_META_TYPE_NAME(LoopB, "class LoopB");

TEST_F(StreamFileFixture, WriteThenReadThroughTheSearchList)
{
    Settings out;
    out.mVolume = 7;
    out.mTitle = "Main";
    out.mGain = 0.5f;
    ASSERT_TRUE(Save(out, fs.EnginePath("prefs.prop")));
    std::vector<uint8_t> bytes = fs.ReadFile("prefs.prop");
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(bytes[3], 0x64);
    // Tools and fixtures make the same file in memory.
    std::vector<uint8_t> made;
    ASSERT_TRUE(MetaStreamMemory::WriteObject(&out, GetMetaClassDescription<Settings>(), made));
    EXPECT_EQ(made, bytes);

    MetaStream in;
    ASSERT_TRUE(in.Open("some\\other\\folder\\PREFS.PROP", eMetaStream_Read, 0));
    EXPECT_EQ(in.mPath, fs.EnginePath().LowerCaseCopy() + "PREFS.PROP");
    Settings back;
    EXPECT_EQ(Meta::PerformOperation(&back, GetMetaClassDescription<Settings>(), nullptr, eMetaOpSerialize, &in),
              eMetaOp_Succeed);
    EXPECT_TRUE(in.Close());
    EXPECT_EQ(back.mVolume, 7);
    EXPECT_EQ(back.mTitle, "Main");
    EXPECT_EQ(back.mGain, 0.5f);
}

TEST_F(StreamFileFixture, OpenAndCloseFailures)
{
    MetaStream missing;
    EXPECT_FALSE(missing.Open("nothing.prop", eMetaStream_Read, 0));
    EXPECT_EQ(LastLine(), "MetaStream::Open: Unable to open \"nothing.prop\".");

    // A write path whose folder no directory answers for does not open.
    MetaStream w;
    EXPECT_FALSE(w.Open("relative.prop", eMetaStream_Write, 0));
    EXPECT_EQ(LastLine(), "MetaStream::Open: Unable to open \"relative.prop\" for writing: no directory answers for "
                          "its folder.");
    EXPECT_FALSE(w.Open(fs.EnginePath("no_such_folder\\x.prop"), eMetaStream_Write, 0));
    EXPECT_NE(LastLine().find("x.prop\" for writing: no directory answers for its folder."), std::string::npos)
        << LastLine();

    // A disabled (write-protected) directory receives nothing.
    fs.mpGameData->SetDisabled(true, false, "");
    MetaStream p;
    ASSERT_TRUE(p.Open(fs.EnginePath("blocked.prop"), eMetaStream_Write, 0));
    EXPECT_FALSE(p.Close());
    EXPECT_FALSE(fs.FileExists("blocked.prop"));
}

TEST_F(StreamFileFixture, BlocksAroundAndFarBeyondTheWriteBufferReadBackWhole)
{
    // The stream hands its writes to the file in pieces: member blocks that end within a piece,
    // at its edge, and pieces later, after one long write or after many small ones, all keep
    // their lengths.
    for (int count : {0, 100, 1000, 1100, 1200, 2040, 2045, 2046, 2047, 2048, 2050, 10000}) {
        SCOPED_TRACE(count);
        Settings text;
        text.mVolume = 3;
        text.mTitle = String(std::string((size_t)count * 4, 't').c_str());
        text.mGain = 0.25f;
        Counts counts;
        counts.mFirst = 1;
        for (int i = 0; i < count; ++i)
            counts.mValues.Add(String(std::to_string(i * 3).c_str()));
        counts.mLast = 0.5f;
        ASSERT_TRUE(Save(text, fs.EnginePath("text.prop")));
        ASSERT_TRUE(Save(counts, fs.EnginePath("counts.prop")));

        MetaStream in;
        ASSERT_TRUE(in.Open(fs.EnginePath("text.prop"), eMetaStream_Read, 0));
        Settings textBack;
        EXPECT_EQ(Meta::PerformOperation(&textBack, GetMetaClassDescription<Settings>(), nullptr, eMetaOpSerialize, &in),
                  eMetaOp_Succeed);
        EXPECT_FALSE(in.Failed());
        EXPECT_EQ(textBack.mTitle, text.mTitle);
        EXPECT_EQ(textBack.mGain, 0.25f);
        in.Close();

        ASSERT_TRUE(in.Open(fs.EnginePath("counts.prop"), eMetaStream_Read, 0));
        Counts countsBack;
        EXPECT_EQ(Meta::PerformOperation(&countsBack, GetMetaClassDescription<Counts>(), nullptr, eMetaOpSerialize, &in),
                  eMetaOp_Succeed);
        EXPECT_FALSE(in.Failed());
        ASSERT_EQ(countsBack.mValues.GetSize(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(countsBack.mValues[i], String(std::to_string(i * 3).c_str())) << i;
        EXPECT_EQ(countsBack.mLast, 0.5f);
    }
}

TEST_F(StreamFileFixture, AStreamThatCannotBeWrittenWholeLeavesTheFileAsItWas)
{
    Settings first;
    first.mTitle = "first";
    ASSERT_TRUE(Save(first, fs.EnginePath("kept.prop")));
    const std::vector<uint8_t> previous = fs.ReadFile("kept.prop");
    struct Case {
        const char* what;
        bool failBeforeClose;  // the stream failed while its body was produced
        bool folderAtTemporary; // the temporary file cannot be made
        const char* logged;
    };
    const Case cases[] = {
        {"failed stream", true, false, "was not written whole; the file is left as it was."},
        {"no temporary file", false, true, "MetaStream::Close: Unable to open for writing \"kept.prop\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folderAtTemporary) {
            ASSERT_EQ(::mkdir(fs.HostPath("kept.prop.tmp").c_str(), 0755), 0);
        }
        Settings second;
        second.mTitle = "second";
        MetaStream w;
        ASSERT_TRUE(w.Open(fs.EnginePath("kept.prop"), eMetaStream_Write, 0));
        Meta::PerformOperation(&second, GetMetaClassDescription<Settings>(), nullptr, eMetaOpSerialize, &w);
        if (c.failBeforeClose)
            w.SetFailed();
        EXPECT_FALSE(w.Close());
        EXPECT_TRUE(w.Failed());
        EXPECT_NE(LastLine().find(c.logged), std::string::npos) << LastLine();
        EXPECT_EQ(fs.ReadFile("kept.prop"), previous);
        if (c.folderAtTemporary)
            ::rmdir(fs.HostPath("kept.prop.tmp").c_str());
        else
            EXPECT_FALSE(fs.FileExists("kept.prop.tmp"));
    }
}

TEST_F(StreamFileFixture, LoadAnswersAndLeavesNoHalfReadObject)
{
    MetaLoadRequest missing;
    missing.mName = "absent.prop";
    EXPECT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<Settings>(), nullptr, eMetaOpLoad, &missing),
              eMetaOp_Succeed);
    EXPECT_FALSE(missing.mbLoaded);
    EXPECT_EQ(missing.mpObject, nullptr);

    Settings out;
    out.mVolume = 3;
    ASSERT_TRUE(Save(out, fs.EnginePath("ok.prop")));
    MetaLoadRequest ok;
    ok.mName = "ok.prop";
    EXPECT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<Settings>(), nullptr, eMetaOpLoad, &ok),
              eMetaOp_Succeed);
    ASSERT_TRUE(ok.mbLoaded);
    EXPECT_EQ(static_cast<Settings*>(ok.mpObject)->mVolume, 3);
    GetMetaClassDescription<Settings>()->Delete(ok.mpObject);

    // A file cut inside the body: the read fails and no object is kept.
    std::vector<uint8_t> bytes = fs.ReadFile("ok.prop");
    bytes.resize(bytes.size() - 6);
    fs.WriteFile("cut.prop", bytes);
    MetaLoadRequest cut;
    cut.mName = "cut.prop";
    EXPECT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<Settings>(), nullptr, eMetaOpLoad, &cut),
              eMetaOp_Fail);
    EXPECT_FALSE(cut.mbLoaded);
    EXPECT_EQ(cut.mpObject, nullptr);
}

// Writes a version record file, as a tool would.
static void WriteVersionRecord(test::TempFileSystem& fs, const SerializedVersionInfo& info)
{
    String name = SerializedVersionInfo::GetFileName(info.mTypeSymbol, info.mVersionCrc, false);
    MetaStream s;
    ASSERT_TRUE(s.Open(fs.EnginePath(name.c_str()), eMetaStream_Write, 0));
    auto put32 = [&](uint32_t v) { s.WriteData(&v, 4); };
    auto putSymbol = [&](Symbol sym) {
        put32((uint32_t)sym.mCrc64);
        put32((uint32_t)(sym.mCrc64 >> 32));
    };
    put32(0xFFFFFFFFu);
    put32(1);
    putSymbol(info.mTypeSymbol);
    put32(info.mVersionCrc);
    put32(info.mSize);
    s.WriteData(info.mbBlocked ? "1" : "0", 1);
    put32((uint32_t)info.mMembers.size());
    for (SerializedVersionMemberDesc m : info.mMembers) {
        s.SerializeString(m.mName);
        putSymbol(m.mTypeSymbol);
        put32(m.mSize);
        s.WriteData(m.mbBlocked ? "1" : "0", 1);
        put32(m.mVersionCrc);
    }
    ASSERT_TRUE(s.Close());
}

// The record of the old layout under the current type's Symbol.
static void WriteVersionRecord(test::TempFileSystem& fs, MetaClassDescription* oldDesc, Symbol currentSymbol)
{
    SerializedVersionInfo info = *oldDesc->GetSerializedVersionInfo();
    info.mTypeSymbol = currentSymbol;
    WriteVersionRecord(fs, info);
}

TEST_F(StreamFileFixture, OldLayoutReadsThroughItsVersionRecord)
{
  for (bool blocked : {true, false}) {
    SCOPED_TRACE(blocked ? "blocked" : "plain");
    OldSettings old;
    old.mOld = 99;
    old.mVolume = 11;
    old.mNotes = "dropped";
    old.mTitle = "Kept";
    old.mGain = 2.0f;
    ASSERT_TRUE(Save(old, fs.EnginePath("old.prop")));
    // The old file names its type as the current one, with the old layout's CRC.
    MetaClassDescription* oldDesc = GetMetaClassDescription<OldSettings>();
    MetaClassDescription* cur = GetMetaClassDescription<Settings>();
    std::vector<uint8_t> bytes = fs.ReadFile("old.prop");
    MetaStream probe;
    ASSERT_TRUE(probe.Open("old.prop", eMetaStream_Read, 0));
    ASSERT_EQ(probe.mVersions.size(), 1u);
    probe.Close();

    RenameType(bytes, oldDesc->mTypeSymbol, cur->mTypeSymbol, blocked);
    fs.WriteFile("old.prop", bytes);

    // Without the version record the object is not read.
    if (blocked) {
        MetaStream in;
        ASSERT_TRUE(in.Open("old.prop", eMetaStream_Read, 0));
        Settings s;
        EXPECT_EQ(Meta::PerformOperation(&s, cur, nullptr, eMetaOpSerialize, &in), eMetaOp_Fail);
    }
    WriteVersionRecord(fs, oldDesc, cur->mTypeSymbol);
    MetaStream in;
    ASSERT_TRUE(in.Open("old.prop", eMetaStream_Read, 0));
    Settings s;
    EXPECT_EQ(Meta::PerformOperation(&s, cur, nullptr, eMetaOpSerialize, &in), eMetaOp_Succeed);
    EXPECT_EQ(s.mVolume, 11);
    EXPECT_EQ(s.mTitle, "Kept");
    EXPECT_EQ(s.mGain, 2.0f);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(in.GetRemainingBytes(), 0u);
  }
}

TEST_F(StreamFileFixture, MemberWhoseTypeChangedIsConverted)
{
    GainV1 old;
    old.mGain = 42;
    ASSERT_TRUE(Save(old, fs.EnginePath("gain.prop")));
    MetaClassDescription* v1 = GetMetaClassDescription<GainV1>();
    MetaClassDescription* v2 = GetMetaClassDescription<GainV2>();
    std::vector<uint8_t> bytes = fs.ReadFile("gain.prop");
    RenameType(bytes, v1->mTypeSymbol, v2->mTypeSymbol, true);
    fs.WriteFile("gain.prop", bytes);
    WriteVersionRecord(fs, v1, v2->mTypeSymbol);

    MetaStream in;
    ASSERT_TRUE(in.Open("gain.prop", eMetaStream_Read, 0));
    GainV2 now;
    EXPECT_EQ(Meta::PerformOperation(&now, v2, nullptr, eMetaOpSerialize, &in), eMetaOp_Succeed);
    EXPECT_EQ(now.mGain, 42.0f);
    EXPECT_EQ(now.mAdded, 5);  // absent from the old layout: keeps its constructed value
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(LastLine(), "(\"gain.prop\") The type of mGain has changed.");
    EXPECT_EQ(mCapture.LastLineRecord().level, 2);
}

TEST_F(StreamFileFixture, StoredLayoutsThatLeadBackToThemselvesFailTheRead)
{
    // A stored member of type `type` (layout `crc`), unblocked so that reading it takes no bytes.
    auto member = [](const char* name, MetaClassDescription* type, uint32_t crc) {
        SerializedVersionMemberDesc m;
        m.mName = name;
        m.mTypeSymbol = type->mTypeSymbol;
        m.mSize = 8;
        m.mVersionCrc = crc;
        return m;
    };
    auto record = [](MetaClassDescription* type, uint32_t crc, std::vector<SerializedVersionMemberDesc> members) {
        SerializedVersionInfo info;
        info.mTypeSymbol = type->mTypeSymbol;
        info.mVersionCrc = crc;
        info.mSize = 8;
        info.mMembers = std::move(members);
        return info;
    };
    MetaClassDescription* once = GetMetaClassDescription<SelfOnce>();
    MetaClassDescription* twice = GetMetaClassDescription<SelfTwice>();
    MetaClassDescription* a = GetMetaClassDescription<LoopA>();
    MetaClassDescription* b = GetMetaClassDescription<LoopB>();
    struct Case {
        const char* what;
        MetaClassDescription* read;
        std::vector<SerializedVersionInfo> records;
        const char* deepest;
    };
    const std::vector<Case> cases = {
        {"directly", once, {record(once, 0x1001, {member("mX", once, 0x1001)})}, "SelfOnce"},
        {"twice in one layout", twice,
         {record(twice, 0x2002, {member("mX", twice, 0x2002), member("mY", twice, 0x2002)})}, "SelfTwice"},
        {"through another type", a,
         {record(a, 0x3003, {member("mX", b, 0x4004)}), record(b, 0x4004, {member("mY", a, 0x3003)})}, "LoopA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MetaStream::VersionEntry> table;
        for (const SerializedVersionInfo& info : c.records) {
            WriteVersionRecord(fs, info);
            table.push_back({info.mTypeSymbol, info.mVersionCrc});
        }
        std::vector<uint8_t> file = test::WriteStream(
            [&](MetaStream& w) {
                w.mVersions = table;
                w.WriteData("\0\0\0\0\0\0\0\0", 8);
            },
            false);
        MetaStream in;
        ASSERT_TRUE(test::OpenForRead(in, file));
        in.mName = "loop.prop";
        TwoInts<0> object;  // the same layout as every case's type
        EXPECT_EQ(Meta::PerformOperation(&object, c.read, nullptr, eMetaOpSerialize, &in), eMetaOp_Fail);
        EXPECT_TRUE(in.Failed());
        const std::string expected = std::string("(\"loop.prop\") Version information \"") + c.deepest +
                                     "\" nests changed layouts deeper than 64 levels.";
        auto texts = Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), expected), 1);
    }
}

// An unblocked file is read ahead in pieces: reads of every size, moves within and beyond what
// was read ahead and relative moves give the file's bytes at the position the stream reports.
TEST_F(StreamFileFixture, UnblockedReadsAndMovesGiveTheFilesBytesWhereverTheyFall)
{
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t)(i * 7 + i / 251);
    {
        MetaStream out;
        MetaStreamMemory::Begin(out, false);
        out.WriteData(bytes.data(), (uint32_t)bytes.size());
        std::vector<uint8_t> file;
        ASSERT_TRUE(MetaStreamMemory::Finish(out, file));
        fs.WriteFile("bytes.prop", file);
    }
    MetaStream in;
    ASSERT_TRUE(in.Open(fs.EnginePath("bytes.prop"), eMetaStream_Read, 0));
    ASSERT_FALSE(in.mbBlocked);
    const int32_t start = in.GetLogicalPosition();
    // Where to move first (absolute from the data's start, relative when marked, or not at all),
    // then how many bytes to read.
    struct Step {
        int32_t move;
        bool relative;
        uint32_t count;
    };
    const Step steps[] = {
        {-1, false, 3},       {-1, false, 65530}, {-1, false, 20},    {-1, false, 20000}, {100, false, 8},
        {70000, false, 1},    {-5, true, 5},      {-1, false, 100000}, {65536, false, 16384},
        {65000, false, 1000}, {-2000, true, 2},   {199990, false, 10},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.move << " " << step.count);
        if (step.relative)
            in.Skip(step.move);
        else if (step.move >= 0)
            in.Seek(start + step.move, 0);
        const int32_t at = in.GetLogicalPosition() - start;
        ASSERT_GE(at, 0);
        std::vector<uint8_t> got(step.count);
        ASSERT_EQ(in.ReadData(got.data(), step.count), step.count);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + at));
        EXPECT_EQ(in.GetLogicalPosition() - start, at + (int32_t)step.count);
        EXPECT_EQ(in.GetRemainingBytes(), bytes.size() - (size_t)(at + step.count));
    }
    EXPECT_FALSE(in.Failed());
    // A read past the end delivers what is there and fails the stream.
    in.Seek(start + 199995, 0);
    uint8_t tail[20];
    EXPECT_EQ(in.ReadData(tail, 20), 5u);
    EXPECT_TRUE(std::equal(tail, tail + 5, bytes.end() - 5));
    EXPECT_TRUE(in.Failed());
}

namespace {

// The bytes a collecting stream over a memory file gives for the record written `times` times,
// with the stream flushed between the writes. With keep, the stream keeps its writes: what it
// kept since the last flush is taken from it and follows what the file received.
std::vector<uint8_t> CollectedBytes(Counts& counts, int times, bool keep)
{
    MetaStream s;
    MetaStreamMemory::Begin(s, false);
    s.mbCollectWrites = true;
    std::vector<uint8_t> kept(keep ? 3 : 0, 0xEE);  // storage to be taken over, its bytes overwritten
    if (keep)
        s.KeepWrites(kept);
    for (int i = 0; i < times; ++i) {
        if (i > 0)
            s.Seek(0, FileInterface::kSeekCurrent);
        Meta::PerformOperation(&counts, GetMetaClassDescription<Counts>(), nullptr, eMetaOpSerialize, &s);
    }
    uint32_t keptCount = 0;
    int64_t keptStart = 0;
    if (keep) {
        keptStart = s.mWriteStart;
        keptCount = s.TakeKeptWrites(kept);
        // Writes after that are collected and handed to the file as usual.
        s.WriteData("end", 3);
    }
    s.Seek(0, FileInterface::kSeekCurrent);
    EXPECT_FALSE(s.Failed());
    FileInterface* file = s.mpFile;
    std::vector<uint8_t> bytes((size_t)file->GetSize());
    file->Seek(0, FileInterface::kSeekStart);
    EXPECT_EQ(file->Read(bytes.data(), (int)bytes.size()), (int)bytes.size());
    if (keep) {
        // The file holds what was flushed while the writes were kept, then the later "end".
        EXPECT_EQ(keptStart, times > 1 ? (int64_t)bytes.size() - 3 : 0);
        EXPECT_LE(keptCount, kept.size());
        bytes.insert(bytes.end() - 3, kept.begin(), kept.begin() + keptCount);
    } else {
        bytes.insert(bytes.end(), {'e', 'n', 'd'});
    }
    return bytes;
}

} // namespace

TEST_F(StreamFileFixture, KeptWritesAreTheBytesTheFileWouldHaveReceived)
{
    // Kept writes grow past the storage they were given and past the write buffer; member blocks
    // get their lengths within them; a flush on the way hands what was kept to the file.
    for (int count : {0, 1, 2047, 10000}) {
        for (int times : {1, 3}) {
            SCOPED_TRACE(testing::Message() << count << " values, written " << times << " times");
            Counts counts;
            counts.mFirst = 7;
            for (int i = 0; i < count; ++i)
                counts.mValues.Add(String(std::to_string(i * 7).c_str()));
            counts.mLast = 1.5f;
            const std::vector<uint8_t> plain = CollectedBytes(counts, times, false);
            EXPECT_EQ(CollectedBytes(counts, times, true), plain);
        }
    }
}
