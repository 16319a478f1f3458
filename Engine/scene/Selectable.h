#pragma once
// Selectable: the box in an agent's own frame that stands for the agent when the player points at
// the screen. Agents inheriting "module_selectable.prop" get one, attached to their node under
// the empty name; every live selectable is in one global list in creation order. Picking sends a
// ray from the scene camera through a window pixel and takes the hit in the highest-priority
// scene that lies nearest along the ray.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/math/BoundingBox.h"
#include "core/math/Color.h"
#include "core/TypeName.h"
#include "resources/cache/Handle.h"

class Agent;
class MetaClassDescription;
class PropertySet;

class Selectable : public ListNode<Selectable> {
public:
    // Its step of the agent module chain: an agent whose runtime set inherits the module gets a
    // selectable bound to it and attached to its node under the empty name.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);
    // The module keys with their defaults: "Extents Min" (-0.5)x3, "Extents Max" (0.5)x3,
    // "Selection Color" (1, 1, 0, 1), "Game Selectable" true.
    static void AddModuleKeys(PropertySet& set);
    // Authoring: writes "module_selectable.prop" with the module keys.
    static void CreateModuleProps();
    // Type description: mbSelected, mbGameSelectable, mSelectionOrder, mBoundingBox in this order.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Joins the tail of the global list.
    Selectable();
    Selectable(const Selectable&) = delete;
    Selectable& operator=(const Selectable&) = delete;
    // Removes its key callbacks from the agent's runtime set and leaves the list.
    ~Selectable();

    // Binds the four key callbacks on the agent's runtime set and applies the values it holds.
    void SetAgent(const Ptr<Agent>& agent);
    const Ptr<Agent>& GetAgent() const { return mpAgent; }

    static LinkedList<Selectable>& GetList();
    // The first selectable of the agent in list order, or null.
    static Selectable* FindForAgent(const Agent* agent);

    // The selectable under the window client pixel (x, y), or null. Skipped: hidden agents and
    // scenes, agents without a scene camera and the camera's own agent, non-game-selectable ones
    // when gameOnly, scenes with input disabled. The highest scene render priority wins, then
    // the smallest hit fraction along a 10000-unit ray; on a tie the earlier in the list stays.
    // Allocates nothing and calls no script.
    static Selectable* PickAt(int32_t x, int32_t y, bool gameOnly);
    // The agent picked at the client pixel among game-selectable ones, only while the game
    // window is the active window; else null.
    static Agent* PickGameAgentAt(int32_t x, int32_t y);
    // Whether the ray through the pixel hits the box, with none of the picking filters.
    bool HitTest(int32_t x, int32_t y) const;

    // The key callbacks.
    void SetExtentsMin(const Vector3& value) { mBoundingBox.mMin = value; }
    void SetExtentsMax(const Vector3& value) { mBoundingBox.mMax = value; }
    void SetSelectionColor(const Color& value) { mSelectionColor = value; }
    void SetGameSelectable(bool value) { mbGameSelectable = value; }

    Ptr<Agent> mpAgent;
    bool mbSelected = false;
    bool mbGameSelectable = true;
    int32_t mSelectionOrder = 0;
    Color mSelectionColor = Color(0.0f, 1.0f, 0.0f, 1.0f);
    // The pick box in the agent node's frame.
    BoundingBox mBoundingBox;
};

QV_META_TYPE_NAME(Selectable, "class Selectable");
