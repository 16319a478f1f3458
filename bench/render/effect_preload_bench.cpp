// The start-up preload of the effect set from the game's archive: the 299 effect binaries
// ("<name>.k5fxb", as the effect tool writes them) packed as the demo packs them (chunked,
// compressed and enciphered, in the order of their names), each loaded through the object cache
// in registration order, as device creation takes them (`BM_PreloadEffectBinaries`). The floor
// reads the same files in the same order through the object cache as plain bytes: a resource
// type of the benchmark whose load opens the file through the file system and reads it whole
// (`BM_ReadEffectFilesAsBytes`). Every pass flushes its entries, so each pass reads the archive
// again.
//
// For information: the same preload from an archive that holds the binaries in registration
// order (`BM_PreloadEffectBinariesInRegistrationOrder`): the archive inflates one chunk at a time
// and keeps the last, so the order of the data decides how often a chunk is inflated again; and
// the whole registration (`BM_LoadAllEffects`: the binaries loaded and every effect made on the
// headless device), in which every program instance exists after the first pass.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "app/MetaInitialize.h"
#include "platform/os/OsPath.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectSet.h"
#include "render/effects/K5EffectBinary.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"
#include "support/ArchiveFixture.h"

// The floor's resource: the bytes of a file, read whole through the file system.
struct EffectFileBytes {
    std::vector<uint8_t> mBytes;
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(EffectFileBytes, "struct EffectFileBytes");

void EffectFileBytes::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaOperationDescription sLoad;
    d.mpExt = "effectbytes";
    sLoad = {eMetaOpLoad, &bench::LoadFileBytes<EffectFileBytes>, nullptr};
    d.InstallSpecializedMetaOperation(&sLoad);
}

namespace {

// Two archives of the effect set in a temporary folder, one packed in name order (as the demo
// is) and one in registration order, and a file system whose search list holds the game-data
// folder and one of them.
class EffectArchives {
public:
    static EffectArchives& Get()
    {
        static EffectArchives* sArchives = new EffectArchives;  // kept: the cache's entries name it
        return *sArchives;
    }

    // Mounts the archive packed in name order (false) or in registration order (true).
    void Use(bool registrationOrder)
    {
        QVArchive* wanted = (registrationOrder ? mpRegistrationOrder : mpNameOrder).get();
        if (wanted == mpMounted)
            return;
        if (mpMounted)
            mpFileSys->RemoveDirectory(mpMounted);
        mpFileSys->AddDirectory(wanted, false);
        mpMounted = wanted;
    }

    // The binaries' file names in registration order.
    const std::vector<String>& Names() const { return mNames; }

private:
    EffectArchives()
    {
        bench::EnsureDevice();
        Meta::InitializeAllTypes();
        if (!ObjCacheMgr::Get())
            new ObjCacheMgr;
        char pattern[] = "/tmp/qv_effect_preload_bench_XXXXXX";
        if (mkdtemp(pattern))
            mFolder = pattern;
        mpFileSys = std::make_unique<FileSysBase>();
        mpGameData = std::make_unique<DirectoryWin32>(String(os::ToEnginePath(mFolder + "/").c_str()), false);
        mpFileSys->SetDirectory(FileSysBase::kGameDataDirectory, mpGameData.get());
        mpFileSys->AddDirectory(mpGameData.get(), false);

        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        for (const EffectSetEntry& entry : DescribeEffectSet(false)) {
            std::vector<uint8_t> bytes;
            WriteEffectSetBinary(entry, &bytes);
            const std::string file = entry.name + ".k5fxb";
            mNames.push_back(String(file.c_str()));
            files.push_back({file, std::move(bytes)});
        }
        mpRegistrationOrder = Mount("registration.qvarch", files);
        // The demo's packing sorts the files' names (byte order, case kept).
        std::sort(files.begin(), files.end());
        mpNameOrder = Mount("names.qvarch", files);
    }

    // Entry names in lower case, as the packing tool stores them.
    std::unique_ptr<QVArchive> Mount(const std::string& file,
                                     std::vector<std::pair<std::string, std::vector<uint8_t>>> files)
    {
        for (auto& [name, bytes] : files)
            for (char& c : name)
                c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        test::ArchiveSpec spec;
        spec.encrypted = true;
        spec.dataMode = 2;
        spec.files = std::move(files);
        bench::WriteFileBytes(mFolder + "/" + file, test::BuildArchiveBytes(spec));
        auto archive = std::make_unique<QVArchive>();
        archive->Activate(String(os::ToEnginePath(mFolder + "/" + file).c_str()));
        return archive;
    }

    std::string mFolder;
    std::vector<String> mNames;
    std::unique_ptr<FileSysBase> mpFileSys;
    std::unique_ptr<DirectoryWin32> mpGameData;
    std::unique_ptr<QVArchive> mpNameOrder;
    std::unique_ptr<QVArchive> mpRegistrationOrder;
    QVArchive* mpMounted = nullptr;
};

// Loads every name through the cache as T, then (untimed) flushes the entries again.
template <class T>
void LoadPasses(benchmark::State& state, bool registrationOrder)
{
    EffectArchives& archives = EffectArchives::Get();
    archives.Use(registrationOrder);
    const std::vector<String>& names = archives.Names();
    std::vector<Handle<T>> handles(names.size());
    for (auto _ : state) {
        for (size_t i = 0; i < names.size(); ++i) {
            handles[i].SetObject(names[i]);
            if (!handles[i].GetHandleObjectPointer()) {
                state.SkipWithError("a file did not load");
                return;
            }
        }
        state.PauseTiming();
        for (Handle<T>& h : handles)
            ObjCacheMgr::Get()->FlushHandle(h), h.Clear();
        state.ResumeTiming();
    }
}

void BM_PreloadEffectBinaries(benchmark::State& state) { LoadPasses<K5EffectBinary>(state, false); }
BENCHMARK(BM_PreloadEffectBinaries)->Unit(benchmark::kMillisecond);

void BM_ReadEffectFilesAsBytes(benchmark::State& state) { LoadPasses<EffectFileBytes>(state, false); }
BENCHMARK(BM_ReadEffectFilesAsBytes)->Unit(benchmark::kMillisecond);

void BM_PreloadEffectBinariesInRegistrationOrder(benchmark::State& state)
{
    LoadPasses<K5EffectBinary>(state, true);
}
BENCHMARK(BM_PreloadEffectBinariesInRegistrationOrder)->Unit(benchmark::kMillisecond);

// The whole registration from the archive packed in name order; the effects and instances are
// let go and the binaries flushed after each pass.
void BM_LoadAllEffects(benchmark::State& state)
{
    EffectArchives& archives = EffectArchives::Get();
    archives.Use(false);
    for (auto _ : state) {
        InitEffectSystem();
        if (!LoadAllEffects()) {
            state.SkipWithError("the effects did not register");
            break;
        }
        state.PauseTiming();
        ShutdownEffectSystem();
        for (const String& name : archives.Names())
            ObjCacheMgr::Get()->FlushHandle(Handle<K5EffectBinary>(name));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadAllEffects)->Unit(benchmark::kMillisecond);

} // namespace
