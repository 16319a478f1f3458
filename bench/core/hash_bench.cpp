// Hashes against their floors, measured side by side in one run:
// - ComputeCRC32 against zlib's crc32 over 1 MiB;
// - the Symbol hash against the plain method of one table step and one case test per byte
//   (kept here as the yardstick), over names of 16 and 32 bytes and a text of 1 KiB. The engine
//   used that method before; on the development machine it took about 23 ns, 57 ns and 2.85 us.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include "core/string/Symbol.h"

namespace {

// Letters in both cases, digits and separators, as resource names have them.
std::string MakeName(size_t length)
{
    static const char kChars[] = "AbCdEfGhIjKlMnOpQrStUvWxYz_0123456789\\.aBcDeFgHiJkLmNoPqRsTuVwXyZ";
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s += kChars[(i * 7 + i / 5) % (sizeof kChars - 1)];
    return s;
}

std::vector<unsigned char> MakeBytes(size_t length)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(length);
    uint32_t state = 12345;
    while (bytes.size() < length) {
        state = state * 214013u + 2531011u;
        bytes.push_back((unsigned char)(state >> 16));
    }
    return bytes;
}

// The one-byte-per-step method the Symbol hash replaced.
struct BytewiseTable {
    std::array<uint64_t, 256> table{};
    BytewiseTable()
    {
        for (uint64_t i = 0; i < 256; ++i) {
            uint64_t crc = i << 56;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000000000000000ull) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : (crc << 1);
            table[i] = crc;
        }
    }
};

uint64_t BytewiseHash(uint64_t crc, const char* text)
{
    static const BytewiseTable t;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = (*p >= 'A' && *p <= 'Z') ? (unsigned char)(*p + ('a' - 'A')) : *p;
        crc = (crc << 8) ^ t.table[(unsigned)((crc >> 56) ^ c) & 0xFF];
    }
    return crc;
}

constexpr int64_t kMiB = 1 << 20;

void BM_Crc32_Engine(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = MakeBytes((size_t)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeCRC32(0, bytes.data(), (uint32_t)bytes.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Crc32_Zlib(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = MakeBytes((size_t)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, bytes.data(), (uInt)bytes.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SymbolHash(benchmark::State& state)
{
    const std::string name = MakeName((size_t)state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(name.data());
        benchmark::DoNotOptimize(Symbol::HashString(0, name.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SymbolHash_Bytewise(benchmark::State& state)
{
    const std::string name = MakeName((size_t)state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(name.data());
        benchmark::DoNotOptimize(BytewiseHash(0, name.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_Crc32_Engine)->Arg(kMiB);
BENCHMARK(BM_Crc32_Zlib)->Arg(kMiB);
BENCHMARK(BM_SymbolHash)->Arg(16)->Arg(32)->Arg(1024);
BENCHMARK(BM_SymbolHash_Bytewise)->Arg(16)->Arg(32)->Arg(1024);
