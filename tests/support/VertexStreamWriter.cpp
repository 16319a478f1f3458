/*
 * Turns a described block into the bytes of a compressed vertex stream. The runs go through a bit
 * writer first, because the header in front of them carries their byte count. Header and bits are
 * then joined. Overrides replace only the written numbers, not the data that follows, which is how
 * malformed blocks arise.
 */
#include "support/VertexStreamWriter.h"

#include <cmath>
#include <cstring>

namespace test {

void BitWriter::Put(uint32_t value, uint32_t bits)
{
    for (uint32_t i = 0; i < bits; ++i, ++mBitCount) {
        // A new byte starts every 8 bits, and fields run on across bytes without padding. Put(5,
        // 3) then Put(1, 1) gives one byte, 0x0D.
        if (mBitCount % 8 == 0)
            mBytes.push_back(0);
        // A shift by 32 or more is undefined in C++, so the test of i comes first.
        if (i < 32 && ((value >> i) & 1u))
            mBytes.back() |= (uint8_t)(1u << (mBitCount % 8));
    }
}

void BitWriter::PutFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put(bits, 32);
}

int Axes(StreamKind kind) { return kind == StreamKind::Positions ? 3 : 2; }

namespace {
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}
} // namespace

std::vector<uint8_t> EncodeBlock(const StreamBlock& block)
{
    const int axes = Axes(block.kind);
    BitWriter bits;
    for (const StreamRun& run : block.runs) {
        bits.Put(run.quantised ? 1 : 0, 1);
        if (run.quantised)
            bits.Put(run.rangeCode, block.rangeBits);
        else
            bits.PutFloat(run.rawRange);
        for (int a = 0; a < axes; ++a)
            bits.Put(run.widths[a], block.widthBits[a]);
        bits.Put(run.lengthOverride >= 0 ? (uint32_t)run.lengthOverride : (uint32_t)run.vertices.size(), block.runBits);
        for (const VertexCodes& v : run.vertices) {
            if (block.kind != StreamKind::TexCoords)
                bits.Put(v.repeat ? 1 : 0, 1);
            // Directions carry their codes even when the repeat bit is set; positions and weights
            // leave them out then. Texture coordinates have no repeat bit and so always carry
            // codes.
            const bool codes = block.kind == StreamKind::Directions || block.kind == StreamKind::TexCoords || !v.repeat;
            if (codes)
                for (int a = 0; a < axes; ++a)
                    bits.Put(v.codes[a], run.widths[a]);
        }
    }
    std::vector<uint8_t> out;
    out.push_back(block.rangeBits);
    for (int a = 0; a < axes; ++a)
        out.push_back(block.widthBits[a]);
    out.push_back(block.runBits);
    PutBytes(out, &block.rangeMin, 4);
    PutBytes(out, &block.rangeMax, 4);
    for (int a = 0; a < axes; ++a)
        PutBytes(out, &block.first[a], 4);
    const uint32_t count = block.byteCountOverride >= 0 ? (uint32_t)block.byteCountOverride : (uint32_t)bits.Bytes().size();
    PutBytes(out, &count, 4);
    PutBytes(out, bits.Bytes().data(), bits.Bytes().size());
    return out;
}

uint32_t DeltaCode(float delta, float range, uint32_t bits)
{
    if (bits == 0 || range == 0.0f)
        return 0;
    const double m = (double)((bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1));
    // Maps -range..range onto 0..m. With range 1 and 8 bits, a delta of 0 gives floor(127.5 + 0.5)
    // = 128 and a delta of 1 gives 255; a delta of 2 comes to 383 and is cut to 255.
    double code = std::floor(((double)delta + range) / (2.0 * range) * m + 0.5);
    if (code < 0)
        code = 0;
    if (code > m)
        code = m;
    return (uint32_t)code;
}

} // namespace test
