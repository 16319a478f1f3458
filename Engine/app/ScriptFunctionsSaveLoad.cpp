// The script functions of saving and loading: save under a name or the next free number, load,
// start a new game, catch and read back the save image, reach and clear the runtime property
// sets. The ones that stand for storage services of other platforms answer fixed values. Save
// names never leave the user folder: only their last path component is used.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "propset/RuntimeProperties.h"
#include "app/SaveGame.h"
#include "core/console/ConsoleBase.h"
#include "render/device/K5Texture.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/FileSys_Directory.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"

namespace {

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

// Exactly two arguments give the second's truth value; any other count means true.
bool WithImage(lua_State* L) { return lua_gettop(L) == 2 ? lua_toboolean(L, 2) != 0 : true; }

// The last path component, whichever separator precedes it.
String LastComponent(const String& name)
{
    const size_t cut = name.find_last_of("\\/");
    return cut == String::npos ? name : String(name.substr(cut + 1));
}

// The decimal number at the start of the text (after blanks and a sign); 0 without digits.
// False for a number outside the int range: no numbered save of this engine carries one.
bool LeadingNumber(const String& text, int& number)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > (int64_t)INT_MAX + 1)
            return false;
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        return false;
    number = (int)value;
    return true;
}

// The number a save file carries after its last " - "; false when it is out of the int range.
bool SaveNumber(const String& fileName, int& number)
{
    const size_t dash = fileName.rfind(" - ");
    return LeadingNumber(dash == String::npos ? fileName : String(fileName.substr(dash + 3)), number);
}

Ptr<FileSys_Directory> UserDirectory()
{
    FileSysBase* fs = FileSysBase::Get();
    return fs ? fs->GetDirectory(FileSysBase::kUserDirectory) : Ptr<FileSys_Directory>();
}

} // namespace

QV_SCRIPT_FUNCTION(SaveLoad, SaveLoadPreSave)
{
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(SaveLoad, SaveLoadPostSave)
{
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(SaveLoad, SaveLoadRemoveUserFiles)
{
    lua_settop(L, 0);
    Ptr<FileSys_Directory> user = UserDirectory();
    if (!user)
        return 0;
    Set<String> names;
    user->GetResourceNames(&names, String("*.*"));
    // A file that cannot be deleted is logged by the folder; the next one is tried.
    for (const String& name : names)
        user->DeleteFile(name);
    return 0;
}

QV_SCRIPT_FUNCTION(SaveLoad, SaveLoadHasAvailableSpace)
{
    const int first = ScriptArgs::Int(L, 1);
    const int second = ScriptArgs::Int(L, 2);
    lua_settop(L, 0);
    if (Ptr<FileSys_Directory> user = UserDirectory())
        user->AlwaysTrue(first, second, 1);
    lua_pushboolean(L, true);
    return 1;
}

QV_SCRIPT_FUNCTION(SaveLoad, SaveLoadCreateBanner)
{
    lua_settop(L, 0);
    lua_pushboolean(L, false);
    return 1;
}

QV_SCRIPT_FUNCTION(SaveLoad, SaveGame)
{
    const bool withImage = WithImage(L);
    String name = LastComponent(ScriptArgs::Text(L, 1));
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    if (name.empty() || !fs) {
        lua_pushnil(L);
        return 1;
    }
    fs->SetWorkingDirectory(FileSysBase::kUserDirectory);
    name.SetExtension("save");
    if (SaveGame::Save(name, withImage))
        PushText(L, name);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(SaveLoad, SaveGameIncremental)
{
    const bool withImage = WithImage(L);
    const String given = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    FileSysBase* fs = FileSysBase::Get();
    if (given.empty() || !fs) {
        PushText(L, String());
        return 1;
    }
    String base = LastComponent(given);
    base.RemoveExtension();
    const size_t dash = base.find(" - ");
    if (dash != String::npos)
        base.resize(dash);

    fs->SetWorkingDirectory(FileSysBase::kUserDirectory);
    const String mask = String("*") + base + "*.save";
    // Numbers beyond the int range are not counted on from; when the highest number is the
    // largest int there is no next one, and nothing is saved (an existing save is never taken).
    int highest = 0;
    bool found = false;
    for (String file = fs->FindFirst(mask); !file.empty(); file = fs->FindNext(mask)) {
        int fileNumber = 0;
        if (!SaveNumber(file, fileNumber))
            continue;
        highest = found ? std::max(highest, fileNumber) : fileNumber;
        found = true;
    }
    if (highest == INT_MAX) {
        ConsoleOut(kConsoleLevelNotice, "ScriptError") << "SaveGameIncremental: \"" << base << " - " << highest
                                                       << ".save\" has the last number; the game was not saved.\n";
        lua_pushnil(L);
        return 1;
    }
    char number[16];
    std::snprintf(number, sizeof(number), "%02d", highest + 1);
    const String chosen = base + " - " + number + ".save";
    if (!SaveGame::Save(chosen, withImage)) {
        ConsoleOut(kConsoleLevelNotice, "ScriptError") << "SaveGameIncremental: the game was not saved as \"" << chosen << "\".\n";
        lua_pushnil(L);
        return 1;
    }
    PushText(L, chosen);
    return 1;
}

QV_SCRIPT_FUNCTION(SaveLoad, LoadGame)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    if (GameWindow* window = GameWindow::GetCurrent())
        window->EnterGameMessageMap();
    if (!name.empty()) {
        GameEngine::SkipRenderFrames(3);
        SaveGame::RequestLoad(name);
    }
    return 0;
}

QV_SCRIPT_FUNCTION(SaveLoad, NewGame)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    SaveGame::RequestLoad(name);
    return 0;
}

QV_SCRIPT_FUNCTION(SaveLoad, CacheSaveGameImage)
{
    lua_settop(L, 0);
    SaveGame::CacheSaveImage();
    return 0;
}

QV_SCRIPT_FUNCTION(SaveLoad, GetSaveGameImage)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    const Handle<K5Texture> image = SaveGame::LoadSaveImage(name);
    if (GetHandleObject<K5Texture>(image))
        ScriptManager::PushScriptObject(L, image);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(SaveLoad, SaveLoadClearRuntimeProperties)
{
    lua_settop(L, 0);
    SaveGame::ClearRuntimeProperties(false);
    return 0;
}

QV_SCRIPT_FUNCTION(SaveLoad, SaveLoadGetRuntimeProperties)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    // The empty name belongs to the cache's shared entry for names it cannot type.
    const Handle<PropertySet> set = name.empty() ? Handle<PropertySet>() : GetOrCreateRuntimePropertySet(name);
    if (PropertySet::FromHandle(set))
        ScriptManager::PushValue(L, &set, GetMetaClassDescription<Handle<PropertySet>>());
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(SaveLoad, SaveLoadSetSaveDisplayName)
{
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(SaveLoad, SaveLoadGetSystemWriteOpUnderwayMessage)
{
    lua_settop(L, 0);
    PushText(L, String());
    return 1;
}
