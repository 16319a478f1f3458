// Opening and reading many small files through the file-system root (name lookup along the
// search list, folder directory, disk file) against plain fopen/fread of the same files.
// 2000 files of 1 to 4 KiB in the game-data folder; the user and tool folders follow it in the
// search list, as at start-up. A last folder holds 2000 files stored in mixed case
// ("Mixed_0000.DAT") that are asked for in lower case: each lookup misses in the folders before
// it and finds no exact spelling, so it pays for reading those folders.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "platform/os/OsPath.h"
#include "platform/os/OsRandom.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileSysBase.h"

namespace {

constexpr int kFileCount = 2000;

struct Tree {
    std::string root; // OS form
    std::vector<std::string> names;
    std::vector<std::string> paths; // OS form, for fopen
    std::vector<String> engineNames;
    std::vector<String> mixedNames; // lower-case names of the mixed-case files
    ConsoleBase console;
    std::unique_ptr<FileSysBase> fs;
    std::vector<std::unique_ptr<FileSys_Directory>> dirs;

    Tree()
    {
        console.mbEchoToStdout = false;
        SetConsole(&console);
        root = "/tmp/qv_fs_bench_" + std::to_string(getpid());
        for (const char* d : {"", "/data", "/user", "/tool", "/mixed"})
            ::mkdir((root + d).c_str(), 0755);
        os::SRand(7);
        std::vector<char> bytes(4096);
        for (int i = 0; i < kFileCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "file_%04d.dat", i);
            const size_t size = 1024 + size_t(os::Rand()) % 3073;
            for (size_t b = 0; b < size; ++b)
                bytes[b] = char(os::Rand());
            const std::string path = root + "/data/" + name;
            FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes.data(), 1, size, f);
            std::fclose(f);
            names.push_back(name);
            paths.push_back(path);
            engineNames.push_back(name);

            std::snprintf(name, sizeof name, "Mixed_%04d.DAT", i);
            f = std::fopen((root + "/mixed/" + name).c_str(), "wb");
            std::fwrite(bytes.data(), 1, size, f);
            std::fclose(f);
            mixedNames.push_back(String(name).LowerCaseCopy());
        }

        fs = std::make_unique<FileSysBase>();
        auto make = [&](const char* sub) {
            DirectoryWin32* d = new DirectoryWin32(String(os::ToEnginePath(root + sub + "/").c_str()), false);
            dirs.emplace_back(d);
            fs->AddDirectory(d, false);
            return d;
        };
        fs->SetDirectory(FileSysBase::kGameDataDirectory, make("/data"));
        fs->SetDirectory(FileSysBase::kUserDirectory, make("/user"));
        fs->SetDirectory(FileSysBase::kToolDirectory, make("/tool"));
        make("/mixed");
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

void OpenAndRead(benchmark::State& state, const std::vector<String>& names)
{
    Tree& t = GetTree();
    std::vector<char> buffer(4096);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const String& name : names) {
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

void BM_OpenReadThroughRoot(benchmark::State& state) { OpenAndRead(state, GetTree().engineNames); }
BENCHMARK(BM_OpenReadThroughRoot)->Unit(benchmark::kMillisecond);

void BM_OpenReadThroughRootMixedCaseLastFolder(benchmark::State& state) { OpenAndRead(state, GetTree().mixedNames); }
BENCHMARK(BM_OpenReadThroughRootMixedCaseLastFolder)->Unit(benchmark::kMillisecond);

void BM_OpenReadFopen(benchmark::State& state)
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
BENCHMARK(BM_OpenReadFopen)->Unit(benchmark::kMillisecond);

} // namespace
