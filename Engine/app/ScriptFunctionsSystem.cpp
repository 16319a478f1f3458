// The script functions of the engine list that reach the operating system: starting another
// program, the user's language, reading a text file, where another program is installed, the
// game's own values in the registry and the optional usage-tracking library; and the services
// of console platforms (system overlay, network errors, burn-in protection, system
// interruptions, pointing device, date text) that give fixed answers here.
//
// Arguments are taken by position; a text argument that is neither a string nor a number reads
// as the empty text. Functions empty the stack before they push their answers, except those that
// return their arguments.
#include <cstring>
#include <string>

#include "app/GameRegistry.h"
#include "app/Application.h"
#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "core/memory/ScratchPool.h"
#include "platform/os/OsSystemInfo.h"
#include "platform/process/OsLibrary.h"
#include "platform/process/OsShell.h"
#include "platform/registry/Registry.h"
#include "platform/window/OsWindow.h"
#include "render/device/K5Texture.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/WindowsError.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "app/ScriptSystemSettings.h"

namespace {

constexpr uint32_t kRegistryTextSize = 1024;
constexpr size_t kLanguageBufferSize = 64;
constexpr const char* kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr const char* kTrackingLibrary = "um.dll";
constexpr const char* kTrackingExport = "TrackingCount";

// The tracking export: event, version, a flag text and a fixed version text; the lowest byte of
// the result is 0 on failure.
using TrackingCountFunction = int (*)(const char*, const char*, const char*, const char*);

// Network errors never happen on this platform; scripts can still clear them.
struct NetworkStatus {
    bool mbError = false;
    String mText;
};

NetworkStatus& GetNetworkStatus()
{
    static NetworkStatus status;
    return status;
}

bool sbSystemInterruptions = true;

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

void LogScriptErrorLine(const String& text) { ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << text; }

// An argument as a text to hand to the shell, or no text at all (null) for a missing argument
// and for a value that is neither text nor number.
bool OptionalText(lua_State* L, int index, int given, String* out)
{
    if (index > given || !lua_isstring(L, index))
        return false;
    *out = ScriptArgs::Text(L, index);
    return true;
}

// The game's key that a script names below the maker's key; false after the message when the
// name would lead elsewhere.
bool GameKey(const String& subKey, String* key)
{
    if (MakeMakerSubKey(subKey, key))
        return true;
    LogScriptErrorLine(String("Unable to open registry key ") + kMakerRegistryKey + subKey + "\n");
    return false;
}

// The file's text up to its first zero byte; empty when it cannot be read.
String ReadWholeText(FileInterface* file)
{
    file->Seek(0, FileInterface::kSeekEnd);
    const int64_t fileSize = file->GetPosition();
    file->Seek(0, FileInterface::kSeekStart);
    // A text too large for one read is not read.
    if (fileSize <= 0 || fileSize >= INT32_MAX)
        return String();
    const int size = int(fileSize);

    // The shared scratch buffer when it has room, else a block of the engine heap; the lock is
    // held until the text has been copied out.
    char* scratch = static_cast<char*>(ScratchPool::Lock());
    const bool fits = scratch && ScratchPool::GetFreeSize() >= size + 1;
    char* buffer = fits ? scratch : static_cast<char*>(EngineHeap::Alloc((size_t)size + 1));
    String text;
    if (buffer) {
        const int read = file->Read(buffer, size);
        const size_t length = read > 0 ? (size_t)read : 0;
        text = String(buffer, strnlen(buffer, length));
        if (!fits)
            EngineHeap::Free(buffer);
    }
    ScratchPool::Unlock();

    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n'))
        --end;
    return String(text.c_str(), end);
}

// The value's answer for RegistryGetValue: pushes a number, text or boolean, or logs the type
// it cannot give and pushes nothing. Answers whether it pushed.
bool PushRegistryValue(lua_State* L, reg::Key key, const String& name, uint32_t type)
{
    switch (type) {
    case reg::kTypeBinary: {
        float value = 0.0f;
        uint32_t size = sizeof(value);
        if (reg::QueryValue(key, name.c_str(), nullptr, &value, &size) != reg::kSuccess || size != sizeof(value))
            return false;
        lua_pushnumber(L, value);
        return true;
    }
    case reg::kTypeString: {
        char buffer[kRegistryTextSize];
        uint32_t size = kRegistryTextSize;
        if (reg::QueryValue(key, name.c_str(), nullptr, buffer, &size) != reg::kSuccess || size >= kRegistryTextSize)
            return false;
        PushText(L, String(buffer, strnlen(buffer, size)));
        return true;
    }
    case reg::kTypeDword: {
        uint32_t value = 0;
        uint32_t size = sizeof(value);
        if (reg::QueryValue(key, name.c_str(), nullptr, &value, &size) != reg::kSuccess || size != sizeof(value))
            return false;
        lua_pushboolean(L, value != 0);
        return true;
    }
    default:
        LogScriptErrorLine("Unsupported registry data type.\n");
        return false;
    }
}

} // namespace

