#pragma once
// The whole of a host file in one read: what the loading benchmarks compare their loads with,
// and the stream their loads read those bytes through in place.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "meta/stream/MetaStream.h"
#include "resources/files/FileInterface_MemBuffer.h"

namespace bench {

// Empty when the file cannot be opened.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return bytes;
    std::fseek(in, 0, SEEK_END);
    bytes.resize((size_t)std::ftell(in));
    std::fseek(in, 0, SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    return bytes;
}

// The floor of a load: whole reads of the file. A read before timing spares both sides the
// first touch of their buffers' pages.
inline void TimeWholeReads(benchmark::State& state, const std::string& path)
{
    benchmark::DoNotOptimize(ReadFileBytes(path).data());
    for (auto _ : state) {
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)std::filesystem::file_size(path));
}

// Makes the stream read the bytes in place (they must outlive it) and reads its header.
inline bool OpenInPlace(MetaStream& stream, std::vector<uint8_t>& bytes)
{
    auto* view = new FileInterface_MemBuffer;
    view->SetBuffer(bytes.data(), (int)bytes.size(), 0);
    stream.mMode = eMetaStream_Read;
    stream.mpFile = view;
    return stream.ReadHeader(0);
}

} // namespace bench
