#pragma once
// The whole of a host file in one read: what the loading benchmarks compare their loads with,
// the stream their loads read those bytes through in place, and the set-up they share.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "meta/MetaClassDescription.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaOperations.h"
#include "resources/files/FileSysBase.h"
#include "meta/stream/MetaStream.h"
#include "render/device/RenderSettings.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "support/HeadlessDevice.h"

namespace bench {

// The load operation of a floor's resource type: the bytes of the named file (into T::mBytes),
// read whole through the file system, so that the cache's own work is all the floor adds.
template <class T>
MetaOpResult LoadFileBytes(void*, MetaClassDescription* d, MetaMemberDescription*, void* u)
{
    auto* request = static_cast<MetaLoadRequest*>(u);
    request->mbLoaded = false;
    request->mpObject = nullptr;
    FileInterface* file = FileSysBase::Get()->OpenFile(request->mName, FileInterface::kModeRead,
                                                       FileSysBase::kSourceAnyDirectory);
    if (!file)
        return eMetaOp_Fail;
    auto* object = static_cast<T*>(d->New());
    object->mBytes.resize(size_t(std::max<int64_t>(file->GetSize(), 0)));
    const int got = object->mBytes.empty() ? 0 : file->Read(object->mBytes.data(), int(object->mBytes.size()));
    FileSysBase::CloseFile(file);
    if (got != int(object->mBytes.size())) {
        d->Delete(object);
        return eMetaOp_Fail;
    }
    request->mpObject = object;
    request->mbLoaded = true;
    return eMetaOp_Succeed;
}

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
