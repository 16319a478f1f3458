#pragma once
// Camera: the camera module data of an agent, attached to the agent's node under the empty name.
// It turns the node into a point of view: the view matrix and the frustum planes follow the node's
// world pose, the projection follows the field of view, the clip distances and the screen, and the
// depth-of-field settings are read by the post effects. Each live camera holds an id in the camera
// slot table, through which scene camera layers keep weak references to it, and is in one global
// list in construction order.
//
// The camera looks along +z of its agent's node with +y up; +x is the left of the screen. Planes
// are (n, d) with the inner side where n.p + d >= 0. The screen rectangle is the letter-box
// viewport while letter-boxing is active, else the game window's client rectangle.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/math/Transform.h"
#include "core/TypeName.h"
#include "platform/d3dx/D3DXMath.h"
#include "resources/cache/Handle.h"

class Agent;
class MetaClassDescription;
class Node;
class PropertySet;
struct BoundingBox;
struct Sphere;

class Camera : public ListNode<Camera> {
public:
    struct Plane {
        Vector3 n;
        float d = 0.0f;

        float Distance(const Vector3& p) const { return n.x * p.x + n.y * p.y + n.z * p.z + d; }
    };
    // The world planes, in the order GetFrustumPlanes gives them. The far plane is not among
    // them: nothing is culled for lying beyond it.
    enum WorldPlane { kNearPlane, kLeftPlane, kRightPlane, kTopPlane, kBottomPlane, kWorldPlaneCount };

    // Takes an id from the camera slot table (0 when the table is full: no layer can keep the
    // camera then) and joins the global list at its tail. The field of view, clip distances and
    // cull flag start at the module's defaults, so a camera made without keys is usable.
    Camera();
    // Leaves a camera layer it pushed itself, drops its key callbacks, leaves the list and
    // releases the id, so weak references to the camera stop resolving.
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Type "class Camera": mpAgent, mHFOV, mNearClip, mFarClip, mDOFNear, mDOFFar, mDOFNearRamp,
    // mDOFFarRamp, mbDOFEnabled in this order.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // ---- The camera module --------------------------------------------------------------------
    // Its step of the agent module chain (scene/AgentModules.h): an agent whose runtime set
    // inherits the camera module gets a new camera bound to it (SetAgent) and attached to its
    // node under the empty name.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);
    // The ten module keys with their defaults, in the order the camera binds them: "Field of
    // View" 60, "Clip Plane - Near" 0.01, "Clip Plane - Far" 200, "Camera Push" false, "Cull
    // Objects" true, "Depth Of Field Enabled" false, "Depth Of Field - Near" 2, "Depth Of Field
    // - Far" 4, "Depth Of Field Fall Off - Near" 1, "Depth Of Field Fall Off - Far" 4.
    static void AddModuleKeys(PropertySet& set);
    static const char* GetModuleKeyName(int index);
    static constexpr int kModuleKeyCount = 10;
    // Authoring: writes "module_camera.prop" with the module keys.
    static void CreateModuleProps();

    // Binds the camera to the agent: the callbacks on the previous agent's runtime set go, one
    // callback per module key is registered on the new agent's set, and each runs once with the
    // key's current value (a key the set does not hold leaves its field as it is).
    void SetAgent(const Ptr<Agent>& agent);
    uint32_t GetId() const { return mId; }
    Ptr<Agent> GetAgent() const { return mpAgent; }

    // The camera of a weak id while the camera lives; null once its slot was released or reused.
    static Camera* FromId(uint32_t id);
    static LinkedList<Camera>& GetCameraList();
    // After the window's size changed: SetHFOV(mHFOV) on every live camera in list order.
    static void UpdateAllProjections();

    // ---- Key setters --------------------------------------------------------------------------
    // Stores the field of view in degrees and rebuilds the four side planes for the current
    // screen shape; without a game window only the degrees are stored.
    void SetHFOV(float degrees);
    // Store the clip distance; the view is rebuilt at its next use.
    void SetNearClip(float distance);
    void SetFarClip(float distance);
    // Pushes the camera onto its agent's scene's camera layer (true) or removes it (false); the
    // value the flag already holds changes nothing.
    void SetCameraPush(bool push);
    bool GetCameraPush() const { return mbCameraPush; }
    // Whether the box tests cull (false: every box is visible).
    void SetCullObjects(bool cull) { mbCullObjects = cull; }
    void SetDOFEnabled(bool enabled) { mbDOFEnabled = enabled; }
    void SetDOFNear(float value) { mDOFNear = value; }
    void SetDOFFar(float value) { mDOFFar = value; }
    void SetDOFNearRamp(float value) { mDOFNearRamp = value; }
    void SetDOFFarRamp(float value) { mDOFFarRamp = value; }
    void GetDOFParameters(float& far, float& near, float& farRamp, float& nearRamp) const;
    void SetDOFParameters(float far, float near, float farRamp, float nearRamp);

