#pragma once
// Selectable: the part of an agent that the cursor can point at. Every live selectable is in one
// global list. Until agents are drawn, a selectable's place on screen is given to it: a rectangle
// in client pixels and a depth (smaller is nearer the camera); picking chooses the nearest
// selectable whose rectangle holds the point.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "meta/Rect.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class Selectable : public ListNode<Selectable> {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Joins the tail of the global list.
    explicit Selectable(Agent* agent);
    Selectable(const Selectable&) = delete;
    Selectable& operator=(const Selectable&) = delete;
    ~Selectable();

    static LinkedList<Selectable>& GetList();
    // The first selectable of the agent in list order, or null.
    static Selectable* FindForAgent(const Agent* agent);

    // Whether the client position (x, y) lies on the selectable; right and bottom edges excluded.
    bool HitTest(int32_t x, int32_t y) const;

    // The agent of the nearest selectable hit at the client position, or null; with
    // gameSelectableOnly only selectables with mbGameSelectable take part.
    static Ptr<Agent> PickAgentAt(int32_t x, int32_t y, bool gameSelectableOnly);

    Agent* mpAgent = nullptr;
    bool mbGameSelectable = true;
    Rect mScreenRect;
    float mDepth = 0.0f;
};
