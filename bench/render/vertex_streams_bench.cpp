// Decoding compressed vertex streams of 65535 vertices with typical runs (32 vertices, 10-bit
// deltas, one repeat in ten). The floor of each kind is a plain decoder of the same block written
// here: one loop over the runs and vertices, no checks, the sine and cosine calls of every
// direction made as they come (bench/floors.py: within 1.3 times). A memcpy of the decoded size
// is reported beside them. Every direction of those runs has its own angles; a second direction
// benchmark decodes the flat quads of a hard-edged mesh, whose vertices repeat their face's angles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "meta/stream/MetaStream.h"
#include "render/device/K5VertexBuffer.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "BenchFiles.h"
#include "support/VertexStreamWriter.h"

namespace {

constexpr int32_t kVertices = 65535;

std::vector<uint8_t> TypicalBlock(test::StreamKind kind)
{
    test::StreamBlock block;
    block.kind = kind;
    block.rangeMax = 0.5f;
    int32_t left = kVertices - 1;
    uint32_t seed = 12345;
    while (left > 0) {
        test::StreamRun run;
        run.rangeCode = 100;
        for (uint32_t& w : run.widths)
            w = 10;
        for (int v = 0; v < 32 && left > 0; ++v, --left) {
            test::VertexCodes codes;
            seed = seed * 214013u + 2531011u;
            codes.repeat = (seed >> 16) % 10 == 0;
            for (uint32_t& c : codes.codes)
                c = (seed >> 8) & 1023;
            run.vertices.push_back(codes);
        }
        block.runs.push_back(run);
    }
    return test::EncodeBlock(block);
}

// Directions of a mesh of flat quads: the four vertices of a face share its normal, which is
// also the reference angles of each of them, so runs of 32 vertices need no delta bits: the
// first vertex of a face takes its reference angles (S = 0), the other three repeat them (S = 1).
// The angles differ from face to face.
std::vector<uint8_t> FlatFacesBlock(std::vector<Vector2>& angles)
{
    test::StreamBlock block;
    block.kind = test::StreamKind::Directions;
    angles.assign(kVertices, Vector2(0.0f, 0.0f));
    for (int32_t i = 0; i < kVertices; ++i) {
        const int32_t face = i / 4;
        angles[i] = Vector2(-3.0f + 6.0f * (float)((face * 37) % 101) / 101.0f,
                            3.0f * (float)((face * 53) % 97) / 97.0f);
    }
    block.first[0] = angles[0].x;
    block.first[1] = angles[0].y;
    for (int32_t i = 1; i < kVertices;) {
        test::StreamRun run;
        for (int v = 0; v < 32 && i < kVertices; ++v, ++i)
            run.vertices.push_back(test::VertexCodes{i % 4 != 0, {0, 0, 0}});
        block.runs.push_back(run);
    }
    return test::EncodeBlock(block);
}

void Decode(benchmark::State& state, test::StreamKind kind, const std::vector<uint8_t>& block,
            const std::vector<Vector2>& angles)
{
    bench::EnsureDevice();
    const int32_t outputBytes = kind == test::StreamKind::TexCoords ? 8 : 12;
    K5VertexBuffer buffer;
    buffer.Create(kVertices, outputBytes, 0);
    buffer.SetCompressed(true);
    const String mesh("bench");
    std::vector<uint8_t> bytes = block;
    for (auto _ : state) {
        // The stream reads the block where it lies, as a mesh read from memory does.
        MetaStream stream;
        stream.mMode = eMetaStream_Read;
        auto* file = new FileInterface_MemBuffer;
        file->SetBuffer(bytes.data(), (int)bytes.size(), 0);
        stream.mpFile = file;
        bool ok = false;
        switch (kind) {
        case test::StreamKind::Positions: ok = buffer.SerializePositions(&stream, mesh, nullptr); break;
        case test::StreamKind::Directions:
            ok = buffer.SerializeDirections(&stream, mesh, angles.data(), kVertices, nullptr);
            break;
        case test::StreamKind::TexCoords: ok = buffer.SerializeTexCoords(&stream, mesh, 0, nullptr); break;
        default: ok = buffer.SerializeWeights(&stream, mesh); break;
        }
        if (!ok)
            state.SkipWithError("the block was refused");
        benchmark::DoNotOptimize(buffer.mpD3DBuffer->Bytes());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kVertices * outputBytes);
}

void Decode(benchmark::State& state, test::StreamKind kind)
{
    Decode(state, kind, TypicalBlock(kind), std::vector<Vector2>(kVertices, Vector2(0.5f, 1.0f)));
}

void BM_DecodePositions(benchmark::State& state) { Decode(state, test::StreamKind::Positions); }
void BM_DecodeDirections(benchmark::State& state) { Decode(state, test::StreamKind::Directions); }
void BM_DecodeTexCoords(benchmark::State& state) { Decode(state, test::StreamKind::TexCoords); }
void BM_DecodeWeights(benchmark::State& state) { Decode(state, test::StreamKind::Weights); }
// No floor: shows what reusing the sine and cosine of a repeated angle gives on flat faces.
void BM_DecodeDirectionsFlatFaces(benchmark::State& state)
{
    std::vector<Vector2> angles;
    const std::vector<uint8_t> block = FlatFacesBlock(angles);
    Decode(state, test::StreamKind::Directions, block, angles);
}

// ---- Plain decoders: the floors ----

// Fields of the bit stream, least significant bit first, read with no check: the block is
// copied once with eight bytes to spare.
struct PlainBits {
    const uint8_t* data;
    uint64_t position = 0;
    uint32_t Take(uint32_t count)
    {
        uint64_t window;
        std::memcpy(&window, data + (position >> 3), 8);
        window >>= (position & 7);
        position += count;
        return count == 0 ? 0 : (uint32_t)(window & ((1ull << count) - 1));
    }
};

template <class T>
T Field(const uint8_t*& p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    p += sizeof(T);
    return value;
}

// Decodes the block into `out` (one vertex every `stride` bytes), as the layout describes it.
template <test::StreamKind kind>
void PlainDecode(const uint8_t* block, const Vector2* angles, int32_t count, uint8_t* out, size_t stride)
{
    constexpr int axes = kind == test::StreamKind::Positions ? 3 : 2;
    const uint8_t* p = block;
    const uint32_t rangeBits = Field<uint8_t>(p);
    uint32_t widthBits[3] = {0, 0, 0};
    for (int a = 0; a < axes; ++a)
        widthBits[a] = Field<uint8_t>(p);
    const uint32_t runBits = Field<uint8_t>(p);
    const float low = Field<float>(p), high = Field<float>(p);
    float value[3] = {0.0f, 0.0f, 0.0f};
    for (int a = 0; a < axes; ++a)
        value[a] = Field<float>(p);
    Field<uint32_t>(p);
    auto write = [&](int32_t i) {
        float* v = reinterpret_cast<float*>(out + (size_t)i * stride);
        if constexpr (kind == test::StreamKind::Directions) {
            v[0] = std::cos(value[0]) * std::sin(value[1]);
            v[1] = std::sin(value[0]) * std::sin(value[1]);
            v[2] = std::cos(value[1]);
        } else if constexpr (kind == test::StreamKind::Weights) {
            v[0] = value[0];
            v[1] = value[1];
            v[2] = 1.0f - value[0] - value[1];
        } else {
            for (int a = 0; a < axes; ++a)
                v[a] = value[a];
        }
    };
    write(0);
    PlainBits bits{p};
    constexpr bool repeatBit = kind != test::StreamKind::TexCoords;
    const float maxRange = (float)((1ull << rangeBits) - 1);
    for (int32_t i = 1; i < count;) {
        float r;
        if (bits.Take(1)) {
            const uint32_t code = bits.Take(rangeBits);
            r = code == (uint32_t)maxRange ? high : code == 0 ? low : low + (high - low) * (float)code / maxRange;
        } else {
            const uint32_t raw = bits.Take(32);
            std::memcpy(&r, &raw, 4);
        }
        uint32_t widths[3] = {0, 0, 0};
        float maxCode[3] = {1.0f, 1.0f, 1.0f};
        for (int a = 0; a < axes; ++a) {
            widths[a] = bits.Take(widthBits[a]);
            maxCode[a] = (float)((1ull << widths[a]) - 1);
        }
        const uint32_t length = bits.Take(runBits);
        for (uint32_t j = 0; j < length; ++j, ++i) {
            const uint32_t repeat = repeatBit ? bits.Take(1) : 0;
            if (kind == test::StreamKind::Directions || !repeat) {
                if (kind == test::StreamKind::Directions && !repeat) {
                    value[0] = angles[i].x;
                    value[1] = angles[i].y;
                }
                for (int a = 0; a < axes; ++a) {
                    const uint32_t code = bits.Take(widths[a]);
                    value[a] += widths[a] == 0 ? 0.0f : -r + 2.0f * r * (float)code / maxCode[a];
                }
            }
            write(i);
        }
    }
}

template <test::StreamKind kind>
void PlainDecode(benchmark::State& state)
{
    bench::EnsureDevice();
    std::vector<uint8_t> block = TypicalBlock(kind);
    block.resize(block.size() + 8);
    const std::vector<Vector2> angles(kVertices, Vector2(0.5f, 1.0f));
    const int32_t outputBytes = kind == test::StreamKind::TexCoords ? 8 : 12;
    // The output starts half a page from the block's offset within a page, as the engine places
    // its stream: loads and stores at the same page offset would slow the loop down by half.
    std::vector<uint8_t> storage((size_t)kVertices * outputBytes + 4096);
    const uintptr_t want = ((uintptr_t)block.data() + 2048) & 4095;
    uint8_t* const out = storage.data() + ((want - ((uintptr_t)storage.data() & 4095)) & 4095);
    const size_t outSize = (size_t)kVertices * outputBytes;
    // The floor decodes what the engine decodes: the two outputs are compared once.
    {
        K5VertexBuffer buffer;
        buffer.Create(kVertices, outputBytes, 0);
        buffer.SetCompressed(true);
        std::vector<uint8_t> bytes = TypicalBlock(kind);
        MetaStream stream;
        stream.mMode = eMetaStream_Read;
        auto* file = new FileInterface_MemBuffer;
        file->SetBuffer(bytes.data(), (int)bytes.size(), 0);
        stream.mpFile = file;
        const String mesh("bench");
        bool ok = false;
        switch (kind) {
        case test::StreamKind::Positions: ok = buffer.SerializePositions(&stream, mesh, nullptr); break;
        case test::StreamKind::Directions:
            ok = buffer.SerializeDirections(&stream, mesh, angles.data(), kVertices, nullptr);
            break;
        case test::StreamKind::TexCoords: ok = buffer.SerializeTexCoords(&stream, mesh, 0, nullptr); break;
        default: ok = buffer.SerializeWeights(&stream, mesh); break;
        }
        PlainDecode<kind>(block.data(), angles.data(), kVertices, out, (size_t)outputBytes);
        if (!ok || std::memcmp(out, buffer.mpD3DBuffer->Bytes(), outSize) != 0) {
            state.SkipWithError("the plain decoder and the engine decode differently");
            return;
        }
    }
    for (auto _ : state) {
        PlainDecode<kind>(block.data(), angles.data(), kVertices, out, (size_t)outputBytes);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kVertices * outputBytes);
}

void BM_PlainDecodePositions(benchmark::State& state) { PlainDecode<test::StreamKind::Positions>(state); }
void BM_PlainDecodeDirections(benchmark::State& state) { PlainDecode<test::StreamKind::Directions>(state); }
void BM_PlainDecodeTexCoords(benchmark::State& state) { PlainDecode<test::StreamKind::TexCoords>(state); }
void BM_PlainDecodeWeights(benchmark::State& state) { PlainDecode<test::StreamKind::Weights>(state); }

void BM_MemcpyDecodedSize(benchmark::State& state)
{
    const size_t bytes = (size_t)kVertices * (size_t)state.range(0);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}

BENCHMARK(BM_DecodePositions);
BENCHMARK(BM_DecodeDirections);
BENCHMARK(BM_DecodeDirectionsFlatFaces);
BENCHMARK(BM_DecodeTexCoords);
BENCHMARK(BM_DecodeWeights);
BENCHMARK(BM_PlainDecodePositions);
BENCHMARK(BM_PlainDecodeDirections);
BENCHMARK(BM_PlainDecodeTexCoords);
BENCHMARK(BM_PlainDecodeWeights);
BENCHMARK(BM_MemcpyDecodedSize)->Arg(8)->Arg(12);

} // namespace
