// The engine's own services for the game's scripts: questions about the build, the game's names
// and game-wide settings, the frame clock, a cycle-counter stopwatch and random numbers, control
// of the script manager, the window mode, quitting, the reset code and the hardware exits, and a
// few hooks into agents. The functions of the same list that reach the operating system are in
// ScriptFunctionsSystem.cpp.
//
// Arguments are taken by position. A text argument that is neither a string nor a number reads
// as the empty text, a number argument that is not a number as 0, a boolean argument as false
// when missing, nil or false. Functions empty the stack before they push their answers, except
// those that return their arguments: they leave the stack as they were called, so the script
// gets its arguments back followed by what they push.
#include <cmath>
#include <cstdint>
#include <vector>

#include "anim/ScriptEnum.h"
#include "anim/SkeletonInstance.h"
#include "anim/WalkAnimator.h"
#include "app/DeveloperKeyChord.h"
#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "app/GameSettings.h"
#include "app/GameWindow.h"
#include "app/HardwareExits.h"
#include "core/console/ConsoleBase.h"
#include "core/math/Color.h"
#include "meta/MetaClassDescription.h"
#include "propset/PropertySet.h"
#include "platform/os/OsRandom.h"
#include "platform/os/OsTime.h"
#include "platform/window/OsMouseEvent.h"
#include "platform/window/OsWindow.h"
#include "render/device/RenderDevice.h"
#include "render/objects/D3DMesh.h"
#include "scene/Agent.h"
#include "scene/AgentScript.h"
#include "script/Lua50Compat.h"
#include "script/ScriptResults.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptServices.h"
#include "tool/NoteCategory.h"

namespace {

// The agent and model files that `Test` switches between; the test data uses these names.
constexpr const char* kTestAgentName = "test_walker";
struct TestModelSet {
    const char* mesh;
    const char* skeleton;
    const char* logLine;
};
constexpr TestModelSet kQuadrupedSet = {"test_quadruped.d3dmesh", "test_quadruped.skl", "test_quadruped - quadraped\n"};
constexpr TestModelSet kBipedSet = {"test_biped.d3dmesh", "test_biped.skl", "test_biped - biped\n"};

// Process-wide: they keep their values across engine and script-state restarts.
uint64_t sStopwatchStamp = os::ReadTimeStampCounter();
bool sbTestToggle = false;

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }


// Reads the text argument, empties the stack and hands the text on.
template <class Setter>
int SetText(lua_State* L, Setter setter)
{
    const String text = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    setter(text);
    return 0;
}

// r / 32767 in single precision, r from the engine's generator.
float RandomFraction() { return (float)os::Rand() / 32767.0f; }

// The seconds the stopwatch has run since `from`, through the frame clock's calibration.
float SecondsSince(uint64_t from, uint64_t now)
{
    const double secondsPerCycle = GameEngine::GetSecondsPerCycle();
    return (float)(secondsPerCycle * (double)(now - from));
}

// The walk animator of the agent's node, or null; none is made.
WalkAnimator* FindWalkAnimator(const Ptr<Agent>& agent)
{
    return agent ? agent->mpNode->GetObjData<WalkAnimator>(Symbol(), false) : nullptr;
}

} // namespace

// ---- Build and platform questions ------------------------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, GetProjectName) { return ReturnText(L, GameEngine::GetProjectName()); }

QV_SCRIPT_FUNCTION(EngineServices, IsToolBuild) { return ReturnBoolean(L, false); }

QV_SCRIPT_FUNCTION(EngineServices, IsEnginePC) { return ReturnBoolean(L, true); }

QV_SCRIPT_FUNCTION(EngineServices, IsEngineWii) { return ReturnBoolean(L, false); }

QV_SCRIPT_FUNCTION(EngineServices, IsEngineXbox360) { return ReturnBoolean(L, false); }

QV_SCRIPT_FUNCTION(EngineServices, IsRunningFromMaya) { return ReturnBoolean(L, false); }

QV_SCRIPT_FUNCTION(EngineServices, IsEditorMode) { return ReturnBoolean(L, false); }

QV_SCRIPT_FUNCTION(EngineServices, ResetSourceSafe) { return lua_gettop(L); }

