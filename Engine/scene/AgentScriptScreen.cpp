// The script functions that join agents with the screen and with each other's selection boxes:
// the agent under the cursor or a screen point, where an agent lies on screen, the world point
// under a screen point or the cursor (and moving an agent there), the size of a pixel at an
// agent, whether it is on screen, and whether two boxes overlap or one holds the other.
//
// Screen positions on the script side are fractions of the drawing area (the letter-box viewport
// while letter-boxing is active, else the game window's client area), 0 at its left and top.
// Window facts come through the scene services; the drawing area from the render device.
#include <algorithm>
#include <cstdint>

#include "core/math/BoundingBox.h"
#include "core/math/CheckedConversion.h"
#include "core/math/Transform.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "meta/Rect.h"
#include "render/device/RenderDevice.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "scene/Selectable.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"

namespace {

// a + b held within the int range (a pixel from a huge fraction plus the viewport's offset).
int32_t AddHeld(int32_t a, int32_t b)
{
    return (int32_t)std::clamp<int64_t>((int64_t)a + b, INT32_MIN, INT32_MAX);
}

// Fractions of the drawing area as pixels relative to its top-left corner, truncated toward
// zero; (0, 0) without a game window.
void NormalizedToClient(const Vector2& fractions, int32_t* x, int32_t* y)
{
    *x = 0;
    *y = 0;
    const SceneServices& services = GetSceneServices();
    if (!services.GameWindowExists())
        return;
    Rect area;
    if (RenderDevice::IsLetterBoxActive())
        area = RenderDevice::GetViewportRect();
    else if (!services.GetClientRect(&area))
        return;
    *x = CheckedToInt32(fractions.x * (float)(area.right - area.left));
    *y = CheckedToInt32(fractions.y * (float)(area.bottom - area.top));
}

void CursorClientPos(int32_t* x, int32_t* y) { GetSceneServices().GetCursorClientPos(x, y); }

// The agent's selection box, found on its node under the empty name; null without one.
Selectable* SelectableOf(Agent* agent)
{
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
}

// The agent argument when it has a node to work on.
Ptr<Agent> PlacedAgent(lua_State* L, int index)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, index);
    return agent && agent->GetNode() ? agent : Ptr<Agent>();
}

// The screen-position argument; (0, 0) when it is not a table (the reader reports that).
Vector2 ScreenArg(lua_State* L, int index)
{
    Vector2 v;
    ScriptManager::GetVector2Parameter(L, index, v);
    return v;
}

// The world point under the pixel at the depth value, through the agent's scene camera. False
// without agent, scene camera or game window. Outside letter-boxing the pixel is held within the
// client area, both edges included; while letter-boxed it is used as given.
bool ScriptClientPosToWorldPos(Agent* agent, int32_t x, int32_t y, float depth, Vector3* out)
{
    const SceneServices& services = GetSceneServices();
    Camera* camera = agent ? agent->GetSceneCamera() : nullptr;
    if (!camera || !services.GameWindowExists())
        return false;
    if (!RenderDevice::IsLetterBoxActive()) {
        Rect client;
        if (!services.GetClientRect(&client))
            client = Rect();
        x = std::clamp(x, 0, std::max(0, client.right - client.left));
        y = std::clamp(y, 0, std::max(0, client.bottom - client.top));
    }
    *out = camera->GetWorldPosFromScreenPos(x, y, depth, false);
    return true;
}

int PushWorldPosOrNil(lua_State* L, bool found, const Vector3& position)
{
    if (found)
        return AgentArgs::PushVector3(L, position);
    lua_pushnil(L);
    return 1;
}

// The arguments of the two screen-position functions: agent, fractions, [depth]. Without a
// depth the scene camera's near clip distance is used (0 without camera).
struct ScreenQuery {
    Ptr<Agent> agent;
    bool found = false;
    Vector3 position;
};

