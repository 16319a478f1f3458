// The script functions of resources: creating, loading, preloading, saving, reverting,
// unloading and deleting resources, their names, the object cache's loading callback and the
// manifest of cached resources. A resource argument is a resource name (its type from its
// extension) or the script object of a cache entry.
#include "meta/MetaContainerDescriptions.h"
#include "core/console/ConsoleBase.h"
#include "core/container/Set.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "resources/cache/CacheServices.h"
#include "resources/files/FileSysBase.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"

namespace {

// Meta operation 13 of the handle: the resources the object depends on are loaded. A failure is
// logged with the handle's debug name. Answers the operation's result.
MetaOpResult LoadDependentResources(HandleBase& handle)
{
    // The description is that of HandleBase itself, so both operations below are performed on the
    // handle and not directly on the object it refers to.
    MetaClassDescription* type = GetMetaClassDescription<HandleBase>();
    const MetaOpResult result = Meta::PerformOperation(&handle, type, nullptr, eMetaOpLoadDependentResources, nullptr);
    // Only an outright failure is logged; other results go back to the caller without a message.
    // If the debug name cannot be had either, the failure is seen only in the result.
    if (result == eMetaOp_Fail) {
        String debugName;
        if (Meta::PerformOperation(&handle, type, nullptr, eMetaOpGetDebugName, &debugName) == eMetaOp_Succeed)
            ConsoleOut(kConsoleLevelMessage) << "\"" << debugName << "\": Failed to load all dependant resources.\n";
    }
    return result;
}

// The cache entry of a name, with the type of its extension.
HandleBase HandleOfName(const String& name)
{
    return HandleBase(name, MetaClassDescription::FindByExtension(name.Extension().c_str()));
}

// Pushes the table of the entry's script object (nil without an entry).
void PushEntry(lua_State* L, const HandleBase& handle)
{
    // A count of 0 means nothing was pushed. The nil then fills the slot, so a caller can return 1
    // in both cases.
    if (ScriptManager::PushScriptObject(L, handle) == 0)
        lua_pushnil(L);
}

// "Load" and "PreLoad".
int LoadResource(lua_State* L, bool preload)
{
    if (lua_istable(L, 1)) {
        // A resource's own object is handed back as it is, not loaded; a table without one gives
        // back the arguments.
        ScriptObject* object = ScriptManager::GetScriptObjectParameter(L, 1, false);
        if (!object)
            return lua_gettop(L);
        lua_settop(L, 0);
        object->PushTable(L);
        return 1;
    }
    // Lua counts numbers as strings here, so a number goes on as a name. Nil, a boolean or a
    // function gives nil without a message.
    if (!lua_isstring(L, 1)) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    HandleBase handle = HandleOfName(name);
    // There is no separate load call: whether the handle yields an object pointer decides between
    // success and the message below.
    if (handle.GetHandleObjectPointer()) {
        // The result is not looked at: when a dependency fails to load, the script still gets the
        // resource's table and the failure is only logged.
        if (preload)
            LoadDependentResources(handle);
        PushEntry(L, handle);
        return 1;
    }
    String position;
    ScriptManager::GetScriptPosition(position, L);
    ConsoleOut(kConsoleLevelMessage) << position << (preload ? ": Failed to preload \"" : ": Failed to load \"") << name << "\"\n";
    lua_pushnil(L);
    return 1;
}

// "Create" without the argument handling; answers the script's result.
bool CreateResource(String name, bool inUserDirectory, bool inCacheOnly)
{
    FileSysBase* fs = FileSysBase::Get();
    if (!fs)
        return false;
    // The slashes are turned first so that the write check and the split into file and folder see
    // the same form: "a/b.prop" becomes "a\b.prop", whose file is "b.prop".
    name.ForwardSlashesToBackslashes();
    if (!name.empty() && !ScriptPaths::CheckWrite(name))
        return false;
    const String file = name.FileName();
    const String folder = name.FilePath();

    Ptr<FileSys_Directory> directory;
    // The user directory takes precedence over a folder in the name. The working directory is
    // changed in this branch and in the last one, but not when the folder's path is created, and
    // it is not set back afterwards.
    if (inUserDirectory) {
        directory = fs->GetDirectory(FileSysBase::kUserDirectory);
        fs->SetWorkingDirectory(FileSysBase::kUserDirectory);
    } else if (!folder.empty()) {
        directory = fs->CreatePath(folder);
    } else {
        directory = fs->GetDirectory(FileSysBase::kGameDataDirectory);
        fs->SetWorkingDirectory(FileSysBase::kGameDataDirectory);
    }
    if (!directory)
        return false;
    // Only a bare name gets the directory's path put in front; a name that brought its own folder
    // stays as it was given.
    if (folder.empty())
        name = directory->GetPath() + file;

    // An empty answer means that no file matched. The search is ended before the result is acted
    // on, so the early return below does not leave it open.
    const bool exists = !directory->FindFirstFile(file).empty();
    directory->EndFind();
    // An existing file is never overwritten, and it also blocks a resource that was to live in the
    // cache only.
    if (exists) {
        ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << "File \"" << name << "\" already exists!\n";
        return false;
    }

    MetaClassDescription* type = MetaClassDescription::FindByExtension(file.Extension().c_str());
    if (!type)
        return false;
    // From here on this function owns the object: every way out must either delete it or have
    // handed it to the cache.
    void* object = type->New();
    if (!object)
        return false;
    // The object is named by its file name without the folder, the same name it gets in the cache.
    // The result is not checked, so creation goes on if the type does not take a name.
    String objectName = file;
    Meta::PerformOperation(object, type, nullptr, eMetaOpSetObjectName, &objectName);

    if (inCacheOnly) {
        ObjCacheMgr* cache = ObjCacheMgr::Get();
        HandleObjectInfo* entry = cache ? cache->AddCachedObject(file, object, type).Get() : nullptr;
        // A name the cache already holds keeps its entry; the new object would be lost there.
        if (!entry || entry->mpObject != object) {
            // The entry does not hold this object, or there is no entry, so it still belongs to
            // this function.
            type->Delete(object);
            return false;
        }
        return true;
    }

    MetaStream stream;
    bool written = false;
    if (stream.Open(name, eMetaStream_Write)) {
        Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &stream);
        // The failure state is read while the stream is still open. Below, Close stands to the
        // left of the && so that it runs even when serialising failed.
        written = !stream.Failed();
        // Closing writes the file: only a file that was written counts as created.
        written = stream.Close() && written;
    }
    // The object was needed only for its serialised form; on this path it is not put into the
    // cache.
    type->Delete(object);
    if (written)
        ConsoleOut(kConsoleLevelMessage, "FileSystem") << "Created: \"" << name << "\"\n";
    return written;
}

