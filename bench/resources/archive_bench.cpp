// Reading a 64 MiB chunked, enciphered archive entry by entry, next to its floor: the same
// stored chunks deciphered and inflated in a plain loop, without the archive around them.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/OsPath.h"
#include "core/cipher/Blowfish.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileMemory.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"

namespace {

// Setup writes an archive with the engine's writer, opens it again for reading, and also loads its
// stored chunks straight from the disk. Both benchmarks share that one Setup through GetSetup. The
// engine side opens entries by name through the archive, while FloorPass works on the chunks
// already in memory, so the floor has no file reads in it. The first benchmark also runs the floor
// itself, after its own timing, to report its speed as a fraction of it.
constexpr int kEntries = 256;
constexpr int kEntrySize = 256 * 1024; // 64 MiB in all
constexpr int kChunkKiB = 64;

// Text-like bytes from a vocabulary with numbers mixed in: packs about three to one.
std::vector<uint8_t> MakeEntry(uint32_t seed)
{
    // The 21 words here match the modulus 21 below, so a change to the list must change both.
    static const char* const kWords[] = {"agent",  "scene", "chore", "walkbox", "light", "mesh",  "texture",
                                         "the",    "of",    "and",   "prop",    "key",   "value", "camera",
                                         "dialog", "node",  "style", "anim",    "sound", "voice", "font"};
    std::vector<uint8_t> out;
    out.reserve(kEntrySize);
    uint32_t state = seed * 2654435761u + 1;
    while (out.size() < size_t(kEntrySize)) {
        // The sequence depends on the seed alone, so an entry has the same bytes in each run. Seed
        // 0 starts from state 1, and the first step gives 1015568748: its top four bits are 3, so
        // a word is picked, and (state >> 16) % 21 is 19, "voice".
        state = state * 1664525u + 1013904223u;
        char piece[32];
        // The top four bits are below 3 in 3 cases of 16, which is the share of pieces that are
        // numbers.
        const int n = (state >> 28) < 3 ? std::snprintf(piece, sizeof piece, "%u ", state % 100000)
                                         : std::snprintf(piece, sizeof piece, "%s ", kWords[(state >> 16) % 21]);
        // The last piece is cut where the entry is full, so the size is exactly kEntrySize.
        for (int i = 0; i < n && out.size() < size_t(kEntrySize); ++i)
            out.push_back(uint8_t(piece[i]));
    }
    return out;
}

struct Setup {
    std::string folder;
    std::unique_ptr<FileSysBase> fs;
    std::unique_ptr<DirectoryWin32> gameData;
    std::unique_ptr<DirectoryWin32> tool;
    std::unique_ptr<QVArchive> archive;
    std::vector<String> names;
    int64_t plainBytes = 0;
    // The stored chunks as the archive file holds them, with their plain lengths.
    std::vector<std::vector<uint8_t>> chunks;
    // Runs parallel to chunks: index i in both describes the same chunk.
    std::vector<int32_t> plainLengths;

