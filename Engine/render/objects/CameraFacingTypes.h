#pragma once
// How a mesh faces the camera: 0 it takes the camera's rotation turned about Y, 1 it stays upright
// and its side axis follows the camera's.
#include "core/TypeName.h"

class MetaClassDescription;

struct CameraFacingTypes {
    int mCameraFacingType = 0;

    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(CameraFacingTypes, "struct CameraFacingTypes");