    // Makes the camera the only camera of its agent's scene's current camera layer.
    void SetAsLayerCamera();

    // ---- View and projection ------------------------------------------------------------------
    // Fields of view in radians: vertical = mHFOV / 1.3333334 x 0.017453292, horizontal =
    // vertical x 1.7777778 while letter-boxed, else x the client width / height (0 for a client
    // area without height). Without a game window both outputs are left as they are.
    void GetFOV(float& horizontal, float& vertical) const;
    // Brings the world planes and the view matrix up to date with the agent node's world pose.
    // Nothing is rebuilt while the rotation is exactly the one of the last rebuild, the position
    // lies within 1e-4 of it and neither the field of view nor the clip distances changed.
    void UpdateView() const;
    // The right-handed look-at matrix from the node's pose (after UpdateView).
    const os::d3dx::D3DXMATRIX& GetViewMatrix() const;
    // The near, left, right, top and bottom planes in world space (after UpdateView).
    const Plane* GetFrustumPlanes() const;
    // The eye position of the last view rebuild (after UpdateView).
    const Vector3& GetViewPosition() const;
    // Builds the right-handed perspective matrix at most once per frame number, and again when
    // the screen's shape changed. Answers whether the matrix fits the screen as it is now: with
    // no game window, a screen without area, or a field of view or clip distances that give no
    // finite matrix, the last matrix stays and the answer is false.
    bool UpdateProjection() const;
    // The projection matrix after UpdateProjection (the identity until one was built).
    const os::d3dx::D3DXMATRIX& GetProjectionMatrix() const;

    // ---- Visibility tests ---------------------------------------------------------------------
    // Objects are given by their world placement and a scale applied in their own frame first.
    // A corner is inside a plane when its distance is above 0.

    // A point in the camera node's frame: within the clip distances (both inclusive) and on the
    // inner side of the four side planes.
    bool IsPointInViewSpaceVisible(const Vector3& point) const;
    // False only when the sphere lies wholly outside one world plane (touching counts as
    // visible); the sphere's centre is placed but not scaled, its radius grows with the largest
    // scale factor. Spheres are tested whether culling is on or off.
    bool IsSphereVisible(const Sphere& sphere, const Transform& place, const Vector3& scale) const;
    // False only when no corner of the scaled box lies inside one world plane (a corner on a
    // plane counts as outside). Always true while culling is off.
    bool IsBoxVisible(const BoundingBox& box, const Transform& place, const Vector3& scale) const;
    // True when no corner lies outside any of the five planes of the node's current pose (a
    // corner on a plane counts as inside); neither the cached planes nor the cull flag are used.
    bool IsBoxInside(const BoundingBox& box, const Transform& place, const Vector3& scale) const;
    // The box and sphere tests against the upper or lower half of the frustum: the near, left
    // and right planes with the top plane and the upper splitter, or the lower splitter and the
    // bottom plane. The box test is always true while culling is off; the sphere test ignores
    // the cull flag.
    bool IsBoxVisibleInHalf(const BoundingBox& box, const Transform& place, const Vector3& scale, bool upper) const;
    bool IsSphereVisibleInHalf(const Sphere& sphere, const Transform& place, const Vector3& scale, bool upper) const;

