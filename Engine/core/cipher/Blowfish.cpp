#include "core/cipher/Blowfish.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/console/ConsoleBase.h"
#include "core/cipher/BlowfishTables.h"

// The system's three own choices for the cipher. They are fixed for all time: every archive,
// script and stream the engine enciphers depends on them, so they are made here and nowhere else.
namespace {

// The built-in system key: 55 bytes, none of them 0. The QV_DATA_KEY setting replaces it.
const char kBuiltInSystemKey[] = "4jR4b|X|]T2@]MM&ZdSC#kVB-{l9Sn@e2M<KfruVB8HEKe((<JnfX^R";
static_assert(sizeof(kBuiltInSystemKey) == Blowfish::kSystemKeyLength + 1, "system key must hold 55 bytes");

// The one word of S0 that differs from the published table.
constexpr int kChangedS0Index = 58;
constexpr uint32_t kChangedS0Value = 0x47DB2E9Cu;

// Subkeys of the sixteen rounds of the buffer routines: round i uses P[kRoundSubkey[i - 1]].
constexpr int kRoundSubkey[Blowfish::kRounds] = {12, 8, 6, 7, 16, 14, 11, 1, 3, 15, 2, 5, 13, 9, 10, 4};

constexpr bool IsPermutationOfOneToSixteen()
{
    bool seen[17] = {};
    for (int k : kRoundSubkey) {
        if (k < 1 || k > 16 || seen[k])
            return false;
        seen[k] = true;
    }
    return true;
}
static_assert(IsPermutationOfOneToSixteen(), "round subkeys must be a permutation of P1..P16");

std::mutex gKeyMutex;
char gSystemKey[Blowfish::kSystemKeyLength + 1];
bool gSystemKeyLoaded = false;
// The tables keyed with the system key: every stream and reader starts from them, and the
// schedule (521 block encipherments) is made once per key instead of once per stream.
Blowfish gScheduled;
bool gScheduleReady = false;

// Chooses the system key from the setting; the key itself is never written anywhere.
void LoadSystemKey()
{
    std::memcpy(gSystemKey, kBuiltInSystemKey, sizeof(gSystemKey));
    const char* setting = std::getenv("QV_DATA_KEY");
    if (setting && *setting) {
        if (std::strlen(setting) == Blowfish::kSystemKeyLength)
            std::memcpy(gSystemKey, setting, sizeof(gSystemKey));
        else
            ConsoleOut(kConsoleLevelNotice) << "Blowfish::Init: QV_DATA_KEY ignored, it must hold 55 bytes\n";
    }
    gSystemKeyLoaded = true;
}

inline uint32_t ReadLE(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void WriteLE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

const char* Blowfish::GetSystemKey()
{
    std::lock_guard<std::mutex> g(gKeyMutex);
    if (!gSystemKeyLoaded)
        LoadSystemKey();
    return gSystemKey;
}

void Blowfish::ReloadSystemKey()
{
    std::lock_guard<std::mutex> g(gKeyMutex);
    LoadSystemKey();
    gScheduleReady = false;
}

void Blowfish::InitPublishedTables()
{
    std::memcpy(mP, kBlowfishPublishedP, sizeof(mP));
    std::memcpy(mS, kBlowfishPublishedS, sizeof(mS));
}

void Blowfish::Init()
{
    const char* key = GetSystemKey();
    std::lock_guard<std::mutex> g(gKeyMutex);
    if (!gScheduleReady) {
        gScheduled.InitPublishedTables();
        gScheduled.mS[0][kChangedS0Index] = kChangedS0Value;
        gScheduled.SetKey(key);
        gScheduleReady = true;
    }
    std::memcpy(mP, gScheduled.mP, sizeof(mP));
    std::memcpy(mS, gScheduled.mS, sizeof(mS));
}

void Blowfish::Init(const char* key)
{
    Init();
    if (key && *key)
        SetKey(key);
}

void Blowfish::SetKey(const char* key)
{
    if (key)
        SetKeyBytes(reinterpret_cast<const uint8_t*>(key), std::strlen(key));
}

void Blowfish::SetKeyBytes(const uint8_t* key, size_t length)
{
    if (!key || length == 0)
        return;
    size_t k = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | key[k];
            k = (k + 1) % length;
        }
        mP[i] ^= word;
    }
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptBlock(left, right);
        mP[i] = left;
        mP[i + 1] = right;
    }
    for (int box = 0; box < 4; ++box) {
        for (int j = 0; j < 256; j += 2) {
            EncryptBlock(left, right);
            mS[box][j] = left;
            mS[box][j + 1] = right;
        }
    }
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left ^ mP[0];
    uint32_t r = right;
    for (int i = 1; i <= kRounds; i += 2) {
        r ^= F(l) ^ mP[i];
        l ^= F(r) ^ mP[i + 1];
    }
    left = r ^ mP[17];
    right = l;
}

void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left ^ mP[17];
    uint32_t r = right;
    for (int i = kRounds; i >= 1; i -= 2) {
        r ^= F(l) ^ mP[i];
        l ^= F(r) ^ mP[i - 1];
    }
    left = r ^ mP[0];
    right = l;
}

// The buffer routines take eight blocks at a time, then four, then one: the rounds of one block
// wait on each other (each table look-up on the round before it), the blocks do not
// (electronic-codebook mode), so side by side they keep the processor busy while the look-ups of
// each wait.
namespace {

inline uint32_t Round(const uint32_t (*s)[256], uint32_t x)
{
    return ((s[0][x >> 24] + s[1][(x >> 16) & 255]) ^ s[2][(x >> 8) & 255]) + s[3][x & 255];
}

// The subkeys in the order the buffer routines use them: the sixteen rounds', then the first and
// the last.
struct BufferKeys {
    explicit BufferKeys(const uint32_t (&p)[18])
    {
        for (int i = 0; i < Blowfish::kRounds; ++i)
            round[i] = p[kRoundSubkey[i]];
        first = p[0];
        last = p[17];
    }
    uint32_t round[Blowfish::kRounds];
    uint32_t first, last;
};

// Enciphers as many runs of kLanes blocks as there are in n blocks at p; answers the blocks left.
template <unsigned kLanes>
unsigned EncryptRuns(const BufferKeys& k, const uint32_t (*s)[256], uint8_t*& p, unsigned n)
{
    for (; n >= kLanes; n -= kLanes, p += 8 * kLanes) {
        uint32_t l[kLanes], r[kLanes];
        for (unsigned b = 0; b < kLanes; ++b) {
            l[b] = ReadLE(p + 8 * b) ^ k.first;
            r[b] = ReadLE(p + 8 * b + 4);
        }
        for (int i = 0; i < Blowfish::kRounds; i += 2) {
            for (unsigned b = 0; b < kLanes; ++b)
                r[b] ^= Round(s, l[b]) ^ k.round[i];
            for (unsigned b = 0; b < kLanes; ++b)
                l[b] ^= Round(s, r[b]) ^ k.round[i + 1];
        }
        for (unsigned b = 0; b < kLanes; ++b) {
            WriteLE(p + 8 * b, r[b] ^ k.last);
            WriteLE(p + 8 * b + 4, l[b]);
        }
    }
    return n;
}

template <unsigned kLanes>
unsigned DecryptRuns(const BufferKeys& k, const uint32_t (*s)[256], uint8_t*& p, unsigned n)
{
    for (; n >= kLanes; n -= kLanes, p += 8 * kLanes) {
        uint32_t l[kLanes], r[kLanes];
        for (unsigned b = 0; b < kLanes; ++b) {
            l[b] = ReadLE(p + 8 * b) ^ k.last;
            r[b] = ReadLE(p + 8 * b + 4);
        }
        for (int i = Blowfish::kRounds - 1; i >= 0; i -= 2) {
            for (unsigned b = 0; b < kLanes; ++b)
                r[b] ^= Round(s, l[b]) ^ k.round[i];
            for (unsigned b = 0; b < kLanes; ++b)
                l[b] ^= Round(s, r[b]) ^ k.round[i - 1];
        }
        for (unsigned b = 0; b < kLanes; ++b) {
            WriteLE(p + 8 * b, r[b] ^ k.first);
            WriteLE(p + 8 * b + 4, l[b]);
        }
    }
    return n;
}

} // namespace

void Blowfish::Encrypt(void* buffer, unsigned int length) const
{
    if (!buffer || length % 8 != 0)
        return;
    const BufferKeys keys(mP);
    uint8_t* p = static_cast<uint8_t*>(buffer);
    unsigned n = EncryptRuns<8>(keys, mS, p, length / 8);
    n = EncryptRuns<4>(keys, mS, p, n);
    EncryptRuns<1>(keys, mS, p, n);
}

void Blowfish::Decrypt(void* buffer, unsigned int length) const
{
    if (!buffer || length % 8 != 0)
        return;
    const BufferKeys keys(mP);
    uint8_t* p = static_cast<uint8_t*>(buffer);
    unsigned n = DecryptRuns<8>(keys, mS, p, length / 8);
    n = DecryptRuns<4>(keys, mS, p, n);
    DecryptRuns<1>(keys, mS, p, n);
}
