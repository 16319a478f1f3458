// Opening a scene from an archive against loading its file alone: a scene of 1000 (or 4000)
// records written by the engine's writers into an archive beside its class sets and module
// files; each pass loads it through the object cache, activates it (agents, runtime sets,
// set-up), deactivates it and has the cache unload it again. The floor is the load and the unload
// alone; the load of 4000 records has no bound and shows how much of the growth the load alone
// brings. The open of 1000 records into a cache that already holds 10 000 other entries is held
// to 1.2x the same open into a cache of 100: what a load costs should not grow with the cache.
//
// The activation and the removal of an already loaded scene are timed apart too, each against a
// floor of plain objects: as many objects of an agent's size named in a hash index, each with a
// runtime set made by name and parented; then those objects deleted and their sets flushed. The
// floors run at 1000 and 4000 records, and the open has one of its own (the load, the floor's
// objects made and removed, the unload), so that the growth from 1000 to 4000 records can be set
// beside the growth of the same plain work on the same machine.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/console/ConsoleBase.h"
#include "propset/PropertySet.h"
#include "propset/RuntimeProperties.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"
#include "platform/os/OsPath.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "support/HarborProject.h"
#include "QuietConsole.h"

namespace {

// A file system whose game-data folder is a temporary folder holding one archive per record
// count, each mounted in the search list; made once for the process.
class OpenSetup {
public:
    static OpenSetup& Get()
    {
        static OpenSetup* sSetup = new OpenSetup;  // kept to the end: scenes and sets name it
        return *sSetup;
    }

    // The scene of that many records, its archive written and mounted on first use.
    String SceneName(int records)
    {
        const String name = String("Bench") + String(std::to_string(records).c_str()) + ".scene";
        if (!mArchives.count(records))
            Mount(records, name);
        return name;
    }

private:
    OpenSetup()
    {
        UseQuietConsole();
        Meta::InitializeAllTypes();
        if (!ObjCacheMgr::Get())
            new ObjCacheMgr;
        if (!Node::HasPool())
            Node::CreatePool();
        char pattern[] = "/tmp/qv_scene_open_bench_XXXXXX";
        if (mkdtemp(pattern))
            mFolder = pattern;
        mpFileSys = std::make_unique<FileSysBase>();
        mpGameData = std::make_unique<DirectoryWin32>(String(os::ToEnginePath(mFolder + "/").c_str()), false);
        mpFileSys->SetDirectory(FileSysBase::kGameDataDirectory, mpGameData.get());
        mpFileSys->AddDirectory(mpGameData.get(), false);
        RegisterAgentModuleProps();
    }

