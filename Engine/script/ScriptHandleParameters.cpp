/*
 * Reads script arguments without raising an error on a wrong type, filters the cache's empty-name
 * entry out of handles, and confines script paths. The path checks differ in the folders they
 * allow: writing relies on DataPathGuard::Check, while reading hands over the file system's own
 * folders, collected afresh at each call.
 */
#include "script/ScriptHandleParameters.h"

#include <climits>
#include <cmath>
#include <vector>

#include "core/math/CheckedConversion.h"
#include "platform/os/OsFileSystem.h"
#include "resources/files/DataPathGuard.h"
#include "resources/files/FileSysBase.h"
#include "resources/cache/HandleObjectInfo.h"

namespace ScriptArgs {

String Text(lua_State* L, int index)
{
    if (!lua_isstring(L, index))
        return String();
    // Converted on a copy, so that a number argument stays a number.
    lua_pushvalue(L, index);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    // The copy is made before the pop, because Lua may collect the converted text once it is off
    // the stack.
    String result(text, size);
    lua_pop(L, 1);
    return result;
}

int Int(lua_State* L, int index) { return CheckedToInt32(lua_tonumber(L, index)); }

bool Flag(lua_State* L, int index, bool byDefault)
{
    // An explicit nil counts as given and reads as false; the default applies only when the call
    // has fewer than index arguments.
    return lua_gettop(L) >= index ? lua_toboolean(L, index) != 0 : byDefault;
}

} // namespace ScriptArgs

HandleObjectInfo* GetCacheEntry(const HandleBase& handle)
{
    HandleObjectInfo* entry = handle.GetHandleObjectInfo();
    return entry == HandleObjectInfo::GetEmptyNameEntry() ? nullptr : entry;
}

namespace ScriptPaths {

namespace {

std::vector<String> FixedFolders()
{
    std::vector<String> folders;
    if (FileSysBase* fs = FileSysBase::Get()) {
        for (int index = 0; index < FileSysBase::kDirectoryCount; ++index) {
            String path = fs->GetDirectoryPath(index);
            if (!path.empty())
                folders.push_back(path);
        }
    }
    return folders;
}

} // namespace

bool CheckWrite(const String& path) { return DataPathGuard::Check(path); }

bool CheckRead(const String& path) { return DataPathGuard::CheckAmong(path, FixedFolders()); }

bool CheckFromCurrentFolder(const String& path)
{
    // The empty path is not joined, since that would turn it into the current folder itself.
    if (path.empty() || DataPathGuard::IsAbsolute(path))
        return CheckRead(path);
    const String current(os::GetCurrentDirectory().c_str());
    return DataPathGuard::CheckAmong(current + "\\" + path, FixedFolders());
}

} // namespace ScriptPaths