ScreenQuery QueryScreenPos(lua_State* L)
{
    ScreenQuery q;
    q.agent = PlacedAgent(L, 1);
    const Vector2 fractions = ScreenArg(L, 2);
    float depth = 0.0f;
    if (AgentArgs::Has(L, 3)) {
        depth = AgentArgs::Number(L, 3);
    } else if (q.agent) {
        if (const Camera* camera = q.agent->GetSceneCamera())
            depth = camera->mNearClip;
    }
    AgentArgs::Clear(L);
    if (!q.agent)
        return q;
    int32_t x = 0, y = 0;
    NormalizedToClient(fractions, &x, &y);
    q.found = ScriptClientPosToWorldPos(q.agent.Get(), x, y, depth, &q.position);
    return q;
}

// The world point under the cursor at the depth of the agent's own world position. The cursor's
// client pixel is handed on as it is, also while letter-boxed.
ScreenQuery QueryCursorPos(lua_State* L)
{
    ScreenQuery q;
    q.agent = PlacedAgent(L, 1);
    AgentArgs::Clear(L);
    if (!q.agent)
        return q;
    const float depth = q.agent->GetNode()->GetWorldPosition().z;
    int32_t x = 0, y = 0;
    CursorClientPos(&x, &y);
    q.found = ScriptClientPosToWorldPos(q.agent.Get(), x, y, depth, &q.position);
    return q;
}

// Moves the agent so that its world position becomes the point; its rotation and attachment
// stay as they are.
void MoveTo(const ScreenQuery& q)
{
    if (q.found)
        q.agent->GetNode()->SetWorldPosition(q.position);
}

// The screen position of a world point through the agent's scene camera; (0, 0, 0) without one.
int PushScreenPos(lua_State* L, Agent* agent, const Vector3& world)
{
    const Camera* camera = agent->GetSceneCamera();
    return AgentArgs::PushVector3(L, camera ? camera->GetScreenPosFromWorldPos(world) : Vector3());
}

// The two agents' selection boxes placed in the world, for the collision tests.
struct PlacedPair {
    Selectable* a = nullptr;
    Selectable* b = nullptr;
    Transform placeA;
    Transform placeB;
};

bool ReadPair(lua_State* L, PlacedPair* pair)
{
    const Ptr<Agent> a = PlacedAgent(L, 1);
    const Ptr<Agent> b = PlacedAgent(L, 2);
    AgentArgs::Clear(L);
    pair->a = SelectableOf(a.Get());
    pair->b = SelectableOf(b.Get());
    if (!pair->a || !pair->b)
        return false;
    pair->placeA = a->GetNode()->GetGlobalTransform();
    pair->placeB = b->GetNode()->GetGlobalTransform();
    return true;
}

} // namespace

// ---- Picking ----

QV_SCRIPT_FUNCTION(Agents, AgentAtCursorPos)
{
    AgentArgs::Clear(L);
    int32_t x = 0, y = 0;
    CursorClientPos(&x, &y);
    return AgentArgs::PushAgentOrNil(L, Selectable::PickGameAgentAt(x, y));
}

QV_SCRIPT_FUNCTION(Agents, AgentIsUnderCursor)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    // The selectable of the global list, hit at the cursor; nothing else is asked (window
    // activity, visibility or the scene's input).
    bool hit = false;
    if (agent) {
        int32_t x = 0, y = 0;
        CursorClientPos(&x, &y);
        const Selectable* selectable = Selectable::FindForAgent(agent.Get());
        hit = selectable && selectable->HitTest(x, y);
    }
    lua_pushboolean(L, hit);
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentAtScreenPos)
{
    const Vector2 fractions = ScreenArg(L, 1);
    AgentArgs::Clear(L);
    int32_t x = 0, y = 0;
    NormalizedToClient(fractions, &x, &y);
    // Picking takes client pixels: a letter-box viewport's offset is added back.
    if (RenderDevice::IsLetterBoxActive()) {
        const Rect viewport = RenderDevice::GetViewportRect();
        x = AddHeld(x, viewport.left);
        y = AddHeld(y, viewport.top);
    }
    return AgentArgs::PushAgentOrNil(L, Selectable::PickGameAgentAt(x, y));
}

