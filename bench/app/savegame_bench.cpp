// Saving and loading a game that holds 1000 runtime property sets (eight keys each: ints, a
// float, a bool and a text), next to writing and reading the same number of bytes with plain
// file calls. The save goes through a temporary file that is read back before it is renamed into
// place; the load reads and checks the whole file before it restores the sets.
#include <benchmark/benchmark.h>

#include <cstdio>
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

constexpr int kSetCount = 1000;

// The sets, held for the whole run so that loads restore into them.
std::vector<Handle<PropertySet>>& Sets()
{
    static std::vector<Handle<PropertySet>> sets;
    if (sets.empty()) {
        for (int i = 0; i < kSetCount; ++i) {
            sets.push_back(GetOrCreateRuntimePropertySet(String(("agent_" + std::to_string(i) + ".prop").c_str())));
            PropertySet* set = PropertySet::FromHandle(sets.back());
            for (int k = 0; k < 5; ++k)
                set->SetKeyValue<int>(Symbol(("Counter " + std::to_string(k)).c_str()), i * 10 + k);
            set->SetKeyValue<float>(Symbol("Distance"), i * 0.5f);
            set->SetKeyValue<bool>(Symbol("Runtime: Visible"), (i & 1) != 0);
            set->SetKeyValue<String>(Symbol("Mood"), String("content"));
        }
    }
    return sets;
}

std::string UserFile(const char* name)
{
    return os::ResolvePath(FileSysBase::Get()->GetDirectoryPath(FileSysBase::kUserDirectory).c_str()) + name;
}

bool Ready(benchmark::State& state)
{
    if (!BenchEngine::Get().IsStarted()) {
        state.SkipWithError("the engine did not start");
        return false;
    }
    Sets();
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

void BM_SaveGame1000Sets(benchmark::State& state)
{
    if (!Ready(state))
        return;
    for (auto _ : state) {
        if (!SaveGame::Save("bench", false)) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    const long size = FileSize(UserFile("bench.save"));
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["fileBytes"] = (double)size;
}
BENCHMARK(BM_SaveGame1000Sets)->Unit(benchmark::kMillisecond);

void BM_LoadGame1000Sets(benchmark::State& state)
{
    if (!Ready(state) || !SaveGame::Save("bench", false))
        return;
    for (auto _ : state) {
        SaveGame::RequestLoad("bench");
        if (!SaveGame::ProcessPendingLoad()) {
            state.SkipWithError("the load failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize(UserFile("bench.save")));
}
BENCHMARK(BM_LoadGame1000Sets)->Unit(benchmark::kMillisecond);

// Only the reading of part A into memory: what a load does before it touches the game, and what
// a save does to check its temporary file.
void BM_ReadSaveFile1000Sets(benchmark::State& state)
{
    if (!Ready(state) || !SaveGame::Save("bench", false))
        return;
    FileSysBase* fs = FileSysBase::Get();
    for (auto _ : state) {
        MetaStream stream;
        SaveFileContents contents;
        String reason;
        if (!SaveGameFile::OpenInFolder(stream, fs->GetDirectory(FileSysBase::kUserDirectory).Get(),
                                        "bench.save", 0) ||
            !SaveGameFile::Read(stream, contents, reason)) {
            state.SkipWithError("the save does not read");
            return;
        }
        stream.Close();
    }
    state.SetBytesProcessed(state.iterations() * FileSize(UserFile("bench.save")));
}
BENCHMARK(BM_ReadSaveFile1000Sets)->Unit(benchmark::kMillisecond);

// The same bytes written to a file and read back with the C library, once each.
std::vector<char>& SaveBytes()
{
    static std::vector<char> bytes;
    if (bytes.empty() && SaveGame::Save("bench", false)) {
        bytes.resize((size_t)FileSize(UserFile("bench.save")));
        FILE* f = std::fopen(UserFile("bench.save").c_str(), "rb");
        if (f) {
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
            std::fclose(f);
        }
    }
    return bytes;
}

void BM_PlainFileWrite(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const std::vector<char>& bytes = SaveBytes();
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
    if (!Ready(state))
        return;
    const std::vector<char>& bytes = SaveBytes();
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

} // namespace
