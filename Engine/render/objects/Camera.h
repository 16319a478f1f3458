#pragma once
// Camera: the camera module data of an agent, attached to the agent's node under the empty name.
// Each live camera holds an id in the camera slot table, through which scene camera layers keep
// weak references to it, and is in one global list in construction order. Only the fields the
// scenes read exist so far; the view, the projection and the module keys come later.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/TypeName.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class Camera : public ListNode<Camera> {
public:
    // Takes an id from the camera slot table (0 when the table is full: no layer can keep the
    // camera then) and joins the global list at its tail.
    Camera();
    // Leaves the list and releases the id, so weak references to the camera stop resolving.
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Its step of the agent module chain (scene/AgentModules.h): an agent whose runtime set
    // inherits the camera module gets a camera under the empty name, with the field of view and
    // clip distances its keys hold at this time (keys that are absent leave the fields as they
    // are). Later key changes do not reach the camera yet.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    uint32_t GetId() const { return mId; }
    Ptr<Agent> GetAgent() const { return mpAgent; }
    void SetAgent(const Ptr<Agent>& agent) { mpAgent = agent; }

    // The camera of a weak id while the camera lives; null once its slot was released or reused.
    static Camera* FromId(uint32_t id);
    static LinkedList<Camera>& GetCameraList();
    // Re-applies the projection of every live camera after the back buffer's aspect changed. No
    // camera keeps a projection yet, so nothing changes.
    static void UpdateAllProjections();

    Ptr<Agent> mpAgent;
    // Field of view in degrees, measured horizontally on a 4:3 screen; the clip distances. Set by
    // the camera module's keys; a camera whose keys are absent keeps these defaults, which give
    // a usable projection.
    float mHFOV = 60.0f;
    float mNearClip = 0.01f;
    float mFarClip = 200.0f;

private:
    uint32_t mId = 0;
};

QV_META_TYPE_NAME(Camera, "class Camera");
