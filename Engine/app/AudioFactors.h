#pragma once
// The ten audio factors (a volume and a mix factor for each of the master, voice, sound, music
// and ambient channels): process-wide, 1.0 at first, stored by the change callbacks of their
// preference keys and read by the audio update (GameEngine::GetVolumeFactor, GetMixFactor).
class PropertySet;

// Registers the ten callbacks on the preferences: the five volume keys, then the five mix keys.
void AddAudioFactorCallbacks(PropertySet& prefs);
