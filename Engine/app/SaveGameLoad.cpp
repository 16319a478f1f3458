// Loading a save at the frame after a script asked for it. The file is read whole and checked
// while the game still runs; only a save that can be restored tears the running game down. The
// stored sets then go into the runtime sets of their names, and the saved script is asked to run
// in the same frame (the script step follows in the main loop), which opens the scenes again.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "anim/PlaybackController.h"
#include "propset/RuntimeProperties.h"
#include "app/SaveGame.h"
#include "app/SaveGameFile.h"
#include "core/console/ConsoleBase.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogSystem.h"
#include "propset/PropertySet.h"
#include "meta/stream/MetaStream.h"
#include "resources/cache/ObjCacheMgr.h"
#include "resources/files/FileNameListing.h"
#include "resources/files/FileSysBase.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"

namespace {

// Closes the scenes, dialogs, scripts and controllers of the running game, empties its runtime
// sets and unloads what the cache may unload.
void ResetRunningGame()
{
    ResetDialogUIForward();
    DialogManager::StopAllDialogs();
    Scene::RemoveAllScenes();
    ScriptManager::Shutdown();
    SaveGame::ClearRuntimeProperties(false);
    PlaybackController::KillAll();
    PlaybackController::FreeUnreferenced();
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAll();
}

// One line per restored set, at a level below the console's usual detail.
constexpr int32_t kRestoredLineLevel = 5;

// The line goes to the console in one piece: the console flushes after every part it is given.
// It is put together in one text, made once at its full length.
void LogRestored(const String& name)
{
    ConsoleBase& console = ConsoleOut(kRestoredLineLevel);
    if (!console.mbEnabled)
        return;
    static constexpr char kPrefix[] = "Restored from save game:  ";
    String line;
    line.reserve(sizeof(kPrefix) + name.size());
    line.append(kPrefix).append(name).append(1, '\n');
    console << std::move(line);
}

// Readies a stored set to become the runtime set of its name: as a set made afresh would be after
// the restore, without parents and with only the save flag of its own, its keys where the read put
// them. A set still waiting for its post-load step is not taken.
bool ReadyToTake(PropertySet& stored)
{
    if (stored.mPropertyFlags.IsSet(PropertySet::eWaitsForPostLoad))
        return false;
    stored.ClearParents();
    stored.mPropertyFlags.mFlags &= PropertySet::eSaveInSaveGames;
    return true;
}

// The runtime set of that name, only when it is one: a restore never writes into a set read from
// a file, such as the preferences. Where a set must be made, `made` (when given) is taken instead.
// Every name passed the name rules as its set was read, before the reset, which changes no file;
// the reset may have changed the cache, so the name's entry is checked again.
PropertySet* RuntimeSetNamed(const String& name, bool create, std::unique_ptr<PropertySet>* made = nullptr)
{
    // One look-up of the name answers both the check and the set.
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    Ptr<HandleObjectInfo> found = cache ? cache->FindCachedObject(name) : nullptr;
    if (!SaveGameFile::IsRestoreTargetEntry(found.Get()))
        return nullptr;
    Handle<PropertySet> handle;
    if (create) {
        handle = GetOrCreateRuntimePropertySet(name, found.Get(), made);
    } else if (HandleObjectInfo* entry = found.Get()) {
        if (entry->mpObject && entry->mpObjectDescription == GetMetaClassDescription<PropertySet>())
            handle = Handle<PropertySet>(Ptr<HandleObjectInfo>(entry));
    }
    PropertySet* set = PropertySet::FromHandle(handle);
    return set && set->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties) ? set : nullptr;
}

// The runtime set of a cache entry when more than the cache refers to it, so that the reset will
// keep it; null otherwise.
PropertySet* HeldRuntimeSet(HandleObjectInfo* entry)
{
    if (!entry || entry == HandleObjectInfo::GetEmptyNameEntry() || !entry->mpObject ||
        entry->mpObjectDescription != GetMetaClassDescription<PropertySet>() || entry->mHandleCount < 2)
        return nullptr;
    auto* set = static_cast<PropertySet*>(entry->mpObject);
    return set->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties) ? set : nullptr;
}

// What the load learns of each stored runtime set as it is read, while the set's keys are at hand
// and with one look-up of its name: whether the name may be restored (the first refused is
// kept), and which set its keys name as their owner. Those for a runtime set the reset will keep
// name that set already, so that the restore moves them without visiting each again.
struct StoredSetNotes {
    FileNameListing& mFiles;
    String mRefusedName;
    std::vector<PropertySet*> mKeyOwners;

