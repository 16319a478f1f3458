// The script functions of files: the file system's fixed directories and working directory,
// file searches, existence tests, deleting, copying and access changes, the usual manipulations
// of file names and the process's current folder. Arguments are texts; a missing or nil one reads
// as the empty text. Paths a script gives to change files or folders are confined to the game's
// folders (ScriptPaths).
#include "core/console/ConsoleBase.h"
#include "platform/os/OsFind.h"
#include "platform/os/OsFileSystem.h"
#include "resources/files/FileSysBase.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"

namespace {

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

// The path of a fixed directory, empty without a file system or directory.
int PushDirectoryPath(lua_State* L, int index)
{
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    PushText(L, fs ? fs->GetDirectoryPath(index) : String());
    return 1;
}

// A found name, or nil for the empty answer of an exhausted search.
int PushFoundName(lua_State* L, const String& name)
{
    if (name.empty())
        lua_pushnil(L);
    else
        PushText(L, name);
    return 1;
}

} // namespace

QV_SCRIPT_FUNCTION(Files, FileGetHomeDirectory) { return PushDirectoryPath(L, FileSysBase::kGameDataDirectory); }

QV_SCRIPT_FUNCTION(Files, FileGetProjectDirectory) { return PushDirectoryPath(L, FileSysBase::kProjectDirectory); }

QV_SCRIPT_FUNCTION(Files, FileGetUserDirectory) { return PushDirectoryPath(L, FileSysBase::kUserDirectory); }

QV_SCRIPT_FUNCTION(Files, FileGetWorkingDirectory)
{
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    PushText(L, fs ? fs->GetWorkingDirectoryPath() : String());
    return 1;
}

QV_SCRIPT_FUNCTION(Files, FileCompleteName)
{
    String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    if (FileSysBase* fs = FileSysBase::Get())
        fs->IsPathName(name);
    PushText(L, name);
    return 1;
}

QV_SCRIPT_FUNCTION(Files, FileFindFirst)
{
    const String mask = ScriptArgs::Text(L, 1);
    const String folder = ScriptArgs::Text(L, 2);
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    if (!fs) {
        lua_pushnil(L);
        return 1;
    }
    // The folder's directory when the file system knows one, else the game data.
    fs->SetWorkingDirectory(FileSysBase::kGameDataDirectory);
    fs->SetWorkingDirectory(folder);
    return PushFoundName(L, fs->FindFirst(mask));
}

QV_SCRIPT_FUNCTION(Files, FileFindNext)
{
    const String mask = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    return PushFoundName(L, fs ? fs->FindNext(mask) : String());
}

QV_SCRIPT_FUNCTION(Files, FileExists)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    lua_pushboolean(L, fs && fs->Exists(name.FileName()));
    return 1;
}

QV_SCRIPT_FUNCTION(Files, FileExistsGlobal)
{
    const String path = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    // The operating system resolves the path as it stands, a relative one from the current folder.
    lua_pushboolean(L, ScriptPaths::CheckFromCurrentFolder(path) && os::FindExists(path.c_str()));
    return 1;
}

QV_SCRIPT_FUNCTION(Files, FileDelete)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    if (fs && !name.empty() && ScriptPaths::CheckWrite(name))
        fs->DeleteFile(name);
    return 0;
}

QV_SCRIPT_FUNCTION(Files, FileCopy)
{
    const String from = ScriptArgs::Text(L, 1);
    const String to = ScriptArgs::Text(L, 2);
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    if (fs && !from.empty() && ScriptPaths::CheckWrite(from) && ScriptPaths::CheckWrite(to))
        fs->CopyFile(from, to);
    return 0;
}

QV_SCRIPT_FUNCTION(Files, FileMakeWriteable)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    if (fs && !name.empty() && ScriptPaths::CheckWrite(name))
        fs->SetWriteable(name, 1);
    return 0;
}

QV_SCRIPT_FUNCTION(Files, FileMakeReadOnly)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    if (fs && !name.empty() && ScriptPaths::CheckWrite(name))
        fs->SetWriteable(name, 2);
    return 0;
}

QV_SCRIPT_FUNCTION(Files, FileGetFileName)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    PushText(L, name.FileName());
    return 1;
}

QV_SCRIPT_FUNCTION(Files, FileSetExtention)
{
    String name = ScriptArgs::Text(L, 1);
    const String extension = ScriptArgs::Text(L, 2);
    lua_settop(L, 0);
    name.SetExtension(extension.c_str());
    PushText(L, name);
    return 1;
}

QV_SCRIPT_FUNCTION(Files, FileStripExtention)
{
    String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    name.RemoveExtension();
    PushText(L, name);
    return 1;
}

QV_SCRIPT_FUNCTION(Files, FileSetCWD)
{
    const String path = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    if (!ScriptPaths::CheckFromCurrentFolder(path))
        return 0;
    // Only the process's current folder changes; the file system keeps its working directory.
    String doubled = path;
    doubled.EscapeBackslashes();
    if (!os::ChangeDirectory(doubled.c_str()))
        ConsoleOut(kConsoleLevelMessage) << "Unable to set current working directory to " << doubled << "\n";
    return 0;
}

QV_SCRIPT_FUNCTION(Files, FileIsLastErrorCorruptSaveFile)
{
    // No part of the engine records a corrupt saved game for scripts.
    lua_settop(L, 0);
    lua_pushboolean(L, false);
    return 1;
}

QV_SCRIPT_FUNCTION(Files, FileClearLastErrorCorruptSaveFile)
{
    lua_settop(L, 0);
    return 0;
}
