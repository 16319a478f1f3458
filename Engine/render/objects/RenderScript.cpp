// The render script functions: drawing a frame at once, switching rendering off and delaying it,
// anti-aliasing and the shader quality level, window and full-screen sizes, display modes,
// screenshots, lightmaps, a full-screen texture and the two dim-selection settings.
//
// Each reads its arguments, empties the stack, acts and answers what it pushed. Numbers are
// truncated toward zero through the checked conversion (NaN reads 0); a missing number reads 0
// and a missing flag false. None of them logs or raises a script error: a wrong argument acts as
// the value it reads as.
#include "core/container/DCArray.h"
#include "core/math/Vector2.h"
#include "propset/EnginePrefs.h"
#include "propset/PropertySet.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderScreenQuads.h"
#include "render/device/RenderSettings.h"
#include "render/effects/PostEffects.h"
#include "render/objects/AfterEffect.h"
#include "resources/cache/CacheServices.h"
#include "scene/Agent.h"
#include "scene/AgentScript.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"

namespace {

// The shader path and technique level of script quality levels 1-9.
struct ScriptQualityLevel {
    int mPath;
    int mTechniqueLevel;
};
constexpr ScriptQualityLevel kScriptQualityLevels[9] = {{1, 2}, {1, 1}, {1, 0}, {2, 2}, {2, 1},
                                                        {2, 0}, {3, 2}, {3, 1}, {3, 0}};

int32_t ScriptRenderDelay()
{
    const int32_t* delay = GetCacheServices().mpRenderDelayFrames;
    return delay ? *delay : 0;
}

bool RenderScriptFlag(lua_State* L, int index) { return ScriptArgs::Flag(L, index, false); }

// Set while RenderFullscreenTexture draws: a draw reached from inside it does nothing.
bool sDrawingFullscreenTexture = false;

} // namespace

// One frame at once, the one the main loop draws.
QV_SCRIPT_FUNCTION(Rendering, Render)
{
    lua_settop(L, 0);
    GetSceneServices().RenderFrame();
    return 0;
}

QV_SCRIPT_FUNCTION(Rendering, RenderReset)
{
    lua_settop(L, 0);
    RenderDevice::EvictManagedResources();
    return 0;
}

// Reads the texture argument and does nothing with it.
QV_SCRIPT_FUNCTION(Rendering, RenderSetRebootTexture)
{
    ScriptManager::GetHandleParameter<K5Texture>(L, 1);
    lua_settop(L, 0);
    return 0;
}

// The texture over the whole window (letter-boxed to 16:9 with the flag, which counts only when
// exactly two arguments are given), presented at once.
QV_SCRIPT_FUNCTION(Rendering, RenderFullscreenTexture)
{
    if (!GetSceneServices().GameWindowExists()) {
        lua_settop(L, 0);
        return 0;
    }
    const Handle<K5Texture> handle = ScriptManager::GetHandleParameter<K5Texture>(L, 1);
    const bool keep16by9 = lua_gettop(L) == 2 && RenderScriptFlag(L, 2);
    lua_settop(L, 0);
    if (sDrawingFullscreenTexture)
        return 0;
    K5Texture* texture = GetHandleObject<K5Texture>(handle);
    if (!texture)
        return 0;
    sDrawingFullscreenTexture = true;
    if (RenderDevice::BeginScene()) {
        RenderDevice::ClearScreen();
        DrawFullscreenTexture(texture, keep16by9);
        RenderDevice::EndScene();
        RenderDevice::Present();
    }
    sDrawingFullscreenTexture = false;
    return 0;
}

QV_SCRIPT_FUNCTION(Rendering, RenderEnable)
{
    const bool enabled = RenderScriptFlag(L, 1);
    lua_settop(L, 0);
    RenderSettings::Get().mbRenderingEnabled = enabled;
    return 0;
}

// The delay only grows: a shorter count keeps the pending one.
QV_SCRIPT_FUNCTION(Rendering, RenderDelay)
{
    const int count = ScriptArgs::Int(L, 1);
    lua_settop(L, 0);
    if (int32_t* delay = GetCacheServices().mpRenderDelayFrames)
        *delay = count > *delay ? count : *delay;
    return 0;
}

QV_SCRIPT_FUNCTION(Rendering, RenderIsRendering)
{
    lua_settop(L, 0);
    lua_pushboolean(L, RenderSettings::Get().mbRenderingEnabled && ScriptRenderDelay() <= 0);
    return 1;
}

// With the flag both lightmap preferences are off; without it only the base texture is drawn.
// Nothing is written while the preferences are not loaded.
QV_SCRIPT_FUNCTION(Rendering, RenderLightmaps)
{
    const bool lightmaps = RenderScriptFlag(L, 1);
    lua_settop(L, 0);
    if (PropertySet* prefs = GetEnginePrefsSet()) {
        prefs->SetKeyValue<bool>(Symbol("Base Texture only"), !lightmaps);
        prefs->SetKeyValue<bool>(Symbol("Lightmaps only"), false);
    }
    return 0;
}

