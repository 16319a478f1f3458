// Streams in the older stored forms, made by a writer of the test's own: version-1 and version-2
// magics with their block parameters and type entries stored as names.
#include <gtest/gtest.h>

#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/stream/MetaStream.h"
#include "core/cipher/Blowfish.h"
#include "support/Bytes.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"

namespace {

// One stored form under test: its magic, the table layout for the version, and the block rule.
// Where blocked is false, B, N and M are 0 and must stay unused, as BuildFile divides by all
// three.
struct Form {
    uint32_t magic;
    int version;
    bool blocked;
    int B, N, M;
};

// The whole file: magic, then the type table and body through the block transform.
std::vector<uint8_t> BuildFile(const Form& f, const std::vector<std::pair<std::string, uint32_t>>& types,
                               const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> content;
    test::AppendWord(content, (uint32_t)types.size());
    for (auto& [name, crc] : types) {
        // Version 3 stores a type as its 64-bit symbol, low word first, which makes 12 bytes with
        // the crc. Older forms store a length and the characters with no terminator: "class Known"
        // takes 4 + 11 + 4 = 19.
        if (f.version == 3) {
            unsigned long long sym = Symbol(name.c_str()).mCrc64;
            test::AppendWord(content, (uint32_t)sym);
            test::AppendWord(content, (uint32_t)(sym >> 32));
        } else {
            test::AppendWord(content, (uint32_t)name.size());
            content.insert(content.end(), name.begin(), name.end());
        }
        test::AppendWord(content, crc);
    }
    content.insert(content.end(), body.begin(), body.end());
    if (f.blocked) {
        Blowfish cipher;
        cipher.Init();
        size_t full = content.size() / (size_t)f.B;
        for (size_t k = 0; k < full; ++k) {
            uint8_t* block = content.data() + k * (size_t)f.B;
            // The N rule wins over the M rule. With N = 64 and M = 100, block 64 is enciphered, 99
            // inverted and 100 left plain; with 8 and 24, a multiple of 24 is also one of 8, so no
            // full block stays plain.
            if (k % (size_t)f.N == 0)
                cipher.Encrypt(block, (unsigned)f.B);
            else if (k % (size_t)f.M != 0)
                for (int i = 0; i < f.B; ++i)
                    block[i] = (uint8_t)~block[i];
        }
    }
    std::vector<uint8_t> file;
    test::AppendWord(file, f.magic);
    file.insert(file.end(), content.begin(), content.end());
    return file;
}

struct Known {
    int x;
};
struct LegacyTexture {
    int x;
};

using FormsFixture = test::ConsoleTest;
} // namespace

QV_META_TYPE_NAME(Known, "class Known");
QV_META_TYPE_NAME(LegacyTexture, "class K5Texture");

TEST_F(FormsFixture, EveryMagicReadsBack)
{
    const Form forms[] = {
        {0x4D42494E, 1, false, 0, 0, 0},  {0x4D424553, 1, true, 64, 64, 100}, {0xFB4A1764, 2, true, 128, 32, 80},
        {0xEB794091, 2, true, 128, 32, 80}, {0x64AFDEFB, 2, true, 128, 32, 80}, {0x4D545245, 3, false, 0, 0, 0},
        {0x64AFDEAA, 3, true, 256, 8, 24},
    };
    MetaClassDescription* known = GetMetaClassDescription<Known>();
    std::vector<uint8_t> body(64 * 130 + 17);  // past block 100 of the version-1 form
    // Version 1 has 23 bytes of table ahead of this, 8360 in all: 130 full blocks and a plain tail
    // of 40, so one read crosses each kind of block.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = (uint8_t)(i * 13 + 1);
    for (const Form& f : forms) {
        std::vector<uint8_t> file = BuildFile(f, {{f.version == 3 ? "Known" : "class Known", 99u}}, body);
        MetaStream r;
        ASSERT_TRUE(test::OpenForRead(r, file)) << std::hex << f.magic;
        EXPECT_EQ(r.mbBlocked, f.blocked);
        ASSERT_EQ(r.mVersions.size(), 1u);
        EXPECT_EQ(r.mVersions[0].mTypeSymbol, known->mTypeSymbol);
        EXPECT_EQ(r.mVersions[0].mVersionCrc, 99u);
        std::vector<uint8_t> back(body.size());
        EXPECT_EQ(r.ReadData(back.data(), (uint32_t)back.size()), body.size());
        EXPECT_EQ(back, body) << std::hex << f.magic;
        EXPECT_FALSE(r.Failed());
    }
}

TEST_F(FormsFixture, OldTypeNamesResolveThroughCleaningAndLegacyNames)
{
    MetaClassDescription* tex = GetMetaClassDescription<LegacyTexture>();
    const Form v2{0xFB4A1764, 2, true, 128, 32, 80};
    std::vector<uint8_t> file = BuildFile(v2, {{"class D3DTexture", 1u}, {"class Nowhere<int>", 2u}}, {});
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    ASSERT_EQ(r.mVersions.size(), 2u);
    // The type is registered as K5Texture, so this match depends on the lookup knowing D3DTexture
    // as another name for it.
    EXPECT_EQ(r.mVersions[0].mTypeSymbol, tex->mTypeSymbol);
    // An unknown type does not fail the open; its entry keeps the symbol of the cleaned name.
    EXPECT_EQ(r.mVersions[1].mTypeSymbol, Symbol("Nowhere<int>"));
    EXPECT_EQ(LastLine(), "Warning! Didn't find meta class desription for \"Nowhere<int>\"");
    EXPECT_EQ(mCapture.LastLineRecord().level, 2);
}

TEST_F(FormsFixture, TruncatedAndFlippedFilesFailCleanly)
{
    std::vector<uint8_t> body(700, 0x41);
    const Form blocked{0x64AFDEAA, 3, true, 256, 8, 24};
    std::vector<uint8_t> good = BuildFile(blocked, {{"Known", 5u}}, body);
    // The good file has 720 bytes: block 0 ends at 260, block 1 at 516, the rest is tail. The cuts
    // fall in the magic, the table, both blocks and the tail; a refused open or a short, failed
    // read will do.
    for (size_t cut : {1u, 3u, 5u, 9u, 15u, 200u, 259u, 300u, 600u}) {
        std::vector<uint8_t> file(good.begin(), good.begin() + (long)cut);
        MetaStream r;
        if (test::OpenForRead(r, file)) {
            std::vector<uint8_t> back(body.size());
            EXPECT_LT(r.ReadData(back.data(), (uint32_t)back.size()), body.size()) << cut;
            EXPECT_TRUE(r.Failed()) << cut;
        }
    }
    // A flipped byte may go unnoticed or spoil a length, so nothing is expected of the results;
    // the calls just have to return, even after the read has asked for 64 bytes too many.
    for (size_t at : {4u, 5u, 8u, 12u, 20u, 260u, 600u}) {
        std::vector<uint8_t> file = good;
        file[at] ^= 0xFF;
        MetaStream r;
        if (test::OpenForRead(r, file)) {
            std::vector<uint8_t> back(body.size() + 64);
            r.ReadData(back.data(), (uint32_t)back.size());
            String s;
            r.SerializeString(s);
            r.BeginBlock();
            r.EndBlock();
        }
    }
}
