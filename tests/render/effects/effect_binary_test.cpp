// Effect binaries: the stored form through the object cache with entries of every platform, the
// entries a damaged file holds before anything is allocated, and what registration makes of a
// binary without usable data: a console line, and no effect or instance left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "meta/MetaIntrinsics.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "platform/d3dx/D3DXEffect.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectBinary.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "support/MetaStreamHarness.h"
#include "support/TempFileSystem.h"

namespace {

// Fixture for effect binaries. SetUp gives each test default cache services and an object cache of
// its own, tests write files under the temporary engine path and load them through handles or by
// registering an effect, and the inherited console capture holds the lines they cause.
class EffectBinaryTest : public test::ConsoleTest {
protected:
    void SetUp() override
    {
        // The services are replaced before the cache is created, so that the new cache is not
        // built over what an earlier test left in the global.
        GetCacheServices() = CacheServices();
        Meta::InstallIntrinsics();
        mpCache = new ObjCacheMgr;
    }
    void TearDown() override
    {
        // Effects are shut down while the cache still exists. The device and the temporary files
        // are members, so they outlast both steps.
        ShutdownEffectSystem();
        delete mpCache;
    }

    bool Logged(const std::string& text, const char* channel = nullptr) const
    {
        // The text must match in full. Mark 0 searches everything captured so far, and a null
        // channel accepts a line of any channel.
        for (const test::ConsoleLine& line : mCapture.LinesSince(0))
            if (line.text == text && (!channel || line.channel == channel))
                return true;
        return false;
    }

    // A binary named for its effect, with one entry per (platform, bytes).
    static void Fill(K5EffectBinary& binary, const char* name,
                     const std::vector<std::pair<uint32_t, std::string>>& entries)
    {
        binary.mEffectName = name;
        binary.mFxFileName = "ScreenSpaceFX\\FullScreenGlow.fx";
        // Eight different bytes, so that a lost upper half or a swapped order shows when the value
        // is read back.
        binary.mFxFileTimestamp = 0x0123456789ABCDEFull;
        binary.mFlags.Add(String("SKINNING_ON"));
        binary.mFlags.Add(String("VAR_2_LIGHT"));
        for (const auto& [platform, bytes] : entries)
            binary.AddEntry(platform, bytes.data(), (uint32_t)bytes.size());
    }

    void WriteBinary(const char* name, const std::vector<std::pair<uint32_t, std::string>>& entries)
    {
        K5EffectBinary binary;
        Fill(binary, name, entries);
        // A failed ASSERT leaves only this helper; the calling test goes on and then fails where
        // it loads the file.
        ASSERT_TRUE(WriteEffectBinary(mFiles.EnginePath(std::string(name) + ".k5fxb"), binary));
    }

    test::HeadlessDevice mDevice;
    test::TempFileSystem mFiles;
    ObjCacheMgr* mpCache = nullptr;
};

std::vector<std::string> Entries(K5EffectBinary& binary)
{
    // Lists each entry as "platform:bytes" in list order. An entry of platform 0 without data
    // becomes "0:", so empty entries can be told from dropped ones.
    std::vector<std::string> out;
    for (K5EffectBinary::Entry* e = binary.GetEntries().GetHead(); e; e = LinkedList<K5EffectBinary::Entry, 0>::Next(e))
        out.push_back(std::to_string(e->mPlatform) + ":" + std::string(e->mData.begin(), e->mData.end()));
    return out;
}

// A count and that many entries of platform 0 without data.
std::vector<uint32_t> EmptyEntries(uint32_t count)
{
    // One word for the count and two for each entry, its platform and its size: a count of 16
    // gives 33 words. The zero fill serves as platform 0 and size 0.
    std::vector<uint32_t> words(1 + 2 * (size_t)count, 0);
    words[0] = count;
    return words;
}

void Word(std::vector<uint8_t>& bytes, uint32_t value)
{
    // Lowest byte first: 17 is appended as 11 00 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        bytes.push_back((uint8_t)(value >> (8 * i)));
}

TEST_F(EffectBinaryTest, RoundTripThroughTheCacheDropsUnknownPlatforms)
{
    // Platform 7 is the unknown one. Platform 0 appears twice, the second time without data, to
    // show that duplicates and empty entries are kept in their order.
    WriteBinary("FX_Glow", {{0, "pc data"}, {1, "other"}, {7, "future"}, {0, ""}});
    // The file was written as FX_Glow.k5fxb and is asked for in lower case, so loading must not
    // depend on the case of the name.
    Handle<K5EffectBinary> handle(String("fx_glow.k5fxb"));
    auto* back = static_cast<K5EffectBinary*>(handle.GetHandleObjectPointer());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mEffectName, "FX_Glow");
    EXPECT_EQ(back->mFxFileName, "ScreenSpaceFX\\FullScreenGlow.fx");
    EXPECT_EQ(back->mFxFileTimestamp, 0x0123456789ABCDEFull);
    ASSERT_EQ(back->mFlags.GetSize(), 2);
    EXPECT_EQ(back->mFlags[1], "VAR_2_LIGHT");
    EXPECT_EQ(Entries(*back), (std::vector<std::string>{"0:pc data", "1:other", "0:"}));
    EXPECT_TRUE(Logged("WARNING - unknown/unsupported fx binary format: 7", "Render"));
    EXPECT_EQ(back->GetHandleObjectInfo(), handle.GetHandleObjectInfo());

