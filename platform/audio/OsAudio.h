#pragma once
// Audio-library stand-in: the sound system's start, its per-frame step and its release. No sound
// is produced; calls are written to the call journal as "Audio." and the call's name. Tests can
// take the audio hardware away.
namespace os {

// False while the hardware is absent (a test's setting).
bool AudioSystemInit();
void AudioSystemUpdate();
void AudioSystemRelease();
bool AudioSystemExists();

// The master channel group's mute, and the pause of every playing channel (no channel plays
// yet, so the pause is only remembered).
void AudioSetMasterMuted(bool muted);
bool AudioIsMasterMuted();
void AudioSetChannelsPaused(bool paused);
bool AudioAreChannelsPaused();

void AudioSetHardwarePresent(bool present);
void AudioReset();

} // namespace os
