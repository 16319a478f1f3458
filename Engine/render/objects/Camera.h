#pragma once
// Camera: the camera module data of an agent, attached to the agent's node under the empty name.
// Each live camera holds an id in the camera slot table, through which scene camera layers keep
// weak references to it, and is in one global list in construction order. Only the fields the
// scenes read exist so far; the view, the projection and the module keys come later.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/math/Transform.h"
#include "core/TypeName.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;
struct BoundingBox;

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
    // the camera module's keys.
    float mHFOV = 0.0f;
    float mNearClip = 0.0f;
    float mFarClip = 0.0f;

    // ---- Screen conversions ----------------------------------------------------------------
    // The camera looks along +z of its agent's node with +y up; +x is the left of the screen.
    // The screen rectangle is the letter-box viewport while letter-boxing is active, else the
    // game window's client rectangle.

    // Fields of view in radians: vertical = mHFOV / 1.3333334 x 0.017453292, horizontal =
    // vertical x 1.7777778 while letter-boxed, else x the client width / height. Without a game
    // window both outputs are left as they are.
    void GetFOV(float& horizontal, float& vertical) const;
    // Stores the field of view in degrees; the side planes follow it at the next visibility test.
    void SetHFOV(float degrees);
    // The agent node's world rotation and position; identity without an agent or node.
    Transform GetViewTransform() const;
    // The unit world direction of the ray through the pixel (x, y) of the client area (clamped
    // into the viewport while letter-boxed); (0, 0, 1) without a window or with an empty screen.
    Vector3 GetWorldDirFromScreenPos(int32_t x, int32_t y) const;
    // x and y as fractions of the screen rectangle from its left and top edges, z the depth in
    // front of the camera (a depth of exactly 0 becomes -1e-6); (0, 0, 0) without a window.
    Vector3 GetScreenPosFromWorldPos(const Vector3& world) const;
    // The world point seen at the pixel on the image-parallel plane through the world point
    // (0, 0, worldZ). With clamp, x and y are client pixels made relative to the screen rectangle
    // and clamped into it; without, they are already pixels of the rectangle. (0, 0, 0) without a
    // window, (0, 0, 1) with an empty screen.
    Vector3 GetWorldPosFromScreenPos(int32_t x, int32_t y, float worldZ, bool clamp) const;
    // The position's depth in camera space x tan(half the horizontal field of view) x 0.2; 0
    // without a window.
    float GetPixelScale(const Vector3& world) const;
    // Whether the scaled box placed by the transform may be seen: false only when all eight
    // corners lie on the outer side of the near plane or of one side plane (a corner on a plane
    // counts as outside); the far plane is not tested. Always true while culling is off.
    bool IsBoxVisible(const BoundingBox& box, const Transform& place, const Vector3& scale) const;

    // Whether the box test culls; set by the camera module's "Cull Objects" key once it exists.
    bool mbCullObjects = true;

private:
    uint32_t mId = 0;
};

QV_META_TYPE_NAME(Camera, "class Camera");