    // ---- Screen conversions -------------------------------------------------------------------
    // The agent node's world rotation and position; identity without an agent or node.
    Transform GetViewTransform() const;
    // The unit world direction of the ray through the pixel (x, y) of the client area (clamped
    // into the viewport while letter-boxed); (0, 0, 1) without a window or with an empty screen.
    Vector3 GetWorldDirFromScreenPos(int32_t x, int32_t y) const;
    // x and y as fractions of the screen rectangle from its left and top edges, z the depth in
    // front of the camera (a depth of exactly 0 becomes -1e-6); (0, 0, 0) without a window or
    // with an empty screen.
    Vector3 GetScreenPosFromWorldPos(const Vector3& world) const;
    // The world point seen at the pixel on the image-parallel plane through the world point
    // (0, 0, worldZ). With clamp, x and y are client pixels made relative to the screen rectangle
    // and clamped into it; without, they are already pixels of the rectangle. (0, 0, 0) without a
    // window, (0, 0, 1) with an empty screen.
    Vector3 GetWorldPosFromScreenPos(int32_t x, int32_t y, float worldZ, bool clamp) const;
    // As GetWorldPosFromScreenPos on the plane through the point mNearClip ahead of the eye.
    Vector3 GetWorldPosFromScreenPosAtNearClip(int32_t x, int32_t y, bool clamp) const;
    // The position's depth in camera space x tan(half the horizontal field of view) x 0.2; 0
    // without a window.
    float GetPixelScale(const Vector3& world) const;
    // As GetPixelScale with the depth's size held within the limits (a limit of 0 is none); the
    // minimum is tested last, so it wins when the limits cross.
    float GetPixelScaleClamped(const Vector3& world, float maxDepth, float minDepth) const;
    // The depth at which one world unit covers n pixels across the screen.
    float GetDepthForPixelSize(int32_t n) const;

    Ptr<Agent> mpAgent;
    // Field of view in degrees, measured horizontally on a 4:3 screen, and the clip distances.
    // The view follows a new clip distance at its next rebuild; the side planes follow a new
    // field of view only through SetHFOV.
    float mHFOV = 60.0f;
    float mNearClip = 0.01f;
    float mFarClip = 200.0f;
    // Whether the box tests cull ("Cull Objects").
    bool mbCullObjects = true;
    // Depth of field, read by the post effects.
    float mDOFNear = 2.0f;
    float mDOFFar = 4.0f;
    float mDOFNearRamp = 1.0f;
    float mDOFFarRamp = 4.0f;
    bool mbDOFEnabled = false;

private:
    // The near and far planes in the node's frame, from the clip distances.
    Plane GetNearPlane() const { return Plane{Vector3(0.0f, 0.0f, 1.0f), -mNearClip}; }
    Plane GetFarPlane() const { return Plane{Vector3(0.0f, 0.0f, -1.0f), mFarClip}; }
    // The five planes of one frustum (or half) in the node's frame carried into world space with
    // the pose.
    static void PlanesToWorld(const Plane* local, int count, const Transform& pose, Plane* world);
    // The world planes and the view matrix for the pose; kept out of UpdateView, whose check of
    // an unmoved camera then needs no frame of its own.
    [[gnu::noinline]] void RebuildView(const Transform& pose) const;
    // The planes of the half frustum in the node's frame.
    void GetHalfPlanes(bool upper, Plane* out) const;

    uint32_t mId = 0;
    // Left, right, top and bottom in the node's frame (SetHFOV); zero until a window existed.
    Plane mSidePlanes[4] = {};
    Plane mUpperSplitter = {};
    Plane mLowerSplitter = {};
    bool mbCameraPush = false;

    // The view cache (UpdateView), with the agent it was built for and that agent's node.
    mutable Agent* mpViewAgent = nullptr;
    mutable Node* mpViewNode = nullptr;
    mutable bool mbViewDirty = true;
    // The node's world rotation and position at the last rebuild.
    mutable Transform mCachedPose;
    mutable float mCachedNearClip = 0.0f;
    mutable Plane mWorldPlanes[kWorldPlaneCount] = {};
    mutable os::d3dx::D3DXMATRIX mViewMatrix;

    // The projection cache (UpdateProjection): the frame and the screen shape it was built for.
    struct ScreenShape {
        bool mbLetterBox = false;
        int32_t mWidth = 0;
        int32_t mHeight = 0;
        bool operator==(const ScreenShape& o) const
        {
            return mbLetterBox == o.mbLetterBox && mWidth == o.mWidth && mHeight == o.mHeight;
        }
    };
    mutable bool mbProjectionBuilt = false;
    mutable int32_t mProjectionFrame = 0;
    mutable ScreenShape mProjectionShape;
    mutable os::d3dx::D3DXMATRIX mProjectionMatrix;
};

QV_META_TYPE_NAME(Camera, "class Camera");