// The cache entry a resource argument gives, the argument then removed with all others.
struct EntryArgument {
    // Reads stack index 1, so it has to be constructed before the caller clears the stack.
    explicit EntryArgument(lua_State* L) : mHandle(ScriptManager::GetHandleParameter(L, 1)) {}
    // Looks the entry up through the handle on each call and may answer null, which callers test
    // before use.
    HandleObjectInfo* Get() const { return GetCacheEntry(mHandle); }
    HandleBase mHandle;
};

} // namespace

QV_SCRIPT_FUNCTION(Resources, Create)
{
    const int count = lua_gettop(L);
    const String name = ScriptArgs::Text(L, 1);
    // A missing flag is false. Lua's own truth applies to a given one: the number 0 counts as
    // true, only nil and false do not.
    const bool inUserDirectory = count >= 2 && lua_toboolean(L, 2);
    const bool inCacheOnly = count >= 3 && lua_toboolean(L, 3);
    lua_settop(L, 0);
    lua_pushboolean(L, CreateResource(name, inUserDirectory, inCacheOnly));
    return 1;
}

QV_SCRIPT_FUNCTION(Resources, ResourceExists)
{
    bool exists = false;
    if (lua_istable(L, 1)) {
        // For a table the question is only whether it belongs to a script object; the cache is not
        // asked.
        exists = ScriptManager::GetScriptObjectParameter(L, 1, false) != nullptr;
    } else if (lua_isstring(L, 1)) {
        ObjCacheMgr* cache = ObjCacheMgr::Get();
        exists = cache && cache->ExistCachedObject(ScriptArgs::Text(L, 1));
    }
    lua_settop(L, 0);
    lua_pushboolean(L, exists);
    return 1;
}

QV_SCRIPT_FUNCTION(Resources, Load) { return LoadResource(L, false); }

QV_SCRIPT_FUNCTION(Resources, PreLoad) { return LoadResource(L, true); }

QV_SCRIPT_FUNCTION(Resources, UnloadAll)
{
    lua_settop(L, 0);
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAll();
    return 0;
}

QV_SCRIPT_FUNCTION(Resources, Unload)
{
    EntryArgument entry(L);
    lua_settop(L, 0);
    if (entry.Get())
        entry.Get()->Unload();
    return 0;
}

QV_SCRIPT_FUNCTION(Resources, ResourceSetNonPurgable)
{
    EntryArgument entry(L);
    // Without a second argument this reads false, so the call then takes the mark away.
    const bool flag = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (entry.Get())
        entry.Get()->SetNonPurgeable(flag);
    return 0;
}

QV_SCRIPT_FUNCTION(Resources, Revert)
{
    EntryArgument entry(L);
    const String fileName = ScriptArgs::Text(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, entry.Get() && entry.Get()->Reload(fileName));
    return 1;
}

QV_SCRIPT_FUNCTION(Resources, Save)
{
    EntryArgument entry(L);
    lua_settop(L, 0);
    HandleObjectInfo* info = entry.Get();
    // The order matters: the entry must exist before its name is read, and the write check must
    // pass before anything is saved.
    lua_pushboolean(L, info && ScriptPaths::CheckWrite(info->mObjectName) && info->QuickSave());
    return 1;
}

