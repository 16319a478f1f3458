#pragma once
// RenderObjectInterface: the base of everything an agent draws. A render object belongs to one
// scene, which keeps its render objects in one list sorted by render layer (objects of equal
// layer in the order they came); the object joins that list when made, leaves it when destroyed
// and moves behind its equals when its layer changes. The scene prepares each shown object once
// per frame (PrepareToDraw) and asks it to render pass by pass (Render).
//
// The base Render draws at once on the plain rendering road; on the new road it queues one item
// without effect, and the flush at the end of the pass calls Draw with the flush's queue kind.
//
// Lists 1 and 2 are part of the layout only: nothing links them.
#include <cstdint>

#include "core/TypeName.h"
#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"

class Agent;
class MetaClassDescription;
class PropertySet;
class Scene;

class RenderObjectInterface : public ListNode<RenderObjectInterface, 0>,
                              public ListNode<RenderObjectInterface, 1>,
                              public ListNode<RenderObjectInterface, 2> {
public:
    // Joins the scene's list at its place for layer 0; without a scene the object is in no list
    // and no scene prepares or renders it.
    explicit RenderObjectInterface(const Ptr<Scene>& scene);
    RenderObjectInterface(const RenderObjectInterface&) = delete;
    RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;
    // Leaves the scene's list.
    virtual ~RenderObjectInterface();

    // Builds what drawing needs (textures, per-part state); the base has nothing to build.
    virtual void PrepareToDraw() {}
    // The object's share of one pass: drawn at once, or queued on the new rendering road.
    virtual void Render(int pass);
    // Draws the object dimmed for the selection pass; the base draws nothing.
    virtual bool DrawDimSelection() { return false; }
    // Draws the object; called with the pass on the plain road and with the flush's queue kind
    // on the new one.
    virtual void Draw(int kind) = 0;
    // Stores the agent: the callbacks on the agent before are removed, the object's keys are
    // bound on the new agent's runtime set (BindKeys) and each is applied once.
    virtual void SetAgent(const Ptr<Agent>& agent);
    // A new layer moves the object behind the objects of that layer; the same layer changes
    // nothing.
    virtual void SetRenderLayer(int renderLayer);

    int GetRenderLayer() const { return mRenderLayer; }
    Agent* GetAgent() const { return mpAgent.Get(); }
    Scene* GetScene() const { return mpScene.Get(); }

    // Members "mpScene", "mpAgent", "mRenderLayer".
    static void InitMetaClassDescription(MetaClassDescription& d);

    Ptr<Scene> mpScene;
    Ptr<Agent> mpAgent;
    int32_t mRenderLayer = 0;

protected:
    // Binds the object's key callbacks on its agent's runtime set; the base follows no key.
    virtual void BindKeys(PropertySet&) {}
    // The agent's runtime set when it is in memory; never loaded, since at the end the set may be
    // on its way out with the cache.
    PropertySet* LoadedAgentSet() const;
};

QV_META_TYPE_NAME(RenderObjectInterface, "class RenderObjectInterface");
