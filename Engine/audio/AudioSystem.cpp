#include "audio/AudioSystem.h"

#include "platform/audio/OsAudio.h"

bool InitAudio() { return os::AudioSystemInit(); }
void ShutdownAudio() { os::AudioSystemRelease(); }

// No channel group exists yet, so there are no factors to apply: only the system is stepped.
void AudioUpdate() { os::AudioSystemUpdate(); }