// ---- Operating system ------------------------------------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, Execute)
{
    const int given = lua_gettop(L);
    String file, parameters, verb;
    const bool hasFile = OptionalText(L, 1, given, &file);
    const bool hasParameters = OptionalText(L, 2, given, &parameters);
    const bool hasVerb = OptionalText(L, 3, given, &verb);
    lua_settop(L, 0);

    // Scripts start programs only where the setting allows it; the program then runs directly,
    // its parameters passed as arguments, never through a command interpreter.
    if (!ScriptSystemSettings::IsExecuteAllowed()) {
        LogScriptErrorLine(String("Execute: starting programs from scripts is turned off (QV_SCRIPT_EXECUTE); \"") +
                           file + "\" was not started\n");
        lua_pushboolean(L, false);
        return 1;
    }
    ConsoleOut(kConsoleLevelNotice) << "Execute: starting \"" << file << "\" with \"" << parameters << "\"\n";
    const intptr_t result = os::ShellExecute(hasVerb ? verb.c_str() : nullptr, hasFile ? file.c_str() : nullptr,
                                             hasParameters ? parameters.c_str() : nullptr, os::SW_SHOWNORMAL);
    if (result <= 32)
        LogLastWindowsError();
    lua_pushboolean(L, result > 32);
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, GetUserSystemLanguage)
{
    lua_settop(L, 0);
    // The name as a 64-byte buffer holds it.
    const std::string name = os::GetUserLanguageName().substr(0, kLanguageBufferSize - 1);
    if (name.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, name.data(), name.size());
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, GetTextFileContents)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    String text;
    FileSysBase* fs = FileSysBase::Get();
    if (fs && fs->Exists(name)) {
        if (FileInterface* file = fs->OpenFile(name, 2, FileSysBase::kSourceAnyDirectory)) {
            text = ReadWholeText(file);
            FileSysBase::CloseFile(file);
        }
    }
    PushText(L, text);
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, GetInstallPath)
{
    const String program = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    String path;
    reg::Key key = nullptr;
    const String keyPath = String(kAppPathsKey) + program;
    if (reg::OpenKey(reg::kLocalMachine, keyPath.c_str(), reg::kAccessQueryValue, &key) == reg::kSuccess) {
        char buffer[kRegistryTextSize];
        uint32_t size = kRegistryTextSize;
        if (reg::QueryValue(key, "", nullptr, buffer, &size) == reg::kSuccess && size < kRegistryTextSize)
            path = String(buffer, strnlen(buffer, size)).FilePath();
        reg::CloseKey(key);
    }
    if (path.empty())
        lua_pushnil(L);
    else
        PushText(L, path);
    return 1;
}

// ---- The game's registry values --------------------------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, RegistryKeyExists)
{
    const String subKey = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    String keyPath;
    reg::Key key = nullptr;
    const bool exists = MakeMakerSubKey(subKey, &keyPath) &&
                        reg::OpenKey(reg::kCurrentUser, keyPath.c_str(), reg::kAccessQueryValue, &key) == reg::kSuccess;
    if (exists)
        reg::CloseKey(key);
    lua_pushboolean(L, exists);
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, RegistryGetValue)
{
    const String subKey = ScriptArgs::Text(L, 1);
    const String name = ScriptArgs::Text(L, 2);
    lua_settop(L, 0);
    String keyPath;
    if (!GameKey(subKey, &keyPath)) {
        lua_pushnil(L);
        return 1;
    }
    reg::Key key = nullptr;
    if (reg::OpenKey(reg::kCurrentUser, keyPath.c_str(), reg::kAccessQueryValue, &key) != reg::kSuccess) {
        LogScriptErrorLine(String("Unable to open registry key ") + keyPath + "\n");
        lua_pushnil(L);
        return 1;
    }
    // A missing value is no error: it reads as nil.
    uint32_t type = 0;
    const bool pushed = reg::QueryValue(key, name.c_str(), &type, nullptr, nullptr) == reg::kSuccess &&
                        PushRegistryValue(L, key, name, type);
    reg::CloseKey(key);
    if (!pushed)
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, RegistrySetValue)
{
    const String subKey = ScriptArgs::Text(L, 1);
    const String name = ScriptArgs::Text(L, 2);
    // A number, or a text that reads as one, is stored as a 4-byte float; other texts with their
    // terminating zero; booleans as a word of 1 or 0.
    uint32_t type = 0;
    float number = 0.0f;
    uint32_t word = 0;
    String text;
    bool storable = true;
    if (lua_isnumber(L, 3)) {
        type = reg::kTypeBinary;
        number = (float)lua_tonumber(L, 3);
    } else if (lua_isstring(L, 3)) {
        type = reg::kTypeString;
        text = ScriptArgs::Text(L, 3);
    } else if (lua_isboolean(L, 3)) {
        type = reg::kTypeDword;
        word = lua_toboolean(L, 3) ? 1 : 0;
    } else {
        LogScriptErrorLine("Unsupported registry value type.\n");
        storable = false;
    }
    lua_settop(L, 0);

    String keyPath;
    if (!storable || !GameKey(subKey, &keyPath))
        return 0;
    // A text that RegistryGetValue could not give back is not stored.
    if (type == reg::kTypeString && text.size() + 1 >= kRegistryTextSize) {
        LogScriptErrorLine(String("Registry value ") + name + " of " + keyPath + " not stored: its text is longer than " +
                           String(std::to_string(kRegistryTextSize - 2).c_str()) + " characters\n");
        return 0;
    }
    reg::Key key = nullptr;
    const int32_t opened = reg::CreateKey(reg::kCurrentUser, keyPath.c_str(), reg::kAccessWrite, &key);
    if (opened == reg::kErrorNotEnoughQuota) {
        LogScriptErrorLine(String("Registry value ") + name + " of " + keyPath + " not stored: the registry store is full\n");
        return 0;
    }
    if (opened != reg::kSuccess) {
        LogScriptErrorLine(String("Unable to open registry key ") + keyPath + "\n");
        return 0;
    }
    int32_t result = reg::kSuccess;
    if (type == reg::kTypeBinary)
        result = reg::SetValue(key, name.c_str(), type, &number, sizeof(number));
    else if (type == reg::kTypeString)
        result = reg::SetValue(key, name.c_str(), type, text.c_str(), (uint32_t)text.size() + 1);
    else
        result = reg::SetValue(key, name.c_str(), type, &word, sizeof(word));
    reg::CloseKey(key);
    // The store keeps what it held: a value that would make it unreadable is refused.
    if (result == reg::kErrorNotEnoughQuota)
        LogScriptErrorLine(String("Registry value ") + name + " of " + keyPath + " not stored: the registry store is full\n");
    return 0;
}

