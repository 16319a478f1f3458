#pragma once
// The navigation camera: module data on a camera agent's node, under the empty name, that steers
// the camera from the "NavCam - ..." keys of the agent's runtime set. Only what scripts read and
// set exists so far: the settle flag and whether the camera is moving.
#include "core/container/Ptr.h"
#include "core/TypeName.h"
#include "meta/EnumType.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class NavCam {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Steps every navigation camera once per frame; none exists until scenes hold them.
    static void UpdateAll();

    // Stores the settle flag; a set flag runs the update at once, so the camera goes to its
    // place now instead of easing there over the next frames.
    void SetSettle(bool settle);
    bool GetSettle() const { return mbSettle; }
    // One step toward the camera's target. A set settle flag counts as a need to move; the
    // steering itself comes with the navigation module, until then the step changes nothing.
    void Update();

    // Whether the camera is on its way to a new place; scripts read it as "not settled".
    bool mbMoving = false;

    struct EnumMode : EnumBase {
        int mVal = 0;
        static constexpr const char* kEnumName = "EnumMode";
        static constexpr MetaEnumValue kValues[] = {
            {"eNone", 1},           {"eLookAt", 2},         {"eOrbit", 3},
            {"eAnimation_Track", 4}, {"eAnimation_Time", 5}, {"eAnimation_Pos_ProceduralLookAt", 6},
            {"eScenePosition", 7},  {"eDynamicConversationCamera", 8}};
        static void InitMetaClassDescription(MetaClassDescription& d) { Meta::InitEnumDescription<EnumMode>(d); }
    };

private:
    bool mbSettle = false;
};

QV_META_TYPE_NAME(NavCam, "class NavCam");
QV_META_TYPE_NAME(NavCam::EnumMode, "struct NavCam::EnumMode");
