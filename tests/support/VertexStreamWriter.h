#pragma once
// Writes compressed vertex-stream blocks from the layout table (the engine only reads them):
// the header (range bits, per-run width fields, run-length width, range, first vertex, byte
// count) and the bit stream of runs, least significant bit first. Shared by the tests, the fuzz
// seeds and the benchmark.
#include <cstdint>
#include <vector>

namespace test {

class BitWriter {
public:
    // The low `bits` bits of the value, least significant first (bits past 32 are 0).
    void Put(uint32_t value, uint32_t bits);
    void PutFloat(float value);
    const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
    uint64_t mBitCount = 0;
};

enum class StreamKind { Positions, Directions, TexCoords, Weights };

struct VertexCodes {
    bool repeat = false;         // the S bit (not written for texture coordinates)
    uint32_t codes[3] = {0, 0, 0};
};

struct StreamRun {
    bool quantised = true;  // Q: an R-bit range code, else 32 raw bits
    uint32_t rangeCode = 0;
    float rawRange = 0.0f;
    uint32_t widths[3] = {0, 0, 0};  // the per-run bit counts
    std::vector<VertexCodes> vertices;  // L is their number
    int64_t lengthOverride = -1;        // writes this L instead (malformed blocks)
};

struct StreamBlock {
    StreamKind kind = StreamKind::Positions;
    uint8_t rangeBits = 8;
    uint8_t widthBits[3] = {5, 5, 5};
    uint8_t runBits = 16;
    float rangeMin = 0.0f, rangeMax = 1.0f;
    float first[3] = {0.0f, 0.0f, 0.0f};
    std::vector<StreamRun> runs;
    int64_t byteCountOverride = -1;  // writes this B instead (malformed blocks)
};

int Axes(StreamKind kind);
// The header, B and the B bytes.
std::vector<uint8_t> EncodeBlock(const StreamBlock& block);
// The code of `delta` at `bits` for a run of range r: round((delta + r) / 2r * (2^bits - 1)).
uint32_t DeltaCode(float delta, float range, uint32_t bits);

} // namespace test
