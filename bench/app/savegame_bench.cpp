// Saving and loading a game that holds 1000 or 10 000 runtime property sets (eight keys each:
// ints, a float, a bool and a text), next to their floors. The save goes through a temporary file
// that is flushed to disk, read back and compared, renamed into place, and then the folder is
// flushed too; the load reads and checks the whole file before it restores the sets.
//
// Floors, measured on the same bytes:
//  - save: write the bytes to a fresh temporary file, flush it to disk, read it back and compare,
//    rename it over the save, flush the folder (the same disk work as a save, so that figure and
//    floor compare like for like);
//  - load: read the file in one call, then create the same sets with the same keys.
// The per-set rows run both over a range of counts; the cold rows run both with the processor's
// caches swept before each iteration.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "app/SaveGame.h"
#include "app/SaveGameFile.h"
#include "meta/stream/MetaStream.h"
#include "platform/os/OsPath.h"
#include "propset/RuntimeProperties.h"
#include "resources/files/FileSysBase.h"

namespace {

void FillSet(PropertySet* set, int i)
{
    static const Symbol kCounters[5] = {Symbol("Counter 0"), Symbol("Counter 1"), Symbol("Counter 2"),
                                        Symbol("Counter 3"), Symbol("Counter 4")};
    static const Symbol kDistance("Distance"), kVisible("Runtime: Visible"), kMood("Mood");
    for (int k = 0; k < 5; ++k)
        set->SetKeyValue<int>(kCounters[k], i * 10 + k);
    set->SetKeyValue<float>(kDistance, i * 0.5f);
    set->SetKeyValue<bool>(kVisible, (i & 1) != 0);
    set->SetKeyValue<String>(kMood, String("content"));
}

// Exactly `count` runtime sets, held for the whole run so that loads restore into them; sets
// beyond the count are flushed from the cache so that a save stores only these.
std::vector<Handle<PropertySet>>& Sets(int count)
{
    static std::vector<Handle<PropertySet>> sets;
    while ((int)sets.size() > count) {
        FlushRuntimePropertySet(sets.back());
        sets.pop_back();
    }
    while ((int)sets.size() < count) {
        const int i = (int)sets.size();
        sets.push_back(GetOrCreateRuntimePropertySet(String(("agent_" + std::to_string(i) + ".prop").c_str())));
        FillSet(PropertySet::FromHandle(sets.back()), i);
    }
    return sets;
}

std::string SaveName(int count) { return "bench" + std::to_string(count); }

std::string UserFolder()
{
    return os::ResolvePath(FileSysBase::Get()->GetDirectoryPath(FileSysBase::kUserDirectory).c_str());
}

std::string UserFile(const std::string& name) { return UserFolder() + name; }

bool Ready(benchmark::State& state, int count)
{
    if (!BenchEngine::Get().IsStarted()) {
        state.SkipWithError("the engine did not start");
        return false;
    }
    Sets(count);
    return true;
}

long FileSize(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// Before a cold run's iteration, outside the timing: 64 MB read line by line, several times the
// processor's last-level cache, so that the run starts with none of its data cached, as a game's
// one load after minutes of play does. A warm run repeats the same load with what fits still
// cached. The sweep only reads, so the lines it leaves behind cost nothing to evict.
void SweepCaches(benchmark::State& state)
{
    // The buffer is made on the first call, also outside the timing.
    state.PauseTiming();
    static const std::vector<char> sweep(64u << 20, 1);
    unsigned sum = 0;
    for (size_t i = 0; i < sweep.size(); i += 64)
        sum += (unsigned char)sweep[i];
    benchmark::DoNotOptimize(sum);
    state.ResumeTiming();
}

void SaveGameSets(benchmark::State& state, int count)
{
    if (!Ready(state, count))
        return;
    const std::string name = SaveName(count);
    for (auto _ : state) {
        if (!SaveGame::Save(name.c_str(), false)) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    const long size = FileSize(UserFile(name + ".save"));
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["fileBytes"] = (double)size;
}

// How a load row runs: warm (the same load repeated, what fits still cached), cold (the caches
// swept before each load), or into sets that nothing but the cache holds, as in a running game
// whose scenes and scripts the load closes (the reset flushes them and the load makes them again).
enum class LoadRun { kWarm, kCold, kFlushedSets };

void LoadGameSets(benchmark::State& state, int count, LoadRun run = LoadRun::kWarm)
{
    const std::string name = SaveName(count);
    if (!Ready(state, count) || !SaveGame::Save(name.c_str(), false))
        return;
    if (run == LoadRun::kFlushedSets)
        Sets(count).clear();
    for (auto _ : state) {
        if (run == LoadRun::kCold)
            SweepCaches(state);
        SaveGame::RequestLoad(name.c_str());
        if (!SaveGame::ProcessPendingLoad()) {
            state.SkipWithError("the load failed");
            break;
        }
    }
    // The sets are held again, so that the other rows can flush those beyond their count.
    Sets(count);
    state.SetBytesProcessed(state.iterations() * FileSize(UserFile(name + ".save")));
}

void BM_SaveGame1000Sets(benchmark::State& state) { SaveGameSets(state, 1000); }
void BM_SaveGame10000Sets(benchmark::State& state) { SaveGameSets(state, 10000); }
void BM_LoadGame1000Sets(benchmark::State& state) { LoadGameSets(state, 1000); }
void BM_LoadGame10000Sets(benchmark::State& state) { LoadGameSets(state, 10000); }
BENCHMARK(BM_SaveGame1000Sets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveGame10000Sets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGame1000Sets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGame10000Sets)->Unit(benchmark::kMillisecond);
void BM_LoadGameFlushed1000Sets(benchmark::State& state) { LoadGameSets(state, 1000, LoadRun::kFlushedSets); }
void BM_LoadGameFlushed10000Sets(benchmark::State& state) { LoadGameSets(state, 10000, LoadRun::kFlushedSets); }
BENCHMARK(BM_LoadGameFlushed1000Sets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGameFlushed10000Sets)->Unit(benchmark::kMillisecond);

// Only the reading of part A into memory: what a load does before it touches the game.
void BM_ReadSaveFile1000Sets(benchmark::State& state)
{
    if (!Ready(state, 1000) || !SaveGame::Save("bench1000", false))
        return;
    FileSysBase* fs = FileSysBase::Get();
    for (auto _ : state) {
        MetaStream stream;
        SaveFileContents contents;
        String reason;
        if (!SaveGameFile::OpenInFolder(stream, fs->GetDirectory(FileSysBase::kUserDirectory).Get(),
                                        "bench1000.save", 0) ||
            !SaveGameFile::Read(stream, contents, reason)) {
            state.SkipWithError("the save does not read");
            return;
        }
        stream.Close();
    }
    state.SetBytesProcessed(state.iterations() * FileSize(UserFile("bench1000.save")));
}
BENCHMARK(BM_ReadSaveFile1000Sets)->Unit(benchmark::kMillisecond);

// The bytes of a save of `count` sets, made once per count.
const std::vector<char>& SaveBytes(int count)
{
    static std::map<int, std::vector<char>> byCount;
    std::vector<char>& bytes = byCount[count];
    const std::string name = SaveName(count);
    if (bytes.empty() && SaveGame::Save(name.c_str(), false)) {
        const std::string path = UserFile(name + ".save");
        bytes.resize((size_t)FileSize(path));
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f) {
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
            std::fclose(f);
        }
    }
    return bytes;
}

void BM_PlainFileWrite(benchmark::State& state)
{
    if (!Ready(state, 1000))
        return;
    const std::vector<char>& bytes = SaveBytes(1000);
    const std::string path = UserFile("plain.bin");
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_PlainFileWrite)->Unit(benchmark::kMillisecond);

void BM_PlainFileRead(benchmark::State& state)
{
    if (!Ready(state, 1000))
        return;
    const std::vector<char>& bytes = SaveBytes(1000);
    const std::string path = UserFile("plain.bin");
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    std::vector<char> in(bytes.size());
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(in.data(), 1, in.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_PlainFileRead)->Unit(benchmark::kMillisecond);

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

// The save's floor: write + flush to disk + read back and compare + rename + flush of the folder.
void SaveFloor(benchmark::State& state, int count)
{
    if (!Ready(state, count))
        return;
    const std::vector<char>& bytes = SaveBytes(count);
    const std::string folder = UserFolder();
    const std::string temporary = folder + "floor.save.tmp";
    const std::string target = folder + "floor.save";
    std::vector<char> in(bytes.size());
    for (auto _ : state) {
        ::unlink(temporary.c_str());
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        bool ok = fd >= 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        ok = ok && fd >= 0 && ::read(fd, in.data(), in.size()) == (ssize_t)in.size() &&
             std::memcmp(in.data(), bytes.data(), in.size()) == 0;
        if (fd >= 0)
            ::close(fd);
        ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && dir >= 0 && ::fsync(dir) == 0;
        if (dir >= 0)
            ::close(dir);
        if (!ok) {
            state.SkipWithError("the plain save failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}

// The load's floor: read the file in one call, then create the same sets with the same keys.
void LoadFloor(benchmark::State& state, int count, bool cold = false)
{
    if (!Ready(state, count))
        return;
    const std::vector<char>& bytes = SaveBytes(count);
    const std::string path = UserFile(SaveName(count) + ".save");
    std::vector<char> in(bytes.size());
    for (auto _ : state) {
        if (cold)
            SweepCaches(state);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::read(fd, in.data(), in.size()) == (ssize_t)in.size();
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            state.SkipWithError("the plain read failed");
            return;
        }
        std::vector<std::unique_ptr<PropertySet>> sets;
        sets.reserve((size_t)count);
        for (int i = 0; i < count; ++i) {
            sets.push_back(std::make_unique<PropertySet>());
            FillSet(sets.back().get(), i);
        }
        benchmark::DoNotOptimize(sets.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}

void BM_SaveFloor1000Sets(benchmark::State& state) { SaveFloor(state, 1000); }
void BM_LoadFloor1000Sets(benchmark::State& state) { LoadFloor(state, 1000); }
void BM_SaveFloor10000Sets(benchmark::State& state) { SaveFloor(state, 10000); }
void BM_LoadFloor10000Sets(benchmark::State& state) { LoadFloor(state, 10000); }
BENCHMARK(BM_SaveFloor1000Sets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFloor1000Sets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFloor10000Sets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFloor10000Sets)->Unit(benchmark::kMillisecond);

// The load and its floor over a range of set counts, each as time per set: where the cost per set
// steps up, the sets, keys and file of one load have outgrown the processor's caches.
void SetCounts(benchmark::internal::Benchmark* b)
{
    for (int count : {1000, 2000, 3000, 4000, 5000, 7000, 10000, 14000})
        b->Arg(count);
    b->Unit(benchmark::kMicrosecond);
}
void PerSet(benchmark::State& state)
{
    state.counters["perSet"] = benchmark::Counter((double)state.range(0),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
void BM_LoadGamePerSet(benchmark::State& state)
{
    LoadGameSets(state, (int)state.range(0));
    PerSet(state);
}
void BM_LoadFloorPerSet(benchmark::State& state)
{
    LoadFloor(state, (int)state.range(0));
    PerSet(state);
}
// The load and its floor from cold caches at both counts.
void BM_LoadGameCold1000Sets(benchmark::State& state) { LoadGameSets(state, 1000, LoadRun::kCold); }
void BM_LoadGameCold10000Sets(benchmark::State& state) { LoadGameSets(state, 10000, LoadRun::kCold); }
void BM_LoadFloorCold1000Sets(benchmark::State& state) { LoadFloor(state, 1000, true); }
void BM_LoadFloorCold10000Sets(benchmark::State& state) { LoadFloor(state, 10000, true); }
BENCHMARK(BM_LoadGameCold1000Sets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGameCold10000Sets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFloorCold1000Sets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFloorCold10000Sets)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LoadGamePerSet)->Apply(SetCounts);
BENCHMARK(BM_LoadFloorPerSet)->Apply(SetCounts);

} // namespace