// ---- Usage tracking --------------------------------------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, KDXSendTracking)
{
    const int given = lua_gettop(L);
    const String event = ScriptArgs::Text(L, 1);
    const bool unload = given == 3 && lua_toboolean(L, 3);
    String version = (given == 2 || given == 3) ? ScriptArgs::Text(L, 2) : String();
    lua_settop(L, 0);

    // The optional library is looked for only when the setting asks for it, and only in the
    // program's folder (os::LoadLibrary). Without it nothing happens and nothing is logged.
    if (!ScriptSystemSettings::IsUsageTrackingEnabled())
        return 0;
    os::HMODULE library = os::LoadLibrary(kTrackingLibrary);
    if (!library)
        return 0;
    auto track = reinterpret_cast<TrackingCountFunction>(os::GetProcAddress(library, kTrackingExport));
    if (!track) {
        ConsoleOut(kConsoleLevelMessage) << "No tracking function found.\n";
    } else {
        const String fixedVersion = ScriptSystemSettings::GetUsageTrackingVersion();
        if (version.empty())
            version = fixedVersion;
        if ((track(event.c_str(), version.c_str(), "true", fixedVersion.c_str()) & 0xFF) == 0)
            ConsoleOut(kConsoleLevelMessage) << "Tracking function call failed\n";
    }
    if (unload)
        os::FreeLibrary(library);
    return 0;
}

// ---- Console-platform services ---------------------------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, ActivateSystemHUD)
{
    lua_settop(L, 0);
    lua_pushboolean(L, SystemHUD::Get().Activate());
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, CanActivateSystemHUD)
{
    lua_settop(L, 0);
    lua_pushboolean(L, SystemHUD::Get().CanActivate());
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, SystemHUDSetBGTexture)
{
    Handle<K5Texture> texture = ScriptManager::GetHandleParameter<K5Texture>(L, 1);
    lua_settop(L, 0);
    // Using the texture loads it when its entry loads on demand; the overlay itself is nothing
    // on this platform.
    if (GetHandleObject<K5Texture>(texture))
        SystemHUD::Get().SetBGTexture(texture.GetObjectName().c_str());
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, NetworkErrorOccurred)
{
    lua_settop(L, 0);
    lua_pushboolean(L, GetNetworkStatus().mbError);
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, NetworkGetLastErrorText)
{
    lua_settop(L, 0);
    PushText(L, GetNetworkStatus().mText);
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, NetworkResetErrorStatus)
{
    lua_settop(L, 0);
    GetNetworkStatus() = NetworkStatus();
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, ScreenBurnInProtectionEnable)
{
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, SystemInterruptionEnable)
{
    sbSystemInterruptions = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, SetSystemInterruptionDelayTime)
{
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, SetSystemInterruptionDelayTimeToDefault) { return lua_gettop(L); }

QV_SCRIPT_FUNCTION(EngineServices, PointerEnable)
{
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, GetDateTimeWii)
{
    lua_settop(L, 0);
    lua_pushliteral(L, "");
    return 1;
}
