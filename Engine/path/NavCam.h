#pragma once
// The navigation camera.
#include "core/container/Ptr.h"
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

    struct EnumMode : EnumBase {
        int mVal = 0;
        static constexpr const char* kEnumName = "EnumMode";
        static constexpr MetaEnumValue kValues[] = {
            {"eNone", 1},           {"eLookAt", 2},         {"eOrbit", 3},
            {"eAnimation_Track", 4}, {"eAnimation_Time", 5}, {"eAnimation_Pos_ProceduralLookAt", 6},
            {"eScenePosition", 7},  {"eDynamicConversationCamera", 8}};
        static void InitMetaClassDescription(MetaClassDescription& d) { Meta::InitEnumDescription<EnumMode>(d); }
    };
};

QV_META_TYPE_NAME(NavCam::EnumMode, "struct NavCam::EnumMode");