    Setup()
    {
        char tmpl[] = "/tmp/qv_archive_bench_XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        folder = tmpl;
        ::mkdir((folder + "/tool").c_str(), 0755);
        fs = std::make_unique<FileSysBase>();
        const String root(os::ToEnginePath(folder + "/").c_str());
        gameData = std::make_unique<DirectoryWin32>(root, false);
        tool = std::make_unique<DirectoryWin32>(root + "tool\\", false);
        fs->SetDirectory(FileSysBase::kGameDataDirectory, gameData.get());
        fs->SetDirectory(FileSysBase::kToolDirectory, tool.get());
        fs->AddDirectory(gameData.get(), false);

        // Written by the engine's own writer.
        QVArchive writer;
        // The mode, encryption and chunk size are set before anything is queued or committed.
        writer.Activate(root + "bench.qvarch");
        writer.mDataMode = QVArchive::kDataChunked;
        writer.mbEncrypted = true;
        writer.mChunkSize = kChunkKiB;
        // The writer is handed raw pointers, so this vector keeps the sources alive until
        // CommitQueuedFiles has run.
        std::vector<std::unique_ptr<FileMemory>> sources;
        for (int i = 0; i < kEntries; ++i) {
            const std::vector<uint8_t> bytes = MakeEntry(uint32_t(i));
            sources.push_back(std::make_unique<FileMemory>());
            sources.back()->Write(bytes.data(), int(bytes.size()));
            char name[32];
            std::snprintf(name, sizeof name, "e%04d.bin", i);
            sources.back()->SetName(name);
            writer.QueueFileInterface(sources.back().get(), false);
            names.push_back(name);
            plainBytes += int64_t(bytes.size());
        }
        writer.CommitQueuedFiles(nullptr);

        // A second QVArchive opens the finished file, so the reads and the chunk table come from
        // what was written to disk.
        archive = std::make_unique<QVArchive>();
        archive->Activate(root + "bench.qvarch");

        FILE* f = std::fopen((folder + "/bench.qvarch").c_str(), "rb");
        // Chunks lie back to back from mDataStart, so adding up the stored sizes gives each
        // offset.
        long at = archive->mDataStart;
        int64_t left = archive->mDataSize;
        for (int32_t stored : archive->mChunkSizes) {
            std::vector<uint8_t> chunk(static_cast<size_t>(stored));
            std::fseek(f, at, SEEK_SET);
            if (std::fread(chunk.data(), 1, chunk.size(), f) != chunk.size())
                break;
            at += stored;
            chunks.push_back(std::move(chunk));
            // Each chunk but the last holds 64 KiB of plain data, and the last holds the rest:
            // 150000 bytes would give 65536, 65536 and 18928.
            plainLengths.push_back(int32_t(std::min<int64_t>(left, kChunkKiB * 1024)));
            left -= plainLengths.back();
        }
        std::fclose(f);
    }
    ~Setup()
    {
        // The archive goes first, and the file system lets go of the directories before they are
        // destroyed, since it was given raw pointers to them.
        archive.reset();
        fs->RemoveDirectory(gameData.get());
        fs->ReleaseDirectories();
        tool.reset();
        gameData.reset();
        fs.reset();
        std::system(("rm -rf '" + folder + "'").c_str());
    }
};

Setup& GetSetup()
{
    // Built on the first call, ahead of the timed loops, and kept until the program exits, so
    // repeated benchmark runs reuse one archive.
    static Setup setup;
    return setup;
}

// One pass of the floor: decipher and inflate every stored chunk.
void FloorPass(const Setup& s, const Blowfish& cipher, std::vector<uint8_t>& staging, std::vector<uint8_t>& plain)
{
    for (size_t i = 0; i < s.chunks.size(); ++i) {
        const std::vector<uint8_t>& chunk = s.chunks[i];
        const int32_t stored = int32_t(chunk.size());
        // Decrypt works in place, so it gets a copy and the stored chunk stays enciphered for the
        // next pass.
        std::memcpy(staging.data(), chunk.data(), chunk.size());
        // Blowfish works on 8-byte blocks, and the tail that fills no block is taken as stored: of
        // 20003 bytes, 20000 are deciphered and 3 left alone.
        cipher.Decrypt(staging.data(), unsigned(stored - stored % 8));
        // Equal lengths mark a chunk that was stored without compression, so it is copied instead
        // of inflated.
        if (stored == s.plainLengths[i]) {
            std::memcpy(plain.data(), staging.data(), size_t(stored));
        } else {
            // uncompress reads the buffer's capacity from length and overwrites it with the
            // inflated size, so it is set again for each chunk.
            uLongf length = uLongf(plain.size());
            uncompress(plain.data(), &length, staging.data(), uLong(stored));
        }
        benchmark::DoNotOptimize(plain.data());
    }
}

double MeasureFloorMBps()
{
    const Setup& s = GetSetup();
    Blowfish cipher;
    cipher.Init();
    std::vector<uint8_t> staging(kChunkKiB * 1024), plain(kChunkKiB * 1024);
    double best = 0;
    // The fastest of three passes counts, which keeps a passing disturbance from lowering the
    // floor. A pass over the 67108864 plain bytes in 0.5 s gives about 134 MB/s.
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        FloorPass(s, cipher, staging, plain);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, double(s.plainBytes) / seconds / 1e6);
    }
    return best;
}

} // namespace

// Every entry of the archive, in data order, opened and read whole in 64 KiB reads.
static void BM_ArchiveReadAllEntries(benchmark::State& state)
{
    Setup& s = GetSetup();
    if (!s.archive || s.archive->mEntries.size() != size_t(kEntries)) {
        state.SkipWithError("the archive could not be built");
        return;
    }
    std::vector<uint8_t> buffer(64 * 1024);
    int64_t read = 0;
    // Timed by hand as well, because the ratio to the floor is worked out inside this function.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const String& name : s.names) {
            FileInterface* f = s.archive->OpenFile(name, FileInterface::kModeRead);
            // A 256 KiB entry needs at least four reads of this buffer; a result of zero or less
            // ends the loop.
            for (int got; (got = f->Read(buffer.data(), int(buffer.size()))) > 0;)
                read += got;
            s.fs->CloseFile(f);
        }
    }
    // Taken before MeasureFloorMBps runs, so the floor's passes don't count as reading time.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(read);
    const double mbps = double(read) / 1e6 / seconds;
    const double floor = MeasureFloorMBps();
    state.counters["MBps"] = mbps;
    state.counters["floor_MBps"] = floor;
    state.counters["of_floor"] = mbps / floor;
    // The total covers all iterations, so a short read in one of them shows up here.
    if (read != s.plainBytes * int64_t(state.iterations()))
        state.SkipWithError("an entry did not read whole");
}
BENCHMARK(BM_ArchiveReadAllEntries)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The floor: the same stored chunks deciphered and inflated in a plain loop.
static void BM_ArchiveChunkFloor(benchmark::State& state)
{
    const Setup& s = GetSetup();
    Blowfish cipher;
    cipher.Init();
    std::vector<uint8_t> staging(kChunkKiB * 1024), plain(kChunkKiB * 1024);
    for (auto _ : state)
        FloorPass(s, cipher, staging, plain);
    state.SetBytesProcessed(s.plainBytes * int64_t(state.iterations()));
    // kIsRate divides the total megabytes by the elapsed time, which UseRealTime makes wall-clock
    // time, as in the other benchmark's MBps.
    state.counters["MBps"] = benchmark::Counter(double(s.plainBytes) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArchiveChunkFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