    // Written again, the file holds what was read: the skipped entry is gone for good.
    ASSERT_TRUE(WriteEffectBinary(mFiles.EnginePath("copy.k5fxb"), *back));
    // Another file name gives another cache entry, so this object is read from the new file and is
    // not the one already loaded.
    Handle<K5EffectBinary> copy(String("copy.k5fxb"));
    auto* again = static_cast<K5EffectBinary*>(copy.GetHandleObjectPointer());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Entries(*again), Entries(*back));
}

TEST_F(EffectBinaryTest, DamagedEntryListsFailBeforeAllocating)
{
    K5EffectBinary empty;
    Fill(empty, "Damaged", {});
    // The stored members with no entry list after them; each case appends its own.
    std::vector<uint8_t> file = test::WriteStream(
        [&](MetaStream& s) { Meta::MetaOperation_Serialize(&empty, GetMetaClassDescription<K5EffectBinary>(), nullptr, &s); },
        false);
    struct Case {
        const char* what;
        std::vector<uint32_t> words;  // the tail as words
        uint32_t extraBytes;          // data bytes after the words
        bool reads;
        size_t entries;
    };
    const uint32_t cap = K5EffectBinary::kMaxEntryBytes;
    // The tail reads as a count, then platform, size and data for each entry: {1, 0, 4} with 4
    // bytes is one whole entry. Cases about a cap bring enough bytes, such as 17 x 8 for 17
    // headers, so that only the cap can refuse them. In "second entry cut" the first entry is
    // whole, yet none may remain after the failure.
    const Case cases[] = {
        {"no count", {}, 0, false, 0},
        {"no entries", {0}, 0, true, 0},
        {"one entry", {1, 0, 4}, 4, true, 1},
        {"count past the cap", {17}, 17 * 8, false, 0},
        {"count past the bytes", {3, 0, 4}, 4, false, 0},
        {"huge count", {0xFFFFFFFF}, 0, false, 0},
        {"cut header", {1, 0}, 0, false, 0},
        {"cut entry", {1, 0, 16}, 15, false, 0},
        {"huge size", {1, 0, 0xFFFFFFF0}, 8, false, 0},
        {"size past the cap", {1, 0, cap + 1}, cap + 1, false, 0},
        {"size at the cap", {1, 0, cap}, cap, true, 1},
        {"second entry cut", {2, 1, 0, 0, 9}, 8, false, 0},
        {"cap of entries", EmptyEntries(16), 0, true, 16},
        {"one past the cap of entries", EmptyEntries(17), 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = file;
        for (uint32_t w : c.words)
            Word(bytes, w);
        bytes.resize(bytes.size() + c.extraBytes, 'x');
        MetaStream s;
        ASSERT_TRUE(test::OpenForRead(s, bytes));
        K5EffectBinary binary;
        // Failing cases expect a count of 0, so this entry has to go even when the read does not
        // succeed.
        binary.AddEntry(0, "stale", 5);  // reading replaces what was there
        const size_t mark = mCapture.Mark();
        EXPECT_EQ(test::RunOp(binary, eMetaOpSerialize, &s) == eMetaOp_Succeed, c.reads);
        EXPECT_EQ((size_t)binary.GetEntries().GetCount(), c.entries);
        // The name is stored ahead of the entries, so it is known even when the list is damaged,
        // and the error line can carry it.
        EXPECT_EQ(binary.mEffectName, "Damaged");
        const auto lines = mCapture.LinesSince(mark);
        const bool named = std::any_of(lines.begin(), lines.end(), [](const test::ConsoleLine& l) {
            return l.channel == "Render" && l.text.find("Effect binary \"Damaged\"") == 0;
        });
        EXPECT_EQ(named, !c.reads);
    }
}

TEST_F(EffectBinaryTest, RegistrationWithoutUsableDataLeavesNothingBehind)
{
    // Neither entry is of platform 0, whereas "Empty" below has such an entry but no bytes in it;
    // the two end in different messages.
    WriteBinary("OtherOnly", {{1, "other"}, {1, "more"}});
    WriteBinary("Empty", {{1, "other"}, {0, ""}});
    WriteBinary("Refused", {{0, "not an effect"}});
    mFiles.WriteFile("Cut.k5fxb", {'x', 'y'});
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"OtherOnly", "Shader OtherOnly does not support this platform."},
        {"Empty", "Can't create shader: Empty  MISSING PC COMPILED DATA"},
        {"Refused", "Can't create shader: Refused"},
        {"Cut", nullptr},
        {"Missing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Marked for each case, so that a line of an earlier case cannot satisfy this one.
        const size_t mark = mCapture.Mark();
        EXPECT_FALSE(RegisterEffect(String(c.name), String("x.fx"), nullptr, 0, 0));
        if (c.line) {
            const auto lines = mCapture.LinesSince(mark);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back().text, c.line);
        }
        if (std::string(c.name) == "Refused") {
            // The library's own reason for the data, and the binary's file, come first.
            const std::string data = "not an effect";
            os::d3dx::ID3DXEffect* effect = nullptr;
            os::d3dx::ID3DXBuffer* errors = nullptr;
            // The library is given the same bytes directly, so the test compares with its own
            // words and does not fix their wording.
            EXPECT_TRUE(os::d3d::FAILED(os::d3dx::D3DXCreateEffect(RenderSettings::Get().mpDevice, data.data(),
                                                          (os::d3d::UINT)data.size(), nullptr, nullptr, 0, nullptr,
                                                          &effect, &errors)));
            ASSERT_NE(errors, nullptr);
            // Copied before Release, since the text lives in the buffer.
            const std::string reason = static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
            EXPECT_FALSE(reason.empty());
            const auto lines = mCapture.LinesSince(mark);
            ASSERT_GE(lines.size(), 2u);
            // The reason stands just before the closing "Can't create shader" line, hence the last
            // line but one.
            EXPECT_EQ(lines[lines.size() - 2].channel, "Render");
            EXPECT_EQ(lines[lines.size() - 2].text, "Effect binary \"refused.k5fxb\": " + reason);
        }
        EXPECT_EQ(FindEffectInstance(Symbol(c.name)), nullptr);
        EXPECT_EQ(FindEffectByName(Symbol(c.name)), nullptr);
    }
    // Checked after all five cases, so one effect or instance left by any of them shows here.
    EXPECT_EQ(K5Effect::GetCount(), 0);
    EXPECT_TRUE(GetEffectInstanceList().IsEmpty());
    EXPECT_TRUE(GetEffectInstanceMap().empty());

    // An entry of another platform handed to creation is refused by name.
    K5EffectBinary binary;
    Fill(binary, "Other", {{1, "x"}});
    // Called directly with the entry of platform 1, past the choice of an entry that registration
    // makes.
    EXPECT_EQ(K5EffectBinary::CreateEffect(String("Other"), binary, *binary.GetEntries().GetHead()), nullptr);
    EXPECT_EQ(LastLine(), "Can't create shader: Other  UNSPECIFIED PLATFORM");
}

} // namespace