QV_SCRIPT_FUNCTION(EngineServices, Print)
{
    // The game build shows this text nowhere.
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, ConsoleSetVerbosity)
{
    lua_settop(L, 0);
    return 0;
}

// ---- Game names and game-wide settings -------------------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, GameGetName) { return ReturnText(L, GameEngine::GetGameName()); }

QV_SCRIPT_FUNCTION(EngineServices, GameSetName)
{
    return SetText(L, [](const String& name) { GameEngine::SetGameName(name.c_str()); });
}

QV_SCRIPT_FUNCTION(EngineServices, GameGetFriendlyName) { return ReturnText(L, GameEngine::GetFriendlyName()); }

QV_SCRIPT_FUNCTION(EngineServices, GameSetFriendlyName)
{
    return SetText(L, [](const String& name) { GameEngine::SetFriendlyName(name.c_str()); });
}

QV_SCRIPT_FUNCTION(EngineServices, GameSetSaveDataGameName)
{
    return SetText(L, [](const String& name) { GameEngine::SetSaveDataGameName(name.c_str()); });
}

QV_SCRIPT_FUNCTION(EngineServices, GameSetSaveDataComment)
{
    return SetText(L, [](const String& comment) { GameEngine::SetSaveDataComment(comment.c_str()); });
}

QV_SCRIPT_FUNCTION(EngineServices, GameSetPermitsManualSaves)
{
    const bool permitted = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    GameSettings::SetPermitsManualSaves(permitted);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, ProjectSetID)
{
    const int id = ScriptArgs::Int(L, 1);
    lua_settop(L, 0);
    GameSettings::SetCurrentProjectID(id);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, SetSubProject)
{
    return SetText(L, [](const String& name) {
        ConsoleOut(kConsoleLevelMessage) << "SubProject is " << name << "\n";
        GameEngine::SetSubProject(name);
    });
}

QV_SCRIPT_FUNCTION(EngineServices, GetPreferences)
{
    lua_settop(L, 0);
    return ScriptManager::PushScriptObject(L, GameEngine::GetPrefs());
}

QV_SCRIPT_FUNCTION(EngineServices, UpdateUsagePrefs)
{
    // The running time goes into the preferences' own key; the shutdown saves them.
    const float totalTime = FrameClock::Get().mTotalTime;
    if (PropertySet* prefs = GetHandleObject<PropertySet>(GameEngine::GetPrefs()))
        prefs->SetKeyValue<float>(Symbol("Usage Session Execution Time"), totalTime);
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, NoteAddCategory)
{
    const String name = ScriptArgs::Text(L, 1);
    const Color color = ScriptManager::GetColorArgument(L, 2);
    lua_settop(L, 0);
    NoteCategory::Add(name, color);
    return 0;
}

// ---- Frame clock, stopwatch and random numbers -----------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, GetFrameNumber) { return ReturnNumber(L, (float)FrameClock::Get().mFrameNumber); }

QV_SCRIPT_FUNCTION(EngineServices, GetFrameTime) { return ReturnNumber(L, FrameClock::Get().mFrameTime); }

QV_SCRIPT_FUNCTION(EngineServices, GetAverageFrameTime) { return ReturnNumber(L, FrameClock::Get().mAverageFrameTime); }

QV_SCRIPT_FUNCTION(EngineServices, GetTotalTime) { return ReturnNumber(L, FrameClock::Get().mTotalTime); }

