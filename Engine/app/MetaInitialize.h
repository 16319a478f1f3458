#pragma once
// Start-up registration: the descriptions that must stand in the registry before the first file
// is read, so that lookups by type Symbol and by file extension find them.
namespace Meta {
// Runs the intrinsic installers, then the description getters of the start-up types in their
// fixed order. Called once per engine start; a second call without a release changes nothing.
void InitializeAllTypes();

// The intrinsic installers in start-up order, with the animation's CreateAnimMixer step after
// ObjectState (Meta::InstallIntrinsics runs them without it).
void InstallStartupIntrinsics();
} // namespace Meta
