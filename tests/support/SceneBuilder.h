#pragma once
// Scene files for tests, written by the engine's own writers: a scene built in memory (records
// with names, class sets, start keys and transient flags, referenced scenes by name) and written
// through the scene's own Serialize; class sets written as property-set files; archives written
// by the archive writer. Hostile variants come from editing the scene in memory before writing.
// Handles by name need an object cache.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "propset/PropertySet.h"
#include "scene/Scene.h"

namespace test {

// The cache entry a file's handle names: the entry of the name as the cache knows it (a new name
// gets the type of its extension), else a new one of the given type. A file may name any
// resource, so a name of another type than the handle's is kept as it is and written as it is.
// Null without an object cache.
Ptr<HandleObjectInfo> FileEntry(const char* name, MetaClassDescription* type);
template <class T>
Handle<T> FileHandle(const char* name)
{
    return Handle<T>(FileEntry(name, GetMetaClassDescription<T>()));
}

class SceneBuilder {
public:
    explicit SceneBuilder(const char* name);
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;

    // A record appended to the list and entered in the map; its scene properties inherit from the
    // named class sets (by name only: the sets need not exist while the scene is built).
    Scene::AgentInfo* AddRecord(const char* name, std::initializer_list<const char*> classSets = {});
    // A start key on the record's own scene properties.
    template <class T>
    void SetKey(Scene::AgentInfo* record, const char* key, const T& value)
    {
        record->mAgentSceneProps.SetKeyValue(Symbol(key), value);
    }
    // "Scene: Transient" on the record's own scene properties.
    void SetTransient(Scene::AgentInfo* record, bool transient = true);
    // A referenced scene by name; it is neither loaded nor checked (a file may name anything).
    void AddReference(const char* sceneName);

    // The scene to edit before writing.
    Scene& Get() { return mScene; }
    // The whole file, as the scene's Serialize writes it into a meta stream.
    std::vector<uint8_t> Write(bool blocked = true);

private:
    Scene mScene;
};

// A whole meta-stream file holding the object, written by its type's Serialize.
std::vector<uint8_t> WriteSceneFile(Scene& scene, bool blocked = true);
// A property-set file (a class set) as the engine writes it.
std::vector<uint8_t> WritePropertySetFile(PropertySet& set, bool blocked = true);
// A resource archive holding the files, written by the engine's archive writer. Of two files of
// one name (letter case aside) the later one is taken, in the earlier one's place.
std::vector<uint8_t> WriteArchiveFile(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);

} // namespace test
