// Loads the input as a scene through the object cache (a fresh cache per input), as the engine
// loads "x.scene": the first part is the scene file, the parts after it class sets the records may
// name ("class0.prop", "class1.prop", ...). The records, the map and the referenced names are
// walked, the referenced scenes locked and unlocked, and the scene written back and read again.
// Nothing may crash, hang, leak or read outside its buffers; a record missing from the map, or a
// map entry naming a record that is not in the list, is a finding too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "core/container/Set.h"
#include "propset/PropertySet.h"
#include "scene/Scene.h"

namespace {

bool InList(Scene& scene, const Scene::AgentInfo* wanted)
{
    for (Scene::AgentInfo* info = scene.mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo>::Next(info))
        if (info == wanted)
            return true;
    return false;
}

void Walk(Scene& scene)
{
    const Symbol transient("Scene: Transient");
    for (Scene::AgentInfo* info = scene.mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo>::Next(info)) {
        Scene::AgentInfo* found = scene.FindAgentInfo(info->mAgentName);
        if (!found || !found->mAgentName.EqualsNoCase(info->mAgentName))
            std::abort();
        bool value = false;
        // A record read back never brings a transient agent with it.
        if (info->mAgentSceneProps.GetKeyValue<bool>(transient, value, true) && value)
            std::abort();
        Set<Symbol> keys;
        info->mAgentSceneProps.GetKeys(keys, true);
    }
    for (const auto& [name, info] : scene.mAgentMap)
        if (!info || !InList(scene, info) || name != info->mAgentName.LowerCaseCopy())
            std::abort();
    for (const HandleLock<Scene>& reference : scene.mReferencedScenes)
        (void)reference.GetObjectName().size();
    (void)scene.GetSceneAgent();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    std::vector<fuzz::Bytes> parts = fuzz::SplitParts(data, size);
    files.Put("fuzz.scene", parts[0]);
    for (size_t i = 1; i < parts.size(); ++i)
        files.Put(String(("class" + std::to_string(i - 1) + ".prop").c_str()), parts[i]);
    fuzz::CacheScope cache;
    {
        Handle<Scene> handle(String("fuzz.scene"));
        if (Scene* scene = handle.GetPtr()) {
            Walk(*scene);
            scene->LockReferencedScenes();
            scene->UnlockReferencedScenes();
            fuzz::WriteAndReadBack(scene, GetMetaClassDescription<Scene>());
        }
    }
    return 0;
}
