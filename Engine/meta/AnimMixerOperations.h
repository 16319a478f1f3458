#pragma once
// The CreateAnimMixer operation (7) of the value types that animations mix.
namespace Meta {
// Installs CreateAnimMixer on Vector3, Quaternion, float, int, bool, String, Color, AnimOrChore
// and PhonemeKey (describing each type it touches first). A second run changes nothing. Runs
// among the intrinsic installers, after ObjectState and before Equivalence.
void InstallAnimMixerOperations();
} // namespace Meta