QV_SCRIPT_FUNCTION(EngineServices, SetTimeScale)
{
    float scale = Lua50::ToFloat(L, 1);
    lua_settop(L, 0);
    // NaN and anything not above 0 stop the clock; the scale never exceeds 10.
    if (!(scale > 0.0f))
        scale = 0.0f;
    else if (scale > 10.0f)
        scale = 10.0f;
    FrameClock::Get().SetTimeScale(scale);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, PerfReset)
{
    sStopwatchStamp = os::ReadTimeStampCounter();
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, PerfElapsed)
{
    const uint64_t now = os::ReadTimeStampCounter();
    lua_pushnumber(L, SecondsSince(sStopwatchStamp, now));
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, PerfElapsedAndReset)
{
    const uint64_t from = sStopwatchStamp;
    sStopwatchStamp = os::ReadTimeStampCounter();
    lua_pushnumber(L, SecondsSince(from, sStopwatchStamp));
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, RandomFloat)
{
    const float low = Lua50::ToFloat(L, 1);
    const float high = Lua50::ToFloat(L, 2);
    lua_settop(L, 0);
    // Between low and high, both included; a low above high is not swapped.
    const float result = low + (high - low) * RandomFraction();
    lua_pushnumber(L, result);
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, RandomInt)
{
    const int lo = ScriptArgs::Int(L, 1);
    const int hi = ScriptArgs::Int(L, 2);
    lua_settop(L, 0);
    // The scaled value is floored, so that every integer from lo to hi is as likely as the others
    // (truncation toward zero would make lo rare in a negative range); the top draw, which would
    // give hi + 1, is held at hi.
    const float f = RandomFraction();
    const float value = (float)lo + ((float)((int64_t)hi + 1) - (float)lo) * f;
    const double floored = std::floor((double)value);
    lua_pushnumber(L, floored < (double)hi ? floored : (double)hi);
    return 1;
}

// ---- Script manager --------------------------------------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, GarbageCollect)
{
    ScriptManager::GarbageCollect(true);
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, LoadScript)
{
    return SetText(L, [](const String& name) { ScriptManager::RequestScriptLoad(name); });
}

QV_SCRIPT_FUNCTION(EngineServices, DoString)
{
    const String text = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    const DCArray<String> results = ScriptManager::ExecuteCommand(text);
    for (int i = 0; i < results.GetSize(); ++i)
        PushText(L, results[i]);
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, ScriptManagerGetCurrentScriptName)
{
    PushText(L, ScriptManager::GetLastLoadedScriptName());
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, ScriptManagerSetCurrentScriptName)
{
    return SetText(L, [](const String& name) { ScriptManager::SetLastLoadedScriptName(name); });
}

QV_SCRIPT_FUNCTION(EngineServices, ReleaseScriptObject)
{
    ScriptObject* object = ScriptManager::GetScriptObjectParameter(L, 1);
    lua_settop(L, 0);
    if (object) {
        // The table loses its "__ScriptObject" field and the object stands for nothing.
        object->DropTable(true);
        object->SetObject(nullptr, nullptr);
    }
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, ValidateK5Object)
{
    const bool valid = ScriptManager::GetScriptObjectParameter(L, 1) != nullptr;
    return ReturnBoolean(L, valid);
}

QV_SCRIPT_FUNCTION(EngineServices, SymbolToString)
{
    // A Symbol keeps no text.
    ScriptManager::GetSymbolParameter(L, 1);
    return ReturnText(L, String());
}

QV_SCRIPT_FUNCTION(EngineServices, ScriptEnumSetValues)
{
    const int given = lua_gettop(L);
    const String typeName = String("ScriptEnum:") + ScriptArgs::Text(L, 1);
    // A type that exists keeps its values.
    if (!MetaClassDescription::FindBySymbol(Symbol(typeName))) {
        std::vector<String> values;
        for (int i = 2; i <= given; ++i)
            values.push_back(ScriptArgs::Text(L, i));
        ScriptEnum::CreateType(typeName, values.data(), (int)values.size());
    }
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, SetDoPostUpdateScriptCall)
{
    const bool on = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    GameEngine::SetPostUpdateScriptCall(on);
    return 0;
}

// ---- Window, input and quitting --------------------------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, GameMode)
{
    if (GameWindow* window = GameEngine::GetGameWindow())
        window->EnterGameMessageMap();
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, EditorMode)
{
    if (GameWindow* window = GameEngine::GetGameWindow())
        window->EnterEditorMessageMap();
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, FullScreen)
{
    const bool full = lua_gettop(L) == 0 || lua_toboolean(L, 1);
    lua_settop(L, 0);
    // Asking for the mode already in force does nothing.
    if (full && RenderDevice::IsWindowed()) {
        RenderDevice::ToggleFullscreen();
    } else if (!full && !RenderDevice::IsWindowed()) {
        RenderDevice::ToggleFullscreen();
        if (GameWindow* window = GameEngine::GetGameWindow())
            window->RestoreWindowPosition();
    }
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, IsFullScreen) { return ReturnBoolean(L, !RenderDevice::IsWindowed()); }

