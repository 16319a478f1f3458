#pragma once
// RenderObjectInterface: the base of everything an agent draws. A render object belongs to its
// agent's scene, which keeps its render objects in one list sorted by render layer; the object
// joins that list when made, leaves it when destroyed and moves when its layer changes. The scene
// prepares each object (PrepareToDraw) and asks it to draw itself pass by pass (Render).
#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"

class Agent;
class Scene;

class RenderObjectInterface : public ListNode<RenderObjectInterface> {
public:
    // Joins the scene of the agent, when it has one, at its place for the layer.
    explicit RenderObjectInterface(const Ptr<Agent>& agent, int renderLayer = 0);
    RenderObjectInterface(const RenderObjectInterface&) = delete;
    RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;
    virtual ~RenderObjectInterface();

    // Builds what drawing needs (textures, per-part state); the base has nothing to build.
    virtual void PrepareToDraw() {}
    // Draws the object's share of one pass; the base draws nothing.
    virtual void Render(int /*pass*/) {}

    // Moves the object to its place for the new layer in the scene's list.
    void SetRenderLayer(int renderLayer);
    int GetRenderLayer() const { return mRenderLayer; }
    Agent* GetAgent() const { return mpAgent.Get(); }
    Scene* GetScene() const { return mpScene; }

private:
    Ptr<Agent> mpAgent;
    int mRenderLayer = 0;
    Scene* mpScene = nullptr;
};
