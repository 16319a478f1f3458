#pragma once
// Voice data: Speex-coded voice packets, read from .vox files through a sound's back end.
#include "core/TypeName.h"

class VoiceData {
public:
    VoiceData() = default;
    VoiceData(const VoiceData&) = default;
    virtual ~VoiceData() = default;
};

QV_META_TYPE_NAME(VoiceData, "class VoiceData");