QV_SCRIPT_FUNCTION(EngineServices, MouseClick)
{
    // A left click where the cursor is; the window stand-in keeps it inside the process.
    os::MouseEvent(os::MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    os::MouseEvent(os::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, DeveloperKeyPressed)
{
    // Shift, Control and the letter that the setting chooses.
    return ReturnBoolean(L, DeveloperKeyChord::IsPressed());
}

QV_SCRIPT_FUNCTION(EngineServices, EngineQuit)
{
    os::PostQuitMessage(1);
    return lua_gettop(L);
}

// ---- Reset code and hardware exits -----------------------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, GetResetCode)
{
    // 2 during the start-up that follows ResetSystemHardware, 3 for the other reset reason,
    // else 1; start-up clears the reason at its end.
    const uint32_t code = GameEngine::GetResetCode();
    const float answer = (code & 0x20) ? 2.0f : (code & 0x40) ? 3.0f : 1.0f;
    return ReturnNumber(L, answer);
}

QV_SCRIPT_FUNCTION(EngineServices, SetResetUserBit)
{
    const int index = ScriptArgs::Int(L, 1);
    const bool value = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    GameEngine::SetResetUserBit(index, value);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, GetResetUserBit)
{
    const int index = ScriptArgs::Int(L, 1);
    return ReturnBoolean(L, GameEngine::GetResetUserBit(index));
}

QV_SCRIPT_FUNCTION(EngineServices, SuspendSystemExits)
{
    const bool suspend = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    // Each suspension lowers every allow count by one; as many resumptions raise them again.
    for (GameEngine::HardwareExit* exit :
         {GameEngine::GetHardwareExitReset(), GameEngine::GetHardwareExitPower(), GameEngine::GetHardwareExitChannel(),
          GameEngine::GetHardwareExitDataScreen(), GameEngine::GetHardwareExitManual()})
        exit->AdjustAllowCount(!suspend);
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, ResetSystemHardware)
{
    lua_settop(L, 0);
    GameEngine::SetResetCode((int32_t)kResetReasonReset, true);
    GameEngine::GetHardwareExitReset()->Request();
    return 0;
}

// ---- Agents ----------------------------------------------------------------------------------

QV_SCRIPT_FUNCTION(EngineServices, WalkAnimatorUseCurrentPriorities)
{
    WalkAnimator::UseCurrentPriorities();
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(EngineServices, AgentSetWalkAnimatorPrevPos)
{
    const Ptr<Agent> agent = ScriptGetAgent(L, 1);
    Vector3 position(0.0f, 0.0f, 0.0f);
    ScriptManager::GetVector3Parameter(L, 2, position);
    lua_settop(L, 0);
    if (WalkAnimator* walker = FindWalkAnimator(agent))
        walker->mPrevPos = position;
    return 0;
}

QV_SCRIPT_FUNCTION(EngineServices, AgentGetWalkAnimatorIdleController)
{
    const Ptr<Agent> agent = ScriptGetAgent(L, 1);
    lua_settop(L, 0);
    // No agent or no walk animator: no answer at all; no idle controller: nil.
    WalkAnimator* walker = FindWalkAnimator(agent);
    if (!walker)
        return 0;
    Ptr<PlaybackController> controller = walker->mpIdleController;
    MetaClassDescription* type = GetMetaClassDescription<PlaybackController>();
    ScriptObject* object = controller ? ScriptManager::RetrieveScriptObject(controller.Get(), type) : nullptr;
    if (object)
        object->PushTable(L, false);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(EngineServices, Test)
{
    lua_settop(L, 0);
    // Switches the test agent between a four-legged and a two-legged model set.
    auto find = GetScriptServices().mpFindAgent;
    Agent* agent = find ? find(kTestAgentName) : nullptr;
    SkeletonInstance* skeleton = agent ? agent->mpNode->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
    if (!skeleton)
        return 0;
    const TestModelSet& set = sbTestToggle ? kBipedSet : kQuadrupedSet;
    if (PropertySet* props = GetHandleObject<PropertySet>(agent->mhProps))
        props->SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), Handle<D3DMesh>(String(set.mesh)));
    skeleton->SetSkeleton(Handle<Skeleton>(String(set.skeleton)));
    sbTestToggle = !sbTestToggle;
    ConsoleOut(kConsoleLevelMessage) << set.logLine;
    return 0;
}
