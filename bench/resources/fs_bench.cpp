// The file-system root against its floors, in one run:
// - opening and reading 2000 small files through the root (name lookup along the search list,
//   folder directory, disk file) against plain fopen/fread of the same files;
// - looking up names in the last of 20 folders of the search list, spelled as on disk and in
//   lower case: the mixed-case lookup against the exact one.
//
// The tree: "data" (2000 files of 1 to 4 KiB), "user" and "tool" (empty), 16 folders of 20
// files each, and "last" (2000 files stored as "Mixed_0000.DAT"). The search list follows that
// order, as at start-up: the data folder first, "last" twentieth.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "platform/os/OsPath.h"
#include "platform/os/OsRandom.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileSysBase.h"

namespace {

constexpr int kFileCount = 2000;
constexpr int kMiddleFolders = 16;

void WriteFile(const std::string& path, const std::vector<char>& bytes, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, size, f);
    std::fclose(f);
}

struct Tree {
    std::string root; // OS form
    std::vector<std::string> paths; // OS form, for fopen
    std::vector<String> dataNames;
    std::vector<String> lastExact;  // "Mixed_0000.DAT"
    std::vector<String> lastLower;  // "mixed_0000.dat"
    ConsoleBase console;
    std::unique_ptr<FileSysBase> fs;
    std::vector<std::unique_ptr<FileSys_Directory>> dirs;

    Tree()
    {
        console.mbEchoToStdout = false;
        SetConsole(&console);
        root = "/tmp/qv_fs_bench_" + std::to_string(getpid());
        std::vector<std::string> folders = {"data", "user", "tool"};
        for (int i = 0; i < kMiddleFolders; ++i)
            folders.push_back("middle_" + std::to_string(i));
        folders.push_back("last");
        ::mkdir(root.c_str(), 0755);
        for (const std::string& f : folders)
            ::mkdir((root + "/" + f).c_str(), 0755);

        os::SRand(7);
        std::vector<char> bytes(4096);
        char name[32];
        for (int i = 0; i < kFileCount; ++i) {
            const size_t size = 1024 + size_t(os::Rand()) % 3073;
            for (size_t b = 0; b < size; ++b)
                bytes[b] = char(os::Rand());
            std::snprintf(name, sizeof name, "file_%04d.dat", i);
            paths.push_back(root + "/data/" + name);
            WriteFile(paths.back(), bytes, size);
            dataNames.push_back(name);

            std::snprintf(name, sizeof name, "Mixed_%04d.DAT", i);
            WriteFile(root + "/last/" + name, bytes, size);
            lastExact.push_back(name);
            lastLower.push_back(String(name).LowerCaseCopy());
        }
        for (int m = 0; m < kMiddleFolders; ++m) {
            for (int i = 0; i < 20; ++i) {
                std::snprintf(name, sizeof name, "/middle_%d/part_%02d.dat", m, i);
                WriteFile(root + name, bytes, 100);
            }
        }

        fs = std::make_unique<FileSysBase>();
        for (const std::string& f : folders) {
            auto* d = new DirectoryWin32(String(os::ToEnginePath(root + "/" + f + "/").c_str()), false);
            dirs.emplace_back(d);
            fs->AddDirectory(d, false);
        }
        fs->SetDirectory(FileSysBase::kGameDataDirectory, dirs[0].get());
        fs->SetDirectory(FileSysBase::kUserDirectory, dirs[1].get());
        fs->SetDirectory(FileSysBase::kToolDirectory, dirs[2].get());
        // Installed data has not changed for a while. A folder changed within the last two
        // seconds (a timestamp tick of the coarsest file systems) reads itself again on a miss.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    ~Tree()
    {
        dirs.clear();
        fs.reset();
        SetConsole(nullptr);
        std::system(("rm -rf '" + root + "'").c_str());
    }
};

Tree& GetTree()
{
    static Tree tree;
    return tree;
}

void BM_Root_OpenRead2000(benchmark::State& state)
{
    Tree& t = GetTree();
    std::vector<char> buffer(4096);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const String& name : t.dataNames) {
            FileInterface* f = t.fs->OpenFile(name, FileInterface::kModeRead, FileSysBase::kSourceAnyDirectory);
            if (!f) {
                state.SkipWithError("open failed");
                return;
            }
            bytes += f->Read(buffer.data(), f->GetSize());
            t.fs->CloseFile(f);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Root_OpenRead2000)->Unit(benchmark::kMillisecond);

// The floor: the same files by their full paths.
void BM_Fopen_OpenRead2000(benchmark::State& state)
{
    Tree& t = GetTree();
    std::vector<char> buffer(4096);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : t.paths) {
            FILE* f = std::fopen(path.c_str(), "rb");
            if (!f) {
                state.SkipWithError("open failed");
                return;
            }
            bytes += int64_t(std::fread(buffer.data(), 1, buffer.size(), f));
            std::fclose(f);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Fopen_OpenRead2000)->Unit(benchmark::kMillisecond);

// Finding which folder of the search list holds each of the 2000 names of the last folder.
void Lookup(benchmark::State& state, const std::vector<String>& names)
{
    Tree& t = GetTree();
    for (auto _ : state) {
        for (const String& name : names) {
            if (!t.fs->Exists(name)) {
                state.SkipWithError("lookup failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kFileCount);
}

void BM_Root_LookupLastOf20_MixedCase(benchmark::State& state) { Lookup(state, GetTree().lastLower); }
BENCHMARK(BM_Root_LookupLastOf20_MixedCase)->Unit(benchmark::kMillisecond);

// The floor: the same names spelled as on disk.
void BM_Root_LookupLastOf20_ExactCase(benchmark::State& state) { Lookup(state, GetTree().lastExact); }
BENCHMARK(BM_Root_LookupLastOf20_ExactCase)->Unit(benchmark::kMillisecond);

} // namespace
