// The script functions of console services and the string helpers. The game's scripts are
// written for several platforms and ask for user sign-in, storage devices, achievements,
// statistics, rich presence, friends and system screens; this platform has none of them, so
// each answers a fixed value or does nothing, and the same scripts run unchanged. A few reach
// real engine state: the gamepad switch and dead zones and the gamepad cursor's limits.
//
// Every function removes its arguments before it pushes its answer. Where a service would take
// an argument and this platform ignores it, the argument is simply dropped.
#include <algorithm>

#include "app/GameEngine.h"
#include "core/console/ConsoleBase.h"
#include "core/math/Vector2.h"
#include "input/GamepadSettings.h"
#include "input/InputMapper.h"
#include "propset/PropertySet.h"
#include "script/Lua50Compat.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"

namespace {

// The smallest content size the platform accepts, in bytes.
constexpr int kMinContentSize = 0x200000;

int Nothing(lua_State* L)
{
    lua_settop(L, 0);
    return 0;
}

int Boolean(lua_State* L, bool value)
{
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

int Nil(lua_State* L)
{
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int Text(lua_State* L, const String& text)
{
    lua_settop(L, 0);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

float Clamp01(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

} // namespace

// ---- Console services ------------------------------------------------------------------------

QV_SCRIPT_FUNCTION(PlatformServices, StartPlayingGame) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, StopPlayingGame) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, SetMessagesWhileLoading) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, IsStorageSelected) { return Boolean(L, true); }

QV_SCRIPT_FUNCTION(PlatformServices, IsUserSignedIn) { return Boolean(L, true); }

QV_SCRIPT_FUNCTION(PlatformServices, IsUserOnline) { return Boolean(L, false); }

QV_SCRIPT_FUNCTION(PlatformServices, GetConnectionStatus) { return Text(L, "Unknown"); }

QV_SCRIPT_FUNCTION(PlatformServices, SetContentName) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, SetContentSize)
{
    const int size = ScriptArgs::Int(L, 1);
    lua_settop(L, 0);
    // Nothing is stored: the warning is all that remains of the platform's minimum.
    if (size < kMinContentSize)
        ConsoleOut(kConsoleLevelMessage) << " WARNING!! - Content size of " << size
                                         << " is below minimun.  Setting size to " << kMinContentSize << "\n";
    return 0;
}

QV_SCRIPT_FUNCTION(PlatformServices, GetCurrentUserXUID) { return Text(L, ""); }

QV_SCRIPT_FUNCTION(PlatformServices, StorageDeviceErrorOnRemoval) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, IsSaveGameCorrupt) { return Boolean(L, false); }

QV_SCRIPT_FUNCTION(PlatformServices, IsSystemUIShowing) { return Boolean(L, false); }

QV_SCRIPT_FUNCTION(PlatformServices, GetPrefsLoaded) { return Boolean(L, true); }

QV_SCRIPT_FUNCTION(PlatformServices, ShowStorageDeviceSelectionUI) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, ShowAchievementsUI) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, ShowMarketplaceUI) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, ShowGamerCardUI) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, ShowSignInUI) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, GameRelaunched) { return Boolean(L, false); }

QV_SCRIPT_FUNCTION(PlatformServices, SetRichPresenceGameState) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, WriteAchievement) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, WriteGamerPicture) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, InputEnableJoystick)
{
    const bool enabled = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    InputMapper::SetJoystickEnabled(enabled);
    return 0;
}

QV_SCRIPT_FUNCTION(PlatformServices, InputIsJoystickEnabled) { return Boolean(L, InputMapper::IsJoystickEnabled()); }

QV_SCRIPT_FUNCTION(PlatformServices, InputSetJoystickDeadzone)
{
    // None: the default for both; one: both take it; two: one each.
    float first = GamepadSettings::kDefaultDeadZone;
    float second = GamepadSettings::kDefaultDeadZone;
    if (lua_gettop(L) >= 1)
        first = second = Lua50::ToFloat(L, 1);
    if (lua_gettop(L) >= 2)
        second = Lua50::ToFloat(L, 2);
    lua_settop(L, 0);
    GamepadSettings::SetDeadZones(first, second);
    return 0;
}

QV_SCRIPT_FUNCTION(PlatformServices, InputSetCursorLimits)
{
    float fractions[4];
    for (int i = 0; i < 4; ++i)
        fractions[i] = Clamp01(Lua50::ToFloat(L, i + 1));
    lua_settop(L, 0);
    // The fractions are of the full-screen size; without that preference the limits stay.
    PropertySet* prefs = PropertySet::FromHandle(GameEngine::GetPrefs());
    Vector2 size;
    if (!prefs || !prefs->GetKeyValue<Vector2>(Symbol("Fullscreen Size"), size, true))
        return 0;
    GamepadSettings::CursorLimits limits;
    limits.mLeft = size.x * fractions[0];
    limits.mTop = size.y * fractions[1];
    limits.mRight = size.x * fractions[2];
    limits.mBottom = size.y * fractions[3];
    GamepadSettings::SetCursorLimits(limits);
    return 0;
}

QV_SCRIPT_FUNCTION(PlatformServices, UpdateStatsAndWait) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, GetStats) { return Nil(L); }

QV_SCRIPT_FUNCTION(PlatformServices, GetStatsMeta) { return Nil(L); }

QV_SCRIPT_FUNCTION(PlatformServices, UpdateStatInt64) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, UpdateAchievementsAndWait) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, GetAchievements) { return Nil(L); }

QV_SCRIPT_FUNCTION(PlatformServices, UpdateProfileAndWait) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, GetProfile) { return Nil(L); }

QV_SCRIPT_FUNCTION(PlatformServices, UpdateFriendsAndWait) { return Nothing(L); }

QV_SCRIPT_FUNCTION(PlatformServices, GetFriends) { return Nil(L); }

QV_SCRIPT_FUNCTION(PlatformServices, RegionGetGeo) { return Nil(L); }

QV_SCRIPT_FUNCTION(PlatformServices, RegionGetLocale) { return Nil(L); }

QV_SCRIPT_FUNCTION(PlatformServices, ShowSystemMessageUI) { return Boolean(L, false); }

// ---- Strings and symbols ---------------------------------------------------------------------

QV_SCRIPT_FUNCTION(StringsSymbols, StringPath) { return Text(L, ScriptArgs::Text(L, 1).FilePath()); }

QV_SCRIPT_FUNCTION(StringsSymbols, StringFilename) { return Text(L, ScriptArgs::Text(L, 1).FileName()); }

QV_SCRIPT_FUNCTION(StringsSymbols, SymbolStringCompare)
{
    // Symbols hash lower-cased text, so the comparison ignores the case of letters.
    const Symbol symbol = ScriptManager::GetSymbolParameter(L, 1);
    const String text = ScriptArgs::Text(L, 2);
    return Boolean(L, Symbol(text) == symbol);
}
