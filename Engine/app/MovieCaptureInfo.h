#pragma once
// Settings of a movie capture: frames per second and the compressor.
#include "meta/EnumType.h"

class MovieCaptureInfo {
public:
    struct EnumCompressorType : EnumBase {
        int mVal = 0;
        static constexpr const char* kEnumName = "EnumCompressorType";
        static constexpr MetaEnumValue kValues[] = {
            {"Uncompressed", 1}, {"CVID", 2}, {"IV32", 3}, {"MSVC", 4}, {"IV50", 5}};
        static void InitMetaClassDescription(MetaClassDescription& d)
        {
            Meta::InitEnumDescription<EnumCompressorType>(d);
        }
    };

    MovieCaptureInfo() { mCType.mVal = 1; }

    // Members mFPS (int) and mCType; operation 4.
    static void InitMetaClassDescription(MetaClassDescription& d);

    int mFPS = 30;
    EnumCompressorType mCType;
};

QV_META_TYPE_NAME(MovieCaptureInfo, "class MovieCaptureInfo");
QV_META_TYPE_NAME(MovieCaptureInfo::EnumCompressorType, "struct MovieCaptureInfo::EnumCompressorType");
