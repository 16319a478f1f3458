// Writing a save. Nothing is written over the previous save of the name until the new one is
// complete: part A goes to a fresh temporary file beside it (never written through a link) and is
// read back whole and compared with what was written, the image (when there is one) is appended
// to that file, and only then, flushed to disk, does the file take the save's name in one rename
// (FileReplacement.h). A save that fails anywhere removes its temporary files and leaves the old
// save as it was.
#include <cstdint>
#include <vector>

#include "app/GameEngine.h"
#include "propset/RuntimeProperties.h"
#include "app/SaveGame.h"
#include "app/SaveGameAgents.h"
#include "app/SaveGameFile.h"
#include "app/SaveGameImage.h"
#include "core/console/ConsoleBase.h"
#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "meta/stream/MetaStream.h"
#include "resources/files/FileReplacement.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/FileSys_Directory.h"
#include "resources/cache/ObjCacheMgr.h"
#include "script/ScriptManager.h"

namespace {

// The hardware exits stay held off on every way out of a save.
struct HardwareExitHold {
    HardwareExitHold() { AllowHardwareExits(false); }
    ~HardwareExitHold() { AllowHardwareExits(true); }
    HardwareExitHold(const HardwareExitHold&) = delete;
    HardwareExitHold& operator=(const HardwareExitHold&) = delete;
};

PropertySet* FindCachedSet(const String& name)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    HandleObjectInfo* entry = cache ? cache->FindCachedObject(name).Get() : nullptr;
    if (!entry || entry->mpObjectDescription != GetMetaClassDescription<PropertySet>())
        return nullptr;
    return PropertySet::FromHandle(Handle<PropertySet>(Ptr<HandleObjectInfo>(entry)));
}

// A set is stored without its parents; they are back in place right after.
bool WriteSetWithoutParents(MetaStream& stream, PropertySet& set)
{
    if (set.mParentList.empty())
        return Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                      &stream) == eMetaOp_Succeed;
    List<Handle<PropertySet>> parents;
    parents.swap(set.mParentList);
    const MetaOpResult result =
        Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    set.mParentList.swap(parents);
    return result == eMetaOp_Succeed;
}

// Part A: the record, the sets it names and the reserved bytes.
// The runtime sets come as the capture held them, in the order of their names: looking thousands
// of names up again (each far from the processor's caches) is spared.
bool WritePartA(MetaStream& stream, SaveGame& record, const std::vector<Handle<PropertySet>>& runtimeSets)
{
    bool ok = Meta::PerformOperation(&record, GetMetaClassDescription<SaveGame>(), nullptr, eMetaOpSerialize,
                                     &stream) == eMetaOp_Succeed;
    for (const Handle<PropertySet>& handle : runtimeSets) {
        PropertySet* set = PropertySet::FromHandle(handle);
        ok = set && WriteSetWithoutParents(stream, *set) && ok;
    }
    for (const String& name : record.mAdditionalPropNames) {
        PropertySet* set = FindCachedSet(name);
        ok = set && WriteSetWithoutParents(stream, *set) && ok;
    }
    const uint8_t reserved[SaveGame::kReservedBytes] = {};
    ok = stream.WriteData(reserved, SaveGame::kReservedBytes) == SaveGame::kReservedBytes && ok;
    return ok && !stream.Failed();
}

void RemoveIfThere(FileSys_Directory& folder, const String& name)
{
    if (folder.Exists(name))
        folder.DeleteFile(name);
}

} // namespace

bool SaveGame::Save(const String& name, bool withImage)
{
    HardwareExitHold hold;
    FileSysBase* fs = FileSysBase::Get();
    Ptr<FileSys_Directory> user = fs ? fs->GetDirectory(FileSysBase::kUserDirectory) : Ptr<FileSys_Directory>();
    const String fileName = SaveFileName(name);
    if (!user || fileName.empty()) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SaveGame::Save: \"" << name << "\" does not name a save in the user folder.\n";
        return false;
    }
    const String folderPath = fs->GetDirectoryPath(FileSysBase::kUserDirectory);
    const String path = folderPath + fileName;

    SaveGame record;
    record.mLuaDoFile = ScriptManager::GetLastLoadedScriptName();
    RecordSavedAgents(record.mAgentInfo);
    std::vector<Handle<PropertySet>> runtimeSets;
    CaptureRuntimePropertyNames(record.mRuntimePropNames, runtimeSets);

    const String temporary = FileReplacement::TemporaryName(fileName);
    MetaStream stream;
    if (!stream.Open(folderPath + temporary, eMetaStream_Write))
        return false;
    // The stream's file is the temporary file itself, moved into place below.
    stream.SetWriteInPlace(true);
    // Its close reads the file back and compares it with the bytes written. The bytes came from
    // serialising the sets, so they are not parsed again: a load reads and checks the whole file
    // before it uses any of it.
    stream.SetReadBackCheck(true);
    const bool written = WritePartA(stream, record, runtimeSets);
    const bool closed = stream.Close();
    if (!written || !closed) {
        RemoveIfThere(*user, temporary);
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SaveGame::Save: Unable to write \"" << path << "\".\n";
        return false;
    }

    if (withImage && !AppendSaveImage(*user, temporary, fileName)) {
        RemoveIfThere(*user, temporary);
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SaveGame::Save: Unable to add the save image to \"" << path << "\".\n";
        return false;
    }

    if (!FileReplacement::Replace(*user, temporary, fileName)) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SaveGame::Save: Unable to replace \"" << path << "\".\n";
        return false;
    }

    GameEngine::SavePrefs(false);
    ConsoleOut(kConsoleLevelMessage, "FileSystem") << "Created \"" << path << "\".\n";
    return true;
}
