// Reading a scene whose first half of records is kept and whose second half is transient: the
// transient records are dropped in one walk, so ten times the records cost about ten times the
// time, some more for the memory they take. A drop that searched again from the head for each
// record would pass the kept half every time and cost a hundred times (bench/floors.py holds the
// ratio to 30).
#include <benchmark/benchmark.h>

#include <memory>

#include "app/MetaInitialize.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "propset/PropertySet.h"
#include "resources/files/FileMemory.h"
#include "scene/Scene.h"
#include "QuietConsole.h"

namespace {

struct SceneBytes {
    std::unique_ptr<FileMemory> mpBody;
    std::vector<MetaStream::VersionEntry> mVersions;
};

// The stream body of a scene with `count` records; the second half is transient on its own sets.
SceneBytes WriteTransientScene(int count)
{
    Scene scene;
    scene.SetName("Harbor.scene");
    for (int i = 0; i < count; ++i) {
        auto* info = new Scene::AgentInfo;
        info->mAgentName = String("Agent") + String(i);
        info->mAgentSceneProps.SetKeyValue(Symbol("Scene: Transient"), i >= count / 2);
        scene.mAgentList.AddTail(info);
    }
    MetaStream out;
    out.mMode = eMetaStream_Write;
    out.mpFile = new FileMemory;
    Meta::PerformOperation(&scene, GetMetaClassDescription<Scene>(), nullptr, eMetaOpSerialize, &out);
    SceneBytes bytes;
    bytes.mpBody.reset(static_cast<FileMemory*>(out.mpFile));
    out.mpFile = nullptr;
    bytes.mVersions.assign(out.mVersions.begin(), out.mVersions.end());
    return bytes;
}

void BM_ReadTransientRecords(benchmark::State& state)
{
    UseQuietConsole();
    Meta::InitializeAllTypes();
    const SceneBytes bytes = WriteTransientScene(int(state.range(0)));
    for (auto _ : state) {
        bytes.mpBody->Seek(0, FileInterface::kSeekStart);
        MetaStream in;
        in.mMode = eMetaStream_Read;
        in.mpFile = bytes.mpBody.get();
        in.mVersions.assign(bytes.mVersions.begin(), bytes.mVersions.end());
        Scene scene;
        Meta::PerformOperation(&scene, GetMetaClassDescription<Scene>(), nullptr, eMetaOpSerialize, &in);
        in.mpFile = nullptr;
        if (scene.mAgentList.GetCount() != state.range(0) / 2)
            state.SkipWithError("the transient records were not dropped");
        benchmark::DoNotOptimize(scene.mAgentMap.size());
    }
}
BENCHMARK(BM_ReadTransientRecords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
