#pragma once
// The navigation camera: module data on a camera agent's node, under the empty name, that steers
// the camera from the "NavCam - ..." keys of the agent's runtime set. Every live navigation camera
// is in one global list in construction order. What exists so far: the settle flag, whether the
// camera is moving, the key setters that store the keys' values, and the reset of every camera.
#include <cstdint>

#include "anim/PlaybackController.h"
#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/math/Vector3.h"
#include "core/TypeName.h"
#include "meta/EnumType.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class NavCam : public ListNode<NavCam> {
public:
    struct EnumMode : EnumBase {
        int mVal = 0;
        static constexpr const char* kEnumName = "EnumMode";
        static constexpr MetaEnumValue kValues[] = {
            {"eNone", 1},           {"eLookAt", 2},         {"eOrbit", 3},
            {"eAnimation_Track", 4}, {"eAnimation_Time", 5}, {"eAnimation_Pos_ProceduralLookAt", 6},
            {"eScenePosition", 7},  {"eDynamicConversationCamera", 8}};
        static void InitMetaClassDescription(MetaClassDescription& d) { Meta::InitEnumDescription<EnumMode>(d); }
    };
    static constexpr int kModeLookAt = 2;

    // Joins the tail of the global list.
    NavCam();
    NavCam(const NavCam&) = delete;
    NavCam& operator=(const NavCam&) = delete;
    // Leaves the global list.
    ~NavCam();

    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    static LinkedList<NavCam>& GetList();
    // Steps every navigation camera once per frame; none exists until scenes hold them.
    static void UpdateAll();
    // Marks every navigation camera to reset at its next update, and keeps the next frame from
    // being drawn (the render delay is raised to at least 1, also when there is no camera).
    static void ResetAll();

    // Stores the settle flag; a set flag runs the update at once, so the camera goes to its
    // place now instead of easing there over the next frames.
    void SetSettle(bool settle);
    bool GetSettle() const { return mbSettle; }
    // One step toward the camera's target. A set settle flag counts as a need to move; the
    // steering itself comes with the navigation module, until then the step changes nothing.
    void Update();

    // ---- Key setters: each stores its key's value as given, unchecked ------------------------
    void SetMode(const EnumMode& mode) { mMode = mode.mVal; }
    void SetHomePosition(const Vector3& position) { mHomePos = position; }
    void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    void SetTriggerHorizontalPercentage(float fraction) { mHorizontalTriggerPercentage = fraction; }
    void SetTriggerVerticalPercentage(float fraction) { mVerticalTriggerPercentage = fraction; }
    void SetDampen(float dampen) { mDampenValue = dampen; }
    // Also moves the camera's internal controller, when it has one, to that time.
    void SetAnimationTime(float time);
    // Turning the option on also asks for a reset at the next update; turning it off withdraws a
    // pending one.
    void SetResetOnActivate(bool reset)
    {
        mbResetOnActivate = reset;
        mbResetPending = reset;
    }
    void SetOrbitRelative(bool relative) { mbOrbitRelative = relative; }
    void SetAlwaysActive(bool alwaysActive) { mbAlwaysActive = alwaysActive; }
    void SetDynamicConversationDistance(float distance) { mDynamicConversationDistance = distance; }

    // Whether the camera is on its way to a new place; scripts read it as "not settled".
    bool mbMoving = false;

    // A NavCam::EnumMode value.
    int32_t mMode = kModeLookAt;
    Vector3 mHomePos;
    Vector3 mTargetOffset;
    float mAnimationTime = 0.0f;
    // Margins, as fractions of the screen from each edge, that the target may cross before the
    // camera follows.
    float mHorizontalTriggerPercentage = 0.25f;
    float mVerticalTriggerPercentage = 0.25f;
    float mDampenValue = 5.0f;
    bool mbOrbitRelative = false;
    // Update the camera even while its agent does not carry its scene's current camera.
    bool mbAlwaysActive = false;
    bool mbResetOnActivate = true;
    // The camera moves to its target at its next update even inside the trigger margins.
    bool mbResetPending = true;
    float mDynamicConversationDistance = 0.0f;
    // The camera's own controller, made when it is bound to an agent; null until then.
    Ptr<PlaybackController> mpInternalController;

private:
    bool mbSettle = false;
};

QV_META_TYPE_NAME(NavCam, "class NavCam");
QV_META_TYPE_NAME(NavCam::EnumMode, "struct NavCam::EnumMode");
