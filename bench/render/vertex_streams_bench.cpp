// Decoding compressed vertex streams of 65535 vertices with typical runs (32 vertices, 10-bit
// deltas, one repeat in ten), reported as bytes of decoded output per second next to a memcpy
// of the same size. Floors (bench/floors.py): positions, texture coordinates and weights within
// 20 times the memcpy, directions (two sines and cosines a vertex) within 50 times. Every direction
// of those runs has its own angles; a second direction benchmark decodes the flat quads of a
// hard-edged mesh, whose vertices repeat their face's angles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "meta/stream/MetaStream.h"
#include "render/device/K5VertexBuffer.h"
#include "resources/files/FileMemory.h"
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
    for (auto _ : state) {
        MetaStream stream;
        stream.mMode = eMetaStream_Read;
        auto* file = new FileMemory;
        file->Write(block.data(), (int)block.size());
        file->Seek(0, FileInterface::kSeekStart);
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
BENCHMARK(BM_MemcpyDecodedSize)->Arg(8)->Arg(12);

} // namespace
