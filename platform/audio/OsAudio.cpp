/*
 * Keeps four flags in one shared state and records calls that act on it. AudioSystemInit must
 * succeed before AudioSystemUpdate or AudioSystemRelease leaves an entry; mute and pause work
 * whether or not the system is started.
 */
#include "platform/audio/OsAudio.h"

#include "platform/os/OsCallLog.h"

namespace os {

namespace {
struct AudioState {
    bool mbHardware = true;
    bool mbStarted = false;
    bool mbMasterMuted = false;
    bool mbChannelsPaused = false;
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
    // A release without a start, or a second release, returns here and leaves no journal entry.
    if (!GetState().mbStarted)
        return;
    RecordCall("Audio.Release");
    GetState().mbStarted = false;
}

bool AudioSystemExists() { return GetState().mbStarted; }

void AudioSetMasterMuted(bool muted)
{
    RecordCall(muted ? "Audio.SetMasterMuted 1" : "Audio.SetMasterMuted 0");
    GetState().mbMasterMuted = muted;
}

bool AudioIsMasterMuted() { return GetState().mbMasterMuted; }

void AudioSetChannelsPaused(bool paused)
{
    RecordCall(paused ? "Audio.PauseChannels 1" : "Audio.PauseChannels 0");
    GetState().mbChannelsPaused = paused;
}

bool AudioAreChannelsPaused() { return GetState().mbChannelsPaused; }
// Takes effect at the next AudioSystemInit; a system already started stays started.
void AudioSetHardwarePresent(bool present) { GetState().mbHardware = present; }
void AudioReset() { GetState() = AudioState(); }

} // namespace os
