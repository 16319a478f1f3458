#include "support/HarborProject.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "propset/PropertySet.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileSysBase.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/SceneInstData.h"
#include "scene/SceneKeyNames.h"
#include "script/ScriptManager.h"
#include "support/ScriptFixture.h"
#include "support/TempFileSystem.h"

namespace test {

namespace {

Scene::AgentInfo* AddVisible(SceneBuilder& scene, const char* name, std::initializer_list<const char*> classSets)
{
    Scene::AgentInfo* record = scene.AddRecord(name, classSets);
    scene.SetKey<bool>(record, "Scene: Start Visibility", true);
    return record;
}

std::vector<uint8_t> ClassSet(const char* label, const char* parent)
{
    PropertySet set;
    set.SetKeyValue<String>(Symbol("Label"), String(label));
    if (parent)
        set.mParentList.push_back(Handle<PropertySet>(String(parent)));
    return WritePropertySetFile(set);
}

std::vector<uint8_t> ReadHostFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs WriteModulePropFiles with the folder as the game-data directory of the file system.
void WriteModulesInto(FileSysBase& fs, const TempFolder& folder)
{
    ::mkdir((folder.mPath + "/Properties").c_str(), 0755);
    ::mkdir((folder.mPath + "/Properties/Modules").c_str(), 0755);
    DirectoryWin32 scratch(folder.EnginePath(), false);
    Ptr<FileSys_Directory> previous = fs.GetDirectory(FileSysBase::kGameDataDirectory);
    fs.SetDirectory(FileSysBase::kGameDataDirectory, &scratch);
    const bool sceneSlotEmpty = GetModulePropWriter(kModuleWriterScene) == nullptr;
    if (sceneSlotEmpty)
        SetModulePropWriter(kModuleWriterScene, &SceneInstData::CreateModuleProps);
    WriteModulePropFiles();
    if (sceneSlotEmpty)
        SetModulePropWriter(kModuleWriterScene, nullptr);
    fs.SetDirectory(FileSysBase::kGameDataDirectory, previous.Get());
}

} // namespace

void SetAttach(Scene::AgentInfo* record, const char* agent, const char* node)
{
    record->mAgentSceneProps.SetKeyValue<bool>(SceneKeyNames::kAttached, true);
    record->mAgentSceneProps.SetKeyValue<String>(SceneKeyNames::kAttachAgent, String(agent));
    record->mAgentSceneProps.SetKeyValue<Symbol>(SceneKeyNames::kAttachNode, Symbol(node));
}

void AddHarborRecords(SceneBuilder& harbor)
{
    AddVisible(harbor, harbor.Get().GetName().c_str(), {kHarborSceneClass});
    AddVisible(harbor, "Guy", {kActorClass});
    AddVisible(harbor, "Door", {kDoorClass});
    SetAttach(AddVisible(harbor, "Hat", {kHatClass}), "Guy", "Guy");
    harbor.SetTransient(AddVisible(harbor, "Gull", {kActorClass}));
}

void AddOverlayRecords(SceneBuilder& overlay)
{
    AddVisible(overlay, overlay.Get().GetName().c_str(), {kHarborSceneClass});
    AddVisible(overlay, "Boat", {kActorClass});
}

std::vector<NamedFile> WriteHarborClassSets()
{
    return {{kHarborSceneClass, ClassSet("scene", SceneInstData::kModulePropsName)},
            {kActorClass, ClassSet("actor", nullptr)},
            {kDoorClass, ClassSet("door", nullptr)},
            {kHatClass, ClassSet("hat", nullptr)}};
}

std::vector<NamedFile> WriteModuleFiles()
{
    TempFolder folder("qv_modules");
    if (FileSysBase* fs = FileSysBase::Get()) {
        WriteModulesInto(*fs, folder);
    } else {
        TempFileSystem own;
        WriteModulesInto(*own.mpFileSys, folder);
    }
    std::vector<NamedFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.mPath + "/Properties/Modules"))
        files.emplace_back(entry.path().filename().string(), ReadHostFile(entry.path()));
    return files;
}

HarborProject::HarborProject()
{
    AddHarborRecords(mHarbor);
    AddOverlayRecords(mOverlay);
}

void HarborProject::AddScript(const std::string& name, const std::string& text)
{
    mScripts.emplace_back(name.substr(0, name.rfind('.')) + ".lenc", EncipherScript(text));
}

std::vector<NamedFile> HarborProject::Files()
{
    std::vector<NamedFile> files = {{"Harbor.scene", mHarbor.Write()}, {"Overlay.scene", mOverlay.Write()}};
    for (std::vector<NamedFile> more : {WriteHarborClassSets(), WriteModuleFiles(), mScripts})
        files.insert(files.end(), more.begin(), more.end());
    return files;
}

std::vector<uint8_t> HarborProject::Archive() { return WriteArchiveFile(Files()); }

std::string ScriptStage()
{
    const auto results = ScriptManager::ExecuteCommand("return stage");
    return results.IsEmpty() ? std::string() : std::string(results[0].c_str());
}

Agent* FindAgentNamed(const char* name) { return Agent::FindAgent(String(name)).Get(); }

} // namespace test
