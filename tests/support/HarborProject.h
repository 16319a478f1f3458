#pragma once
// The harbor project: game data for whole-engine runs, fuzz seeds and benchmarks, written by the
// engine's own writers. "Harbor.scene" holds its scene agent (whose class set inherits the scene
// module), Guy, Door, Hat (attached to Guy's node by its attach keys) and a transient record,
// Gull; "Overlay.scene" holds its scene agent and Boat. Beside them: the class sets the records
// name, the module files WriteModulePropFiles writes, and the scripts, enciphered as shipped.
// The scenes can be edited in memory before the files are written (hostile variants, more
// records); the archive writer puts everything into one archive.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scene/Agent.h"
#include "scene/Scene.h"
#include "support/SceneBuilder.h"

namespace test {

using NamedFile = std::pair<std::string, std::vector<uint8_t>>;

// The class sets of the project's records.
inline constexpr const char* kHarborSceneClass = "harbor_scene.prop"; // inherits "module_scene.prop"
inline constexpr const char* kActorClass = "actor.prop";
inline constexpr const char* kDoorClass = "door.prop";
inline constexpr const char* kHatClass = "hat.prop";

// The attach keys on a record: attached to the named node of the named agent.
void SetAttach(Scene::AgentInfo* record, const char* agent, const char* node);

// Harbor's records in order: the scene agent (named as the builder's scene), Guy, Door, Hat (on
// Guy's node "Guy"), Gull (transient).
void AddHarborRecords(SceneBuilder& harbor);
// Overlay's records: the scene agent, Boat.
void AddOverlayRecords(SceneBuilder& overlay);

// The class sets as property-set files; the scene's class set has "module_scene.prop" as parent.
std::vector<NamedFile> WriteHarborClassSets();

// The module files as WriteModulePropFiles writes them, read back from a scratch folder that is
// the game-data folder while it runs (a file system of its own when the process has none). The
// scene module's writer is put in its slot when the slot is empty.
std::vector<NamedFile> WriteModuleFiles();

class HarborProject {
public:
    HarborProject();
    HarborProject(const HarborProject&) = delete;
    HarborProject& operator=(const HarborProject&) = delete;

    // A script by its ".lua" name; it is stored enciphered under its ".lenc" name.
    void AddScript(const std::string& name, const std::string& text);

    // Every file: the two scenes, the class sets, the module files and the scripts.
    std::vector<NamedFile> Files();
    // The same files in one archive, written by the engine's archive writer.
    std::vector<uint8_t> Archive();

    SceneBuilder mHarbor{"Harbor.scene"};
    SceneBuilder mOverlay{"Overlay.scene"};
    std::vector<NamedFile> mScripts;
};

// The text of the running scripts' global `stage`, through which the end-to-end scripts tell how
// far they got (empty when it holds none).
std::string ScriptStage();
// The agent of that name (any case), or null.
Agent* FindAgentNamed(const char* name);

} // namespace test
