#pragma once
// Audio data: Ogg Vorbis data with its header, read from .aud files through a sound's back end.
#include "core/TypeName.h"

class AudioData {
public:
    AudioData() = default;
    AudioData(const AudioData&) = default;
    virtual ~AudioData() = default;
};

QV_META_TYPE_NAME(AudioData, "class AudioData");