    void Mount(int records, const String& name)
    {
        test::SceneBuilder scene(name.c_str());
        scene.SetKey<bool>(scene.AddRecord(name.c_str(), {test::kHarborSceneClass}), "Scene: Start Visibility", true);
        for (int i = 1; i < records; ++i) {
            Scene::AgentInfo* record = scene.AddRecord(("Extra" + std::to_string(i)).c_str(), {test::kActorClass});
            scene.SetKey<bool>(record, "Scene: Start Visibility", true);
        }
        std::vector<test::NamedFile> files = {{name.c_str(), scene.Write()}};
        for (const std::vector<test::NamedFile>& more : {test::WriteHarborClassSets(), test::WriteModuleFiles()})
            files.insert(files.end(), more.begin(), more.end());
        const std::vector<uint8_t> bytes = test::WriteArchiveFile(files);
        const std::string file = "bench" + std::to_string(records) + ".qvarch";
        std::ofstream(mFolder + "/" + file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        auto archive = std::make_unique<QVArchive>();
        archive->Activate(String(os::ToEnginePath(mFolder + "/" + file).c_str()));
        mpFileSys->AddDirectory(archive.get(), false);
        mArchives[records] = std::move(archive);
    }

    std::string mFolder;
    std::unique_ptr<FileSysBase> mpFileSys;
    std::unique_ptr<DirectoryWin32> mpGameData;
    std::map<int, std::unique_ptr<QVArchive>> mArchives;
};

// The scene's file read through the cache; false when it did not load.
Scene* Load(Handle<Scene>& handle) { return handle.GetPtr(); }

// The cache lets the scene go, so the next pass reads the file again. Then the cache's step of
// the next frame: in a game it frees the entries nothing refers to any more (those of the
// records' property sets went with the scene), which would otherwise pile up pass after pass.
void Unload(Handle<Scene>& handle, benchmark::State& state)
{
    if (!handle.GetHandleObjectInfo()->Unload())
        state.SkipWithError("the scene stayed in memory");
    PropertySet::ProcessPendingChanges();
    ObjCacheMgr::Get()->Update();
}

// Each pass loads the scene, activates it, checks its agents, deactivates it and unloads it.
void OpenPasses(benchmark::State& state, Handle<Scene>& handle, int records)
{
    for (auto _ : state) {
        Scene* scene = Load(handle);
        if (!scene) {
            state.SkipWithError("the scene did not load");
            break;
        }
        scene->Activate();
        if (Agent::GetAgentList().GetCount() != records)
            state.SkipWithError("not every record has its agent");
        scene->Deactivate();
        Unload(handle, state);
    }
}

void BM_OpenSceneFromArchive(benchmark::State& state)
{
    const int records = int(state.range(0));
    Handle<Scene> handle(OpenSetup::Get().SceneName(records));
    OpenPasses(state, handle, records);
}
BENCHMARK(BM_OpenSceneFromArchive)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The entries that fill the cache: a type of their own, loaded from nothing.
struct FillerRes {
    static void InitMetaClassDescription(MetaClassDescription& d);
};

MetaOpResult LoadFiller(void*, MetaClassDescription* d, MetaMemberDescription*, void* u)
{
    auto* request = static_cast<MetaLoadRequest*>(u);
    request->mpObject = d->New();
    request->mbLoaded = request->mpObject != nullptr;
    return eMetaOp_Succeed;
}

void FillerRes::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaOperationDescription sLoad;
    d.mpExt = "filler";
    sLoad = {eMetaOpLoad, &LoadFiller, nullptr};
    d.InstallSpecializedMetaOperation(&sLoad);
}

} // namespace

QV_META_TYPE_NAME(FillerRes, "class FillerRes");

namespace {

// The open of 1000 records into a cache that holds this many more loaded entries, each held by a
// handle as a running game's other scenes hold theirs. They leave the cache again at the end, so
// the other rows run on the cache they found.
void BM_OpenSceneIntoCache(benchmark::State& state)
{
    const int records = 1000;
    Handle<Scene> handle(OpenSetup::Get().SceneName(records));
    std::vector<Handle<FillerRes>> resident((size_t)state.range(0));
    for (size_t i = 0; i < resident.size(); ++i) {
        resident[i] = Handle<FillerRes>(String("Resident_") + String((int)i) + ".filler");
        resident[i].GetHandleObjectPointer();
    }
    OpenPasses(state, handle, records);
    for (Handle<FillerRes>& h : resident)
        ObjCacheMgr::Get()->FlushHandle(h);
    resident.clear();
    HandleObjectInfo::DeleteUnreferenced();
}
BENCHMARK(BM_OpenSceneIntoCache)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the same file loaded through the cache and unloaded again.
void BM_LoadSceneFromArchive(benchmark::State& state)
{
    Handle<Scene> handle(OpenSetup::Get().SceneName(int(state.range(0))));
    for (auto _ : state) {
        if (!Load(handle)) {
            state.SkipWithError("the scene did not load");
            break;
        }
        Unload(handle, state);
    }
}
BENCHMARK(BM_LoadSceneFromArchive)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// An open scene's activation and removal alone: the scene's file is loaded once and held; each
// pass activates it and deactivates it, and only one of the two is timed.
void RunActivation(benchmark::State& state, bool timeActivation)
{
    const int records = int(state.range(0));
    HandleLock<Scene> handle(OpenSetup::Get().SceneName(records));
    Scene* scene = Load(handle);
    if (!scene) {
        state.SkipWithError("the scene did not load");
        return;
    }
    for (auto _ : state) {
        if (!timeActivation)
            state.PauseTiming();
        scene->Activate();
        if (!timeActivation)
            state.ResumeTiming();
        if (Agent::GetAgentList().GetCount() != records)
            state.SkipWithError("not every record has its agent");
        if (timeActivation)
            state.PauseTiming();
        scene->Deactivate();
        if (timeActivation)
            state.ResumeTiming();
    }
    PropertySet::ProcessPendingChanges();
}

void BM_ActivateLoadedScene(benchmark::State& state) { RunActivation(state, true); }
void BM_DeactivateScene(benchmark::State& state) { RunActivation(state, false); }
BENCHMARK(BM_ActivateLoadedScene)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeactivateScene)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The floors of the activation and the removal: as many objects of an agent's size allocated and
// named in a hash index by lower-cased name, each with one runtime property set made by name in
// the object cache and parented to a shared set; then the objects deleted, their names dropped
// from the index and the sets flushed. Only one of the two halves is timed.
struct AgentSizedObject {
    alignas(Agent) unsigned char mBytes[sizeof(Agent)];
};

