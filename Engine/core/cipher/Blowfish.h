#pragma once
// The data cipher: a 64-bit block cipher of 16 rounds with an 18-word subkey array and four
// 256-word substitution boxes, used in electronic-codebook mode. Every enciphered datum of the
// engine uses it keyed with the one system key. The buffer routines read little-endian words
// and take the round subkeys in the system's own order; the block routines keep the published
// order and serve the key schedule.
#include <cstddef>
#include <cstdint>

class Blowfish {
public:
    static constexpr int kRounds = 16;
    static constexpr size_t kSystemKeyLength = 55;

    Blowfish() {}
    ~Blowfish() {}

    // Initial tables (with the system's changed S0 word), then the system key.
    void Init();
    // Init, then the given key on top of the system key when it is not empty.
    void Init(const char* key);

    // The key schedule with a zero-terminated key; an empty key changes nothing.
    void SetKey(const char* key);
    // The same schedule with a key of explicit length (may hold 0 bytes).
    void SetKeyBytes(const uint8_t* key, size_t length);

    // Encipher or decipher in place, 8 bytes at a time. A length that is not a multiple of 8
    // leaves the whole buffer unchanged.
    void Encrypt(void* buffer, unsigned int length) const;
    void Decrypt(void* buffer, unsigned int length) const;

    // One block in the published subkey order.
    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    // The published initial tables, without the system's changes and without a key (for
    // checking the cipher against published vectors).
    void InitPublishedTables();

    // The system key in use: the QV_DATA_KEY setting when it holds 55 bytes, else the built-in
    // default. Read once; ReloadSystemKey reads the setting again.
    static const char* GetSystemKey();
    static void ReloadSystemKey();

    uint32_t mP[18];
    uint32_t mS[4][256];

private:
    uint32_t F(uint32_t x) const
    {
        return ((mS[0][x >> 24] + mS[1][(x >> 16) & 255]) ^ mS[2][(x >> 8) & 255]) + mS[3][x & 255];
    }
};
