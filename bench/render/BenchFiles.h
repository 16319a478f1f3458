#pragma once
// The whole of a host file in one read: what the loading benchmarks compare their loads with,
// the stream their loads read those bytes through in place, and the set-up they share.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "meta/MetaIntrinsics.h"
#include "meta/stream/MetaStream.h"
#include "render/device/RenderSettings.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "support/HeadlessDevice.h"

namespace bench {

// A headless device for the benchmarks that need one, whichever asks first. A benchmark with a
// device of its own uninstalls it when it ends, so the next one that asks gets a new device.
inline void EnsureDevice()
{
    static bool sDone = [] {
        // Freed blocks of several MB stay with the process: otherwise the allocator hands them
        // back to the system and every load pays the first touch of fresh pages again.
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        Meta::InstallIntrinsics();
        return true;
    }();
    (void)sDone;
    if (!RenderSettings::Get().mpDevice)
        new test::HeadlessDevice;
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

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