String RuntimeName(const String& name, const String& scene)
{
    return String("\"") + name + ":" + scene + "\" Runtime Properties";
}

// The floor's objects for one count of records: made and removed as a pass of the engine makes
// and removes its agents and runtime sets.
class ObjectsFloor {
public:
    explicit ObjectsFloor(int count)
        : mSceneName("Floor.scene"), mSets(static_cast<size_t>(count))
    {
        OpenSetup::Get();
        for (int i = 0; i < count; ++i)
            mNames.push_back(String(("Extra" + std::to_string(i)).c_str()));
        mParent = GetOrCreateRuntimePropertySet("floor scene keys.prop");
    }

    ~ObjectsFloor()
    {
        for (const String& name : mNames) {
            Handle<PropertySet> set = GetOrCreateRuntimePropertySet(RuntimeName(name, mSceneName));
            FlushRuntimePropertySet(set);
        }
        FlushRuntimePropertySet(mParent);
    }

    void Make()
    {
        for (size_t i = 0; i < mNames.size(); ++i) {
            AgentSizedObject* object = new AgentSizedObject;
            benchmark::DoNotOptimize(object);
            mIndex[mNames[i].LowerCaseCopy()] = object;
            mSets[i] = GetOrCreateRuntimePropertySet(RuntimeName(mNames[i], mSceneName));
            PropertySet::FromHandle(mSets[i])->AddParent(mParent, false);
        }
    }

    void Remove()
    {
        for (size_t i = 0; i < mNames.size(); ++i) {
            auto it = mIndex.find(mNames[i].LowerCaseCopy());
            delete it->second;
            mIndex.erase(it);
            PropertySet::FromHandle(mSets[i])->ClearParents();
            ReleaseRuntimePropertySet(mSets[i]);
            mSets[i].Clear();
        }
    }

private:
    std::vector<String> mNames;
    const String mSceneName;
    Handle<PropertySet> mParent;
    std::unordered_map<String, AgentSizedObject*> mIndex;
    std::vector<Handle<PropertySet>> mSets;
};

void RunObjectsFloor(benchmark::State& state, bool timeMaking)
{
    ObjectsFloor floor(int(state.range(0)));
    for (auto _ : state) {
        if (!timeMaking)
            state.PauseTiming();
        floor.Make();
        if (!timeMaking)
            state.ResumeTiming();
        if (timeMaking)
            state.PauseTiming();
        floor.Remove();
        if (timeMaking)
            state.ResumeTiming();
    }
}

// The growth of the activation and the removal from 1000 to 4000 records is held to that of
// their floors: where the memory of 4000 records leaves the processor's second-level cache and
// that of 1000 largely stays, even the plain objects take more than 4x the time for 4x the records.
void BM_ActivationFloor(benchmark::State& state) { RunObjectsFloor(state, true); }
void BM_RemovalFloor(benchmark::State& state) { RunObjectsFloor(state, false); }
BENCHMARK(BM_ActivationFloor)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemovalFloor)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The floor of a whole open: the scene's file loaded through the cache, the floor's objects made
// and removed, the file unloaded again.
void BM_OpenFloor(benchmark::State& state)
{
    const int records = int(state.range(0));
    Handle<Scene> handle(OpenSetup::Get().SceneName(records));
    ObjectsFloor floor(records);
    for (auto _ : state) {
        if (!Load(handle)) {
            state.SkipWithError("the scene did not load");
            break;
        }
        floor.Make();
        floor.Remove();
        Unload(handle, state);
    }
}
BENCHMARK(BM_OpenFloor)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace
