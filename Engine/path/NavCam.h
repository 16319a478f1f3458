#pragma once
// The navigation camera.
#include "meta/EnumType.h"

class NavCam {
public:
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