    void operator()(const String& name, PropertySet& stored)
    {
        ObjCacheMgr* cache = ObjCacheMgr::Get();
        Ptr<HandleObjectInfo> found = cache ? cache->FindCachedObject(name) : nullptr;
        if (mRefusedName.empty() &&
            !(SaveGameFile::IsRestoreTargetName(name, &mFiles) && SaveGameFile::IsRestoreTargetEntry(found.Get())))
            mRefusedName = name;
        PropertySet* held = HeldRuntimeSet(found.Get());
        if (held)
            stored.NameOwnerOfKeys(held);
        mKeyOwners.push_back(held ? held : &stored);
    }
};

// `keyOwners` holds, for each stored runtime set, the set its keys name as their owner.
void Restore(SaveFileContents& contents, const std::vector<PropertySet*>& keyOwners)
{
    SaveGame& loaded = SaveGame::GetLoadedSave();
    // The name sets change hands whole (the engine's sets have no move, and the assignment would
    // copy every name); the rest of the record is assigned.
    Set<String> runtimeNames;
    Set<String> additionalNames;
    runtimeNames.swap(contents.mRecord.mRuntimePropNames);
    additionalNames.swap(contents.mRecord.mAdditionalPropNames);
    loaded = contents.mRecord;
    loaded.mRuntimePropNames.swap(runtimeNames);
    loaded.mAdditionalPropNames.swap(additionalNames);

    size_t index = 0;
    for (const String& name : loaded.mRuntimePropNames) {
        std::unique_ptr<PropertySet>& storedSet = contents.mRuntimeSets[index++];
        // A set the reset flushed is made again: the stored set itself becomes it, so its keys
        // stay where the read put them instead of moving one by one.
        std::unique_ptr<PropertySet>* offer = ReadyToTake(*storedSet) ? &storedSet : nullptr;
        PropertySet* set = RuntimeSetNamed(name, true, offer);
        if (!set) {
            ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SaveGame::ProcessPendingLoad: \"" << name
                                        << "\" is not a runtime property set and is not restored.\n";
            continue;
        }
        const bool keysNameSet = keyOwners[index - 1] == set;
        if (!storedSet) {
            // Keys read for a set the reset let go name it still.
            if (!keysNameSet)
                set->NameOwnerOfKeys(set);
            LogRestored(name);
            continue;
        }
        PropertySet* stored = storedSet.get();
        set->ClearKeys(true);
        set->mPropVersion = 0;
        LogRestored(name);
        // The stored keys replace the set's own (moved, not copied); its parents stay as the
        // running game made them.
        if (keysNameSet)
            set->TakeNamedKeysFrom(stored);
        else
            set->TakeKeysFrom(stored);
        set->mPropVersion = stored->mPropVersion;
        if (stored->mPropertyFlags.IsSet(PropertySet::eSaveInSaveGames))
            set->mPropertyFlags.Set(PropertySet::eSaveInSaveGames);
    }

    index = 0;
    for (const String& name : loaded.mAdditionalPropNames) {
        PropertySet* stored = contents.mAdditionalSets[index++].get();
        LogRestored(name);
        if (PropertySet* set = RuntimeSetNamed(name, false))
            set->ImportFrom(stored, false, true, Handle<PropertySet>());
    }
}

} // namespace

bool SaveGame::ProcessPendingLoad()
{
    const String requested = GetPendingLoadName();
    if (requested.empty())
        return false;
    RequestLoad(String());

    // A script name starts a new game: the running one goes, the loaded save stays.
    if (requested.Extension() == "lua") {
        ResetRunningGame();
        ScriptManager::RequestScriptLoad(requested);
        return true;
    }

    String file = requested;
    file.SetExtension("save");
    SaveFileContents contents;
    String reason;
    MetaStream stream;
    // One listing of each search folder answers for all stored set names.
    FileNameListing files(FileSysBase::Get());
    StoredSetNotes notes{files, String(), {}};
    if (!stream.Open(file, eMetaStream_Read))
        reason = "it cannot be opened";
    else if (SaveGameFile::Read(stream, contents, reason, std::ref(notes)))
        SaveGameFile::CheckRestorable(contents, reason, &files, &notes.mRefusedName);
    stream.Close();
    if (!reason.empty()) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SaveGame::ProcessPendingLoad: \"" << file << "\" is not loaded: " << reason
                                    << ". The game goes on.\n";
        return false;
    }

    ResetRunningGame();
    Restore(contents, notes.mKeyOwners);
    if (!GetLoadedSave().mLuaDoFile.empty())
        ScriptManager::RequestScriptLoad(GetLoadedSave().mLuaDoFile);
    return true;
}
