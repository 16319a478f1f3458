// Writes the demo's scene and the property sets it needs with the engine's own writers, as host
// files in one folder, for qv_pack to pack into the demo's scene archive:
//
//   demo.scene              the scene agent, "Walker" at the origin and the trigger "Gate" five
//                           units along x
//   demo_scene.prop         the scene agent's class set (inherits module_scene.prop)
//   demo_walker.prop        Walker's class set (inherits module_selectable.prop)
//   demo_gate.prop          Gate's class set (inherits module_trigger.prop), a box two units wide
//   module_scene.prop, module_selectable.prop, module_trigger.prop
//                           the module sets with their default keys
//
//   qv_demo_scene <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/math/Vector3.h"
#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"
#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "resources/cache/ObjCacheMgr.h"
#include "resources/files/MetaStreamMemory.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneKeyNames.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "qv_demo_scene: %s\n", message.c_str());
    return 1;
}

// The object as a whole meta-stream file, written by its type's serializer into a blocked
// stream, as the game's files are.
bool WriteMetaFile(void* object, MetaClassDescription* type, Bytes& out)
{
    return MetaStreamMemory::WriteObject(object, type, out);
}

bool WriteHostFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Names the set's parent without loading it: the stored form of a set holds its parents' names.
void NameParent(PropertySet& set, const char* parent)
{
    set.mParentList.push_back(Handle<PropertySet>(String(parent)));
}

// A visible record at the position, inheriting the class set.
Scene::AgentInfo* AddRecord(Scene& scene, const char* name, const char* classSet, const Vector3& at)
{
    auto* info = new Scene::AgentInfo;
    info->mAgentName = name;
    NameParent(info->mAgentSceneProps, classSet);
    info->mAgentSceneProps.SetKeyValue<bool>(SceneKeyNames::kStartVisibility, true);
    info->mAgentSceneProps.SetKeyValue<Vector3>(SceneKeyNames::kStartPosition, at);
    scene.mAgentList.AddTail(info);
    scene.mAgentMap[info->mAgentName.LowerCaseCopy()] = info;
    return info;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return Fail("usage: qv_demo_scene <folder>");
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Fail("cannot make the folder \"" + folder + "\"");

    SetMainThread();
    ScratchPool::Lock();
    ScratchPool::Unlock();
    Meta::InitializeAllTypes();
    // Handles by name need a cache to name their entries.
    auto* cache = new ObjCacheMgr;

    struct File {
        std::string mName;
        Bytes mBytes;
    };
    std::vector<File> files;
    auto add = [&](const char* name, void* object, MetaClassDescription* type) {
        files.push_back({name, {}});
        return WriteMetaFile(object, type, files.back().mBytes);
    };
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    bool ok = true;

    PropertySet sceneModule, selectableModule, triggerModule;
    SceneInstData::AddModuleKeys(sceneModule);
    Selectable::AddModuleKeys(selectableModule);
    NameParent(triggerModule, "module_selectable.prop");
    Trigger::AddModuleKeys(triggerModule);
    ok = add(SceneInstData::kModulePropsName, &sceneModule, setType) && ok;
    ok = add("module_selectable.prop", &selectableModule, setType) && ok;
    ok = add("module_trigger.prop", &triggerModule, setType) && ok;

    PropertySet sceneClass, walkerClass, gateClass;
    NameParent(sceneClass, SceneInstData::kModulePropsName);
    NameParent(walkerClass, "module_selectable.prop");
    NameParent(gateClass, "module_trigger.prop");
    // Wider than the module's box, so a walker crossing it in large frame steps still overlaps.
    gateClass.SetKeyValue<Vector3>(Symbol("Extents Min"), Vector3(-1.0f, 0.0f, -1.0f));
    gateClass.SetKeyValue<Vector3>(Symbol("Extents Max"), Vector3(1.0f, 1.0f, 1.0f));
    ok = add("demo_scene.prop", &sceneClass, setType) && ok;
    ok = add("demo_walker.prop", &walkerClass, setType) && ok;
    ok = add("demo_gate.prop", &gateClass, setType) && ok;

    {
        Scene scene;
        scene.SetName(String("demo.scene"));
        AddRecord(scene, "demo.scene", "demo_scene.prop", Vector3(0.0f, 0.0f, 0.0f));
        AddRecord(scene, "Walker", "demo_walker.prop", Vector3(0.0f, 0.0f, 0.0f));
        AddRecord(scene, "Gate", "demo_gate.prop", Vector3(5.0f, 0.0f, 0.0f));
        ok = add("demo.scene", &scene, GetMetaClassDescription<Scene>()) && ok;
    }
    if (!ok)
        return Fail("a file could not be serialized");

    for (const File& file : files)
        if (!WriteHostFile(folder + "/" + file.mName, file.mBytes))
            return Fail("cannot write \"" + folder + "/" + file.mName + "\"");
    delete cache;
    std::printf("qv_demo_scene: %s: %zu files\n", folder.c_str(), files.size());
    return 0;
}
