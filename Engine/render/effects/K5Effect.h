#pragma once
// The effect system's lifecycle as the render device drives it. No effect file is read yet, so
// loading finds nothing to load; what exists is the pair of flags the device's creation, reset
// and shutdown steps consult. Each step writes its name to the call journal, so the order of a
// device creation can be checked.
class K5Effect {
public:
    // Makes the system ready (the state manager has nothing to hold yet).
    static void InitializeSystem();
    // Loads every effect once; true when all loaded (none to load: true).
    static bool LoadAll();
    // Before a reset: the effects give up their device objects; the system is neither ready nor
    // loaded until it is initialised again.
    static void ReleaseDeviceObjects();
    // At shutdown: every effect is dropped, then the system itself.
    static void ReleaseAll();
    static void ShutdownSystem();

    static bool IsSystemReady();
    static bool IsLoaded();
};

// The post effects and render targets of pixel-shader level 3 hardware. None exists yet; the
// calls are journalled so their place among the device steps shows.
void CreatePostEffects();
void DestroyPostEffects();
void CreateRenderTargets();
void ReleaseRenderTargets();
