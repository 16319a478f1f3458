#pragma once
// The sound system as the application drives it: started at start-up, stepped once per frame
// and stopped at every shutdown.
// False when the audio hardware cannot be started.
bool InitAudio();
void ShutdownAudio();
// Applies the volume and mix factors and steps the sound system.
void AudioUpdate();
