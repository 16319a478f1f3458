// Opens the input as a scene the way a game does: the first part goes into the game data as
// "fuzz.scene", each further part as "scene1.scene", "scene2.scene", ... (scenes the first may
// reference), beside the scene module file and the class sets the project's scenes name. With a
// fresh object cache and script state per input, the scene is queued for opening and the frame
// step runs (load, activation, agents with their runtime sets, set-up, attachments, the finished
// callback); a second frame runs the destroy queues, and then every scene is removed. Nothing may
// crash, hang, leak or read outside its buffers, and no agent may outlive the removal.
// The seed of 100 000 transient records is some 7 MB: run it on its own
// (`fuzz_scene_open fuzz/corpus/scene_open/transient_100000`) and fuzz with the other seeds and
// -max_len=65536, since crossing over with it makes every input megabytes long.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FixedSceneFiles.h"
#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "MetaFileWriter.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/files/FileMemory.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneSubsystem.h"
#include "script/ScriptManager.h"

namespace {

// A property-set file as the engine writes it.
std::vector<uint8_t> SetFile(PropertySet& set)
{
    return fuzz::WriteMetaFile(&set, GetMetaClassDescription<PropertySet>());
}

std::vector<uint8_t> ClassSet(const char* label, const char* parent)
{
    PropertySet set;
    set.SetKeyValue<String>(Symbol("Label"), String(label));
    set.SetKeyValue<bool>(Symbol("Scene: Start Visibility"), true);
    if (parent)
        set.mParentList.push_back(Handle<PropertySet>(String(parent)));
    return SetFile(set);
}

// The files every input finds beside its scenes, written once: the scene module file and the
// class sets of the project the seeds come from (the test fixture HarborProject uses these names).
struct FixedFiles {
    std::vector<std::pair<String, std::vector<uint8_t>>> mFiles;

    FixedFiles()
    {
        fuzz::CacheScope cache;
        PropertySet module;
        SceneInstData::AddModuleKeys(module);
        PropertySet empty;
        mFiles = {{String(SceneInstData::kModulePropsName), SetFile(module)},
                  {String("module_null.prop"), SetFile(empty)},
                  {String("harbor_scene.prop"), ClassSet("scene", SceneInstData::kModulePropsName)},
                  {String("actor.prop"), ClassSet("actor", nullptr)},
                  {String("door.prop"), ClassSet("door", nullptr)},
                  {String("hat.prop"), ClassSet("hat", nullptr)}};
    }
};

const FixedFiles& Fixed() { return fuzz::FixedSceneFiles<FixedFiles>(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FixedFiles& fixed = Fixed();
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    for (const auto& [name, bytes] : fixed.mFiles)
        files.Put(name, bytes);
    std::vector<fuzz::Bytes> parts = fuzz::SplitParts(data, size);
    files.Put("fuzz.scene", parts[0]);
    for (size_t i = 1; i < parts.size(); ++i)
        files.Put(String(("scene" + std::to_string(i) + ".scene").c_str()), parts[i]);
    {
        fuzz::CacheScope cache;
        RegisterAgentModuleProps();
        ScriptManager::Initialize();
        ScriptManager::ExecuteCommand("opened = 0 function EngineOnSceneOpenFinished(s) opened = opened + 1 end");
        Scene::RequestOpen(String("fuzz.scene"), String());
        Scene::ProcessPendingScenes();
        Scene::ProcessPendingScenes();
        Scene::RemoveAllScenes();
        if (Agent::GetAgentList().GetHead())
            std::abort();
        SceneSubsystem::Reset();
        ScriptManager::Shutdown();
        ReleaseAgentModuleProps();
        // As the engine's shutdown does: scenes referencing each other let go before the cache.
        SceneSubsystem::ReleaseReferenceLocks();
    }
    return 0;
}
