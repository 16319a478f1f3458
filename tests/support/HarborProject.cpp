/*
 * Builds scenes, class sets, module files and scripts as pairs of name and bytes, and joins them
 * into one list or one archive. The records enter two scene builders when the project is
 * constructed, but the scenes are turned into bytes only when Files or Archive runs, so edits made
 * to the builders before that call reach the output. Module files take a detour through a scratch
 * folder on disk, because their writer opens files through the engine's file system. The two
 * lookups at the end read a running engine and don't depend on the project.
 */
#include "support/HarborProject.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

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
    // Null means no parent, as for the actor, door and hat sets.
    if (parent)
        set.mParentList.push_back(Handle<PropertySet>(String(parent)));
    return WritePropertySetFile(set);
}

std::vector<uint8_t> ReadHostFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // If the file can't be opened, the two iterators are equal at once and the result is an empty
    // vector, with no error raised.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs WriteModulePropFiles with the folder as the game-data directory of the file system. The
// writer opens each file in the folder's "Properties\\Modules\\" subfolder, which a write finds
// only among the directories the file system searches: the folder is read with its subfolders
// and searched first while the writer runs, then the file system is as it was. Reading and
// writing a folder makes it the process's current folder: the current folder is restored too,
// since the scratch folder goes away.
void WriteModulesInto(FileSysBase& fs, const TempFolder& folder)
{
    std::error_code error;
    // With an error code, a failure gives an empty path instead of an exception, and the restore
    // at the end is then skipped.
    const std::filesystem::path current = std::filesystem::current_path(error);
    ::mkdir((folder.mPath + "/Properties").c_str(), 0755);
    ::mkdir((folder.mPath + "/Properties/Modules").c_str(), 0755);
    // Both are fetched before the scratch directory is installed, since the calls below replace
    // them.
    Ptr<FileSys_Directory> previous = fs.GetDirectory(FileSysBase::kGameDataDirectory);
    Ptr<FileSys_Directory> working = fs.GetWorkingDirectory();
    {
        DirectoryWin32 scratch(folder.EnginePath(), true);
        fs.SetDirectory(FileSysBase::kGameDataDirectory, &scratch);
        fs.AddDirectory(&scratch, true);
        // Remembered so that a writer already in the slot is neither replaced now nor cleared
        // afterwards.
        const bool sceneSlotEmpty = GetModulePropWriter(kModuleWriterScene) == nullptr;
        if (sceneSlotEmpty)
            SetModulePropWriter(kModuleWriterScene, &SceneInstData::CreateModuleProps);
        WriteModulePropFiles();
        if (sceneSlotEmpty)
            SetModulePropWriter(kModuleWriterScene, nullptr);
        // The file system was given the address of a local object, so both registrations are
        // undone before the block ends.
        fs.RemoveDirectory(&scratch);
        fs.SetDirectory(FileSysBase::kGameDataDirectory, previous.Get());
    }
    // The writes made the scratch folder the working directory; it is gone now.
    fs.StoreWorkingDirectory(working.Get());
    if (!current.empty())
        std::filesystem::current_path(current, error);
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
    // The first "Guy" is the agent, the second the node on it.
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
    // Declared outside the branches so that the files are still on disk when they are read back,
    // after any file system made here has gone.
    TempFolder folder("qv_modules");
    if (FileSysBase* fs = FileSysBase::Get()) {
        WriteModulesInto(*fs, folder);
    } else {
        TempFileSystem own;
        WriteModulesInto(*own.mpFileSys, folder);
    }
    std::vector<NamedFile> files;
    // Directory iteration has no fixed order, so the order of the module files in the result can
    // differ between machines.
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
    // Only the text after the last dot is replaced: "Intro.lua" becomes "Intro.lenc" and "a.b.lua"
    // becomes "a.b.lenc". Without a dot, rfind gives npos, substr keeps the whole name and the
    // ending is simply added.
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
