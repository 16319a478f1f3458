/*
 * Checks the Blowfish cipher at two levels. EncryptBlock and DecryptBlock, set up with the
 * published tables and a raw key, must give the published vectors; Encrypt and Decrypt, set up
 * through Init with the system key, work on whole buffers and use a subkey order of their own. The
 * system key is state shared by the whole process and can be replaced through the environment, so
 * the fixture resets it around its tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cipher/Blowfish.h"
#include "core/cipher/BlowfishTables.h"
#include "support/ConsoleCapture.h"

namespace {

// Highest byte first, the order in which the vectors' keys are written: 0x0123456789ABCDEF gives
// 01 23 45 and so on.
std::vector<uint8_t> Bytes(uint64_t v)
{
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(v >> (56 - 8 * i));
    return out;
}

// Gives 11, 48, 85 and so on, modulo 256. As 37 is odd, values repeat only after 256 bytes, so
// neighbouring blocks differ.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 37 + 11);
    return v;
}

} // namespace

TEST(Blowfish, PublishedTablesAndOrderReproducePublishedVectors)
{
    struct Case {
        uint64_t key, plain, cipher;
    } cases[] = {
        {0x0000000000000000ull, 0x0000000000000000ull, 0x4EF997456198DD78ull},
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x51866FD5B85ECB8Aull},
        {0x3000000000000000ull, 0x1000000000000001ull, 0x7D856F9A613063F2ull},
        {0x1111111111111111ull, 0x1111111111111111ull, 0x2466DD878B963C9Dull},
        {0x0123456789ABCDEFull, 0x1111111111111111ull, 0x61F9C3802281B096ull},
        {0xFEDCBA9876543210ull, 0x0123456789ABCDEFull, 0x0ACEAB0FC6A0A28Dull},
    };
    for (const Case& c : cases) {
        Blowfish b;
        // The tables come before the key, because Blowfish's key schedule mixes the key into the
        // tables already loaded; loading them afterwards would wipe it out.
        b.InitPublishedTables();
        std::vector<uint8_t> key = Bytes(c.key);
        b.SetKeyBytes(key.data(), key.size());
        // Words taken big-endian, as the published vectors are written.
        uint32_t left = uint32_t(c.plain >> 32), right = uint32_t(c.plain);
        b.EncryptBlock(left, right);
        EXPECT_EQ((uint64_t(left) << 32) | right, c.cipher) << std::hex << "key " << c.key;
        // Both calls work in place, so this takes the cipher text just checked and must bring back
        // the plain words.
        b.DecryptBlock(left, right);
        EXPECT_EQ((uint64_t(left) << 32) | right, c.plain) << std::hex << "key " << c.key;
    }
}

TEST(Blowfish, GeneratedTablesStartWithTheDigitsOfPi)
{
    // The first and last words of the 18 subkeys and of the four S-boxes: a generator that slips
    // by a word or stops early gets the far ends wrong.
    EXPECT_EQ(kBlowfishPublishedP[0], 0x243F6A88u);
    EXPECT_EQ(kBlowfishPublishedP[17], 0x8979FB1Bu);
    EXPECT_EQ(kBlowfishPublishedS[0][0], 0xD1310BA6u);
    EXPECT_EQ(kBlowfishPublishedS[3][255], 0x3AC372E6u);
}

namespace {
struct BlowfishFixture : ::testing::Test {
    test::ConsoleCapture capture;
    void SetUp() override
    {
        // Clears a key set in the environment the tests were started from, which would break the
        // known answer. The variable goes first, as the reload is what makes the change take
        // effect.
        unsetenv("QV_DATA_KEY");
        Blowfish::ReloadSystemKey();
    }
    void TearDown() override
    {
        // Runs even after a fatal failure in the test body, so a key set there does not reach
        // later tests.
        unsetenv("QV_DATA_KEY");
        Blowfish::ReloadSystemKey();
    }
    std::string AllText()
    {
        std::string all;
        for (const auto& line : capture.Lines())
            all += line.text + "\n";
        return all;
    }
};
} // namespace

// With 12 bytes not even the complete first block may change: the length is refused as a whole,
// not rounded down to 8.
TEST_F(BlowfishFixture, LengthsThatAreNotWholeBlocksLeaveTheBufferUnchanged)
{
    Blowfish b;
    b.Init();
    const std::vector<uint8_t> plain = Pattern(12);
    std::vector<uint8_t> buf = plain;
    b.Encrypt(buf.data(), 12);
    EXPECT_EQ(buf, plain);
    b.Decrypt(buf.data(), 12);
    EXPECT_EQ(buf, plain);
    b.Encrypt(buf.data(), 0);
    EXPECT_EQ(buf, plain);

    // Passed as 8 bytes: the first block changes, the last 4 bytes stay.
    b.Encrypt(buf.data(), 8);
    EXPECT_NE(std::vector<uint8_t>(buf.begin(), buf.begin() + 8), std::vector<uint8_t>(plain.begin(), plain.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 8, buf.end()), std::vector<uint8_t>(plain.begin() + 8, plain.end()));
    b.Decrypt(buf.data(), 8);
    EXPECT_EQ(buf, plain);
}

TEST_F(BlowfishFixture, DecipherInvertsEncipherAndEqualBlocksGiveEqualCipherText)
{
    Blowfish b;
    b.Init();
    std::vector<uint8_t> plain = Pattern(4096);
    // Block 8 starts at byte 64 and block 1 at byte 8. Blocks are enciphered independently of
    // their position and neighbours, so this copy must reappear in the cipher text.
    std::memcpy(plain.data() + 64, plain.data() + 8, 8); // blocks 1 and 8 equal
    std::vector<uint8_t> buf = plain;
    b.Encrypt(buf.data(), unsigned(buf.size()));
    EXPECT_NE(buf, plain);
    EXPECT_EQ(0, std::memcmp(buf.data() + 64, buf.data() + 8, 8));
    // The counterpart to the line above: blocks 1 and 2 differ in the plain text, so their cipher
    // text must differ too.
    EXPECT_NE(0, std::memcmp(buf.data() + 16, buf.data() + 8, 8));
    b.Decrypt(buf.data(), unsigned(buf.size()));
    EXPECT_EQ(buf, plain);

    // A fresh object with the same key deciphers too (nothing depends on object state).
    Blowfish c;
    c.Init();
    b.Encrypt(buf.data(), unsigned(buf.size()));
    c.Decrypt(buf.data(), unsigned(buf.size()));
    EXPECT_EQ(buf, plain);
}

// Several blocks at once give what each block gives alone, for every count of blocks around the
// groups the routines take together.
TEST_F(BlowfishFixture, ABufferOfBlocksEqualsItsBlocksOneByOne)
{
    Blowfish b;
    b.Init();
    // The counts cover full groups and remainders. For groups of four, say, 3 is all remainder, 8
    // is two full groups, and 13 is three groups and one block over.
    for (size_t blocks : {1u, 3u, 4u, 5u, 8u, 13u}) {
        const std::vector<uint8_t> plain = Pattern(8 * blocks);
        std::vector<uint8_t> whole = plain, single = plain;
        b.Encrypt(whole.data(), unsigned(whole.size()));
        for (size_t at = 0; at < single.size(); at += 8)
            b.Encrypt(single.data() + at, 8);
        EXPECT_EQ(whole, single) << blocks << " blocks";
        for (size_t at = 0; at < single.size(); at += 8)
            b.Decrypt(single.data() + at, 8);
        EXPECT_EQ(single, plain) << blocks << " blocks";
        b.Decrypt(whole.data(), unsigned(whole.size()));
        EXPECT_EQ(whole, plain) << blocks << " blocks";
    }
}

// No argument, an empty string and a null pointer must all lead to the same key schedule.
// Comparing mP and mS directly shows this without enciphering anything.
TEST_F(BlowfishFixture, InitWithEmptyKeyEqualsInitAndAnotherKeyDiffers)
{
    Blowfish a, b, c;
    a.Init();
    b.Init("");
    c.Init("level");
    EXPECT_EQ(0, std::memcmp(a.mP, b.mP, sizeof(a.mP)));
    EXPECT_EQ(0, std::memcmp(a.mS, b.mS, sizeof(a.mS)));
    EXPECT_NE(0, std::memcmp(a.mP, c.mP, sizeof(a.mP)));
    Blowfish d;
    d.Init(nullptr);
    EXPECT_EQ(0, std::memcmp(a.mP, d.mP, sizeof(a.mP)));
}

TEST_F(BlowfishFixture, BufferRoutinesDifferFromThePublishedBlockOrder)
{
    Blowfish b;
    b.Init();
    std::vector<uint8_t> buf = Pattern(8);
    // The same block through EncryptBlock with little-endian words, published subkey order.
    uint32_t left = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
    uint32_t right = uint32_t(buf[4]) | uint32_t(buf[5]) << 8 | uint32_t(buf[6]) << 16 | uint32_t(buf[7]) << 24;
    // This changes left and right but not buf, so Encrypt below still starts from the same plain
    // bytes. Object, tables and byte order are the same for both, which leaves the subkey order to
    // account for the difference.
    b.EncryptBlock(left, right);
    b.Encrypt(buf.data(), 8);
    uint32_t l2 = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
    EXPECT_NE(left, l2);
}

// The system's cipher is fixed for all time: stored archives and scripts depend on it. This
// known answer catches any change of the key, the S0 word or the subkey order.
TEST_F(BlowfishFixture, SystemCipherKnownAnswer)
{
    Blowfish b;
    b.Init();
    uint8_t buf[16];
    for (int i = 0; i < 16; ++i)
        buf[i] = uint8_t(i);
    b.Encrypt(buf, 16);
    // 32 digits and the closing zero. Each snprintf writes two digits and a zero, which the next
    // one overwrites.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", buf[i]);
    EXPECT_STREQ(hex, "206224766532d765052193e84fd0838f");
}

TEST_F(BlowfishFixture, DataKeySettingReplacesTheBuiltInKey)
{
    // Kept as a copy, since the reloads below replace the key in use.
    const std::string builtIn = Blowfish::GetSystemKey();
    ASSERT_EQ(builtIn.size(), 55u);
    // The key must also be usable as a C string, where a zero byte would end it early.
    for (char ch : builtIn)
        EXPECT_NE(ch, 0);
    Blowfish defaultKey;
    defaultKey.Init();

    const std::string mine(55, 'k');
    setenv("QV_DATA_KEY", mine.c_str(), 1);
    Blowfish::ReloadSystemKey();
    EXPECT_EQ(std::string(Blowfish::GetSystemKey()), mine);
    Blowfish custom;
    custom.Init();
    EXPECT_NE(0, std::memcmp(defaultKey.mP, custom.mP, sizeof(custom.mP)));

    // A setting of the wrong length is ignored, with a line that does not show it.
    setenv("QV_DATA_KEY", "short-secret-value", 1);
    // The custom key is still in use at this point, so the next check shows that a refused setting
    // brings back the built-in key and does not keep the previous one.
    Blowfish::ReloadSystemKey();
    EXPECT_EQ(std::string(Blowfish::GetSystemKey()), builtIn);
    const std::string log = AllText();
    EXPECT_NE(log.find("Blowfish::Init: QV_DATA_KEY ignored, it must hold 55 bytes"), std::string::npos);
    EXPECT_EQ(log.find("short-secret-value"), std::string::npos);
    // An accepted key must stay out of the log just as a refused one does.
    EXPECT_EQ(log.find(mine), std::string::npos);
}