// ---- Collision ----

QV_SCRIPT_FUNCTION(Agents, AgentCollide)
{
    PlacedPair pair;
    const bool hit = ReadPair(L, &pair) &&
                     BoundingBox::Intersects(pair.a->mBoundingBox, pair.placeA, pair.b->mBoundingBox, pair.placeB);
    lua_pushboolean(L, hit);
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentContaining)
{
    PlacedPair pair;
    const bool holds = ReadPair(L, &pair) &&
                       BoundingBox::Contains(pair.a->mBoundingBox, pair.placeA, pair.b->mBoundingBox, pair.placeB);
    lua_pushboolean(L, holds);
    return 1;
}

// ---- Screen positions ----

QV_SCRIPT_FUNCTION(Agents, AgentGetScreenPos)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    AgentArgs::Clear(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    return PushScreenPos(L, agent.Get(), agent->GetNode()->GetWorldPosition());
}

QV_SCRIPT_FUNCTION(Agents, AgentGetSelectionScreenPos)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    AgentArgs::Clear(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    const Transform& place = agent->GetNode()->GetGlobalTransform();
    const Selectable* selectable = SelectableOf(agent.Get());
    const Vector3 world = selectable ? place.Apply(selectable->mBoundingBox.GetCenter()) : place.mTrans;
    return PushScreenPos(L, agent.Get(), world);
}

// ---- World positions under the screen ----

QV_SCRIPT_FUNCTION(Agents, AgentSetWorldPosFromScreenPos)
{
    MoveTo(QueryScreenPos(L));
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentGetWorldPosFromScreenPos)
{
    const ScreenQuery q = QueryScreenPos(L);
    return PushWorldPosOrNil(L, q.found, q.position);
}

QV_SCRIPT_FUNCTION(Agents, AgentSetWorldPosFromCursorPos)
{
    MoveTo(QueryCursorPos(L));
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentGetWorldPosFromCursorPos)
{
    const ScreenQuery q = QueryCursorPos(L);
    return PushWorldPosOrNil(L, q.found, q.position);
}

QV_SCRIPT_FUNCTION(Agents, AgentGetPixelScale)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    AgentArgs::Clear(L);
    const Camera* camera = agent ? agent->GetSceneCamera() : nullptr;
    const float scale = camera ? camera->GetPixelScale(agent->GetNode()->GetWorldPosition()) : 1.0f;
    lua_pushnumber(L, scale);
    return 1;
}

// ---- The selection box ----

QV_SCRIPT_FUNCTION(Agents, AgentGetSelectionCenter)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    // The world switch is read only when it is the last of exactly two arguments.
    const bool world = AgentArgs::Count(L) == 2 && AgentArgs::Truth(L, 2);
    AgentArgs::Clear(L);
    const Selectable* selectable = SelectableOf(agent.Get());
    if (!selectable) {
        lua_pushnil(L);
        return 1;
    }
    const Vector3 centre = selectable->mBoundingBox.GetCenter();
    return AgentArgs::PushVector3(L, world ? agent->GetNode()->GetGlobalTransform().Apply(centre) : centre);
}

QV_SCRIPT_FUNCTION(Agents, AgentIsOnScreen)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    AgentArgs::Clear(L);
    const Camera* camera = agent ? agent->GetSceneCamera() : nullptr;
    const Selectable* selectable = SelectableOf(agent.Get());
    const bool seen = camera && selectable &&
                      camera->IsBoxVisible(selectable->mBoundingBox, agent->GetNode()->GetGlobalTransform(),
                                           Vector3(1.0f, 1.0f, 1.0f));
    lua_pushboolean(L, seen);
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentGetCorner)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    const int index = AgentArgs::Int(L, 2);
    AgentArgs::Clear(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    Vector3 corner;
    if (const Selectable* selectable = SelectableOf(agent.Get()))
        selectable->mBoundingBox.GetCorner(index, corner);
    return AgentArgs::PushVector3(L, corner);
}
