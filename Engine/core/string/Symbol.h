#pragma once
// Symbol: the engine's name key, a 64-bit CRC (ECMA-182, direct form) of a name with A to Z
// folded to lower case, so names compare without regard to case. A Symbol keeps no text.
// Also the standard CRC-32 (reflected 0xEDB88320), continuable from a previous result.
#include <cstddef>
#include <cstdint>
#include <functional>

class String;
class MetaClassDescription;

class Symbol {
public:
    constexpr Symbol() = default;
    Symbol(const char* text) : mCrc64(HashString(0, text)) {}
    Symbol(const String& text);
    constexpr Symbol(const Symbol&) = default;
    constexpr Symbol& operator=(const Symbol&) = default;

    static constexpr Symbol FromCrc(uint64_t crc)
    {
        Symbol s;
        s.mCrc64 = crc;
        return s;
    }

    // Continues the CRC over further text: Symbol("a").Concat("b") == Symbol("ab").
    Symbol& Concat(const char* text)
    {
        mCrc64 = HashString(mCrc64, text);
        return *this;
    }

    // CRC-64 over the text's bytes with A to Z folded, continued from the start value.
    static uint64_t HashString(uint64_t start, const char* text);

    uint64_t GetCRC() const { return mCrc64; }
    bool IsEmpty() const { return mCrc64 == 0; }

    friend bool operator==(const Symbol& a, const Symbol& b) { return a.mCrc64 == b.mCrc64; }
    friend bool operator!=(const Symbol& a, const Symbol& b) { return a.mCrc64 != b.mCrc64; }
    friend bool operator<(const Symbol& a, const Symbol& b) { return a.mCrc64 < b.mCrc64; }
    friend bool operator>(const Symbol& a, const Symbol& b) { return a.mCrc64 > b.mCrc64; }
    friend bool operator<=(const Symbol& a, const Symbol& b) { return a.mCrc64 <= b.mCrc64; }
    friend bool operator>=(const Symbol& a, const Symbol& b) { return a.mCrc64 >= b.mCrc64; }

    // Its type description: no length block, one member mCrc64, its own operations.
    static void InitMetaClassDescription(MetaClassDescription& d);

    unsigned long long mCrc64 = 0;  // described as "unsigned __int64"
};

template <>
struct std::hash<Symbol> {
    size_t operator()(const Symbol& s) const noexcept { return (size_t)s.mCrc64; }
};

// Standard CRC-32 continued from startCrc (0 starts a new one); a null buffer gives 0.
uint32_t ComputeCRC32(uint32_t startCrc, const void* buffer, uint32_t length);