QV_SCRIPT_FUNCTION(Resources, SavePrefs)
{
    lua_settop(L, 0);
    auto save = GetCacheServices().mpSavePrefs;
    // The save function is an optional hook; when none is set the script gets false.
    lua_pushboolean(L, save && save(true));
    return 1;
}

QV_SCRIPT_FUNCTION(Resources, ResourceSetLoadingCall)
{
    const String command = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    ObjCacheMgr::SetLoadingCallback(command);
    return 0;
}

QV_SCRIPT_FUNCTION(Resources, ResourceDelete)
{
    EntryArgument argument(L);
    lua_settop(L, 0);
    HandleObjectInfo* entry = argument.Get();
    if (!entry || !ScriptPaths::CheckWrite(entry->mObjectName)) {
        lua_pushboolean(L, false);
        return 1;
    }
    // The name is copied before the entry is unloaded and flushed, because the file is deleted by
    // it at the end.
    const String name = entry->mObjectName;
    entry->Unload();
    // A script that kept the resource's table holds an object that stands for nothing now.
    if (ScriptObject* object = ScriptManager::FindScriptObject(entry))
        object->SetObject(nullptr, nullptr);
    // Cleared before the flush, so that a mark set earlier by ResourceSetNonPurgable is no longer
    // on the entry when the cache is asked to drop it.
    entry->SetNonPurgeable(false);
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->FlushCachedObject(entry);
    if (FileSysBase* fs = FileSysBase::Get())
        fs->DeleteFile(name);
    // True says that the entry was found and the write check passed; the outcomes of the flush and
    // of the file deletion are not included.
    lua_pushboolean(L, true);
    return 1;
}

QV_SCRIPT_FUNCTION(Resources, ResourceGetName)
{
    ScriptObject* object = ScriptManager::GetScriptObjectParameter(L, 1, false);
    String name;
    // The object pointer is untyped, so the cast is valid only after the type comparison. A table
    // detached by ResourceDelete has a null object and gives the empty name.
    if (object && object->mpObject && object->mpType == GetMetaClassDescription<HandleObjectInfo>())
        name = static_cast<HandleObjectInfo*>(object->mpObject)->mObjectName;
    lua_settop(L, 0);
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

QV_SCRIPT_FUNCTION(Resources, ResourceSaveManifest)
{
    const String file = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    FileSysBase* fs = FileSysBase::Get();
    if (!cache || !fs || file.empty() || !ScriptPaths::CheckWrite(file))
        return 0;
    Set<String> names;
    cache->GetCachedObjectNames(&names, nullptr);
    fs->SetWorkingDirectory(FileSysBase::kGameDataDirectory);
    // A bare name is written where the working directory now is: the game data.
    const String path = file.HasPathSeparator() ? file : fs->GetDirectoryPath(FileSysBase::kGameDataDirectory) + file;
    MetaStream stream;
    if (stream.Open(path, eMetaStream_Write)) {
        // ResourceLoadManifest reads the file back through the same Set<String> description, so
        // the two must change together.
        Meta::PerformOperation(&names, GetMetaClassDescription<Set<String>>(), nullptr, eMetaOpSerialize, &stream);
        stream.Close();
    }
    return 0;
}

QV_SCRIPT_FUNCTION(Resources, ResourceLoadManifest)
{
    const String file = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    if (!fs || file.empty() || !ScriptPaths::CheckRead(file))
        return 0;
    // The name is opened as given, so a bare one relies on this directory, where
    // ResourceSaveManifest puts bare names.
    fs->SetWorkingDirectory(FileSysBase::kGameDataDirectory);
    MetaStream stream;
    if (!stream.Open(file, eMetaStream_Read))
        return 0;
    Set<String> names;
    Meta::PerformOperation(&names, GetMetaClassDescription<Set<String>>(), nullptr, eMetaOpSerialize, &stream);
    // Noted before closing. A damaged manifest is dropped as a whole: names read before the
    // failure are not loaded.
    const bool damaged = stream.Failed();
    stream.Close();
    if (damaged) {
        ConsoleOut(kConsoleLevelMessage) << "ResourceLoadManifest: \"" << file << "\" is not a readable manifest.\n";
        return 0;
    }
    for (const String& name : names) {
        HandleBase handle = HandleOfName(name);
        // A name that yields no object is skipped without a message, and the rest of the manifest
        // is still loaded.
        if (handle.GetHandleObjectPointer())
            LoadDependentResources(handle);
    }
    return 0;
}

QV_SCRIPT_FUNCTION(Resources, ResourcePurge)
{
    lua_settop(L, 0);
    return 0;
}

// The arguments are left on the stack and counted as results, so a call with two values returns
// those two.
QV_SCRIPT_FUNCTION(Resources, ResourcePurgeUnreferencedObjects) { return lua_gettop(L); }

QV_SCRIPT_FUNCTION(Resources, ResourcePurgeToCeiling)
{
    lua_settop(L, 0);
    return 0;
}
