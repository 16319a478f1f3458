#include "platform/audio/OsAudio.h"

#include "platform/os/OsCallLog.h"

namespace os {

namespace {
struct AudioState {
    bool mbHardware = true;
    bool mbStarted = false;
};

AudioState& GetState()
{
    static AudioState state;
    return state;
}
} // namespace

bool AudioSystemInit()
{
    if (!GetState().mbHardware) {
        RecordCall("Audio.InitFailed");
        return false;
    }
    RecordCall("Audio.Init");
    GetState().mbStarted = true;
    return true;
}

void AudioSystemUpdate()
{
    if (GetState().mbStarted)
        RecordCall("Audio.Update");
}

void AudioSystemRelease()
{
    if (!GetState().mbStarted)
        return;
    RecordCall("Audio.Release");
    GetState().mbStarted = false;
}

bool AudioSystemExists() { return GetState().mbStarted; }
void AudioSetHardwarePresent(bool present) { GetState().mbHardware = present; }
void AudioReset() { GetState() = AudioState(); }

} // namespace os
