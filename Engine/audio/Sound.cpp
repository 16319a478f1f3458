/*
 * Forwards both requests to the platform audio layer, keeping no state.
 */
#include "audio/Sound.h"

#include "platform/audio/OsAudio.h"

void Sound::PauseAll(bool pause) { os::AudioSetChannelsPaused(pause); }

void SoundSystem::SetMasterMuted(bool muted) { os::AudioSetMasterMuted(muted); }