// The anti-aliasing level in effect on the device.
QV_SCRIPT_FUNCTION(Rendering, RenderGetQualityLevel)
{
    lua_settop(L, 0);
    lua_pushnumber(L, RenderSettings::Get().mAntiAliasingLevel);
    return 1;
}

QV_SCRIPT_FUNCTION(Rendering, RenderSetQualityLevel)
{
    const int level = ScriptArgs::Int(L, 1);
    lua_settop(L, 0);
    RenderDevice::SetAntiAliasingQuality(level);
    return 0;
}

// The next present writes the back buffer to this file; the name is confined when it is written.
QV_SCRIPT_FUNCTION(Rendering, ScreenShot)
{
    const String name = ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    RenderDevice::RequestScreenshot(name);
    return 0;
}

// Window and full-screen size alike; each store asks for a device reset.
QV_SCRIPT_FUNCTION(Rendering, RenderSetScreenSize)
{
    const Vector2 size(static_cast<float>(ScriptArgs::Int(L, 1)), static_cast<float>(ScriptArgs::Int(L, 2)));
    lua_settop(L, 0);
    if (!GetSceneServices().GameWindowExists())
        return 0;
    RenderDevice::SetScreenSize(size);
    RenderDevice::SetFullscreenSize(size);
    return 0;
}

// Whether the adapter offers a display mode of exactly this size.
QV_SCRIPT_FUNCTION(Rendering, TestResolution)
{
    const int width = ScriptArgs::Int(L, 1);
    const int height = ScriptArgs::Int(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, GetSceneServices().GameWindowExists() && RenderDevice::IsDisplayModeSupported(width, height));
    return 1;
}

// Each display-mode size once, in the adapter's order, as vectors; nothing when there is none.
QV_SCRIPT_FUNCTION(Rendering, RenderGetDisplayResolutions)
{
    lua_settop(L, 0);
    DCArray<Vector2> sizes;
    RenderDevice::GetDisplayResolutions(sizes);
    if (sizes.mSize == 0)
        return 0;
    lua_createtable(L, sizes.mSize, 0);
    for (int i = 0; i < sizes.mSize; ++i) {
        ScriptManager::PushVector2(L, sizes[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// {1, 2, ..., 3 x the pixel-shader level}: three technique levels for each shader path.
QV_SCRIPT_FUNCTION(Rendering, RenderGetQualityLevels)
{
    lua_settop(L, 0);
    const int count = 3 * RenderDevice::GetShaderPathCapability();
    lua_createtable(L, count > 0 ? count : 0, 0);
    for (int i = 1; i <= count; ++i) {
        lua_pushnumber(L, i);
        lua_rawseti(L, -2, i);
    }
    return 1;
}

QV_SCRIPT_FUNCTION(Rendering, RenderGetCurQualityLevel)
{
    lua_settop(L, 0);
    int path = 0, techniqueLevel = 0;
    RenderDevice::GetCurQualityLevel(path, techniqueLevel);
    int level = path == 2 ? 4 : path == 3 ? 7 : 1;
    if (techniqueLevel == 0)
        level += 2;
    else if (techniqueLevel == 1)
        level += 1;
    lua_pushnumber(L, level);
    return 1;
}

QV_SCRIPT_FUNCTION(Rendering, RenderUseLightsRadiusForDistances)
{
    const bool on = RenderScriptFlag(L, 1);
    lua_settop(L, 0);
    RenderSettings::Get().mbUseLightsRadiusForDistances = on;
    return 0;
}

// Switches to the path and technique level of the script level when that pair is available; a
// level outside 1-9 changes nothing.
QV_SCRIPT_FUNCTION(Rendering, RenderSetCurQualityLevel)
{
    const int level = ScriptArgs::Int(L, 1);
    lua_settop(L, 0);
    if (level < 1 || level > 9)
        return 0;
    const ScriptQualityLevel& q = kScriptQualityLevels[level - 1];
    if (RenderDevice::IsQualityLevelAvailable(q.mPath, q.mTechniqueLevel))
        RenderDevice::SetCurQualityLevel(q.mPath, q.mTechniqueLevel);
    return 0;
}

// Whether the agent's box is drawn into the selection picture; an agent that cannot be found, or
// one without an after-effect module, is passed over.
QV_SCRIPT_FUNCTION(Rendering, RenderSetAgentSelectableAE)
{
    const Ptr<Agent> agent = ScriptGetAgent(L, 1);
    const bool selectable = RenderScriptFlag(L, 2);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (AfterEffect* effect = node ? node->GetObjData<AfterEffect>(Symbol(), false) : nullptr)
        effect->mSelectable = selectable;
    return 0;
}

QV_SCRIPT_FUNCTION(Rendering, RenderSetSelectDimAmountAE)
{
    const float amount = static_cast<float>(lua_tonumber(L, 1));
    lua_settop(L, 0);
    SetDimSelectionAmount(amount);
    return 0;
}

// Letter-boxes the picture to 16:9.
QV_SCRIPT_FUNCTION(Rendering, RenderForce_16_by_9_AspectRatio)
{
    const bool on = RenderScriptFlag(L, 1);
    lua_settop(L, 0);
    RenderDevice::SetLetterBoxActive(on);
    return 0;
}
