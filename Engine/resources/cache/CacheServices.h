#pragma once
// What the object cache needs of subsystems that sit above it: the frame clock, the render
// device, the script manager, the engine preferences and the movie player. Each owner fills its
// entries when it starts; an entry left null gives the plain default written beside it, so the
// cache works on its own (and in tests) without those subsystems.
#include <cstdint>

#include "core/string/String.h"

class HandleObjectInfo;

struct CacheServices {
    // Frame clock: the engine frame number. Default: 0.
    int32_t (*mpGetFrameNumber)() = nullptr;
    // Frame clock: seconds per processor tick. Default: 1e-9 (the platform counter runs at 1 GHz).
    double (*mpGetSecondsPerCycle)() = nullptr;
    // Frame clock: the render-delay frame count, cleared while the loading callback runs.
    // Default: none.
    int32_t* mpRenderDelayFrames = nullptr;

    // Render device: whether the device has been created. Default: not created, so the loading
    // callback does nothing.
    bool (*mpIsRenderDeviceCreated)() = nullptr;

    // Script manager: runs a command and drops its results. Default: nothing runs.
    void (*mpExecuteCommand)(const String& command) = nullptr;
    // Script manager: the run-callbacks-as-threads flag, cleared while the loading callback runs.
    // Default: none.
    bool* mpRunCallbacksAsThreads = nullptr;

    // Engine: the cache entry of the engine preferences, and their save. Default: no preferences.
    HandleObjectInfo* (*mpGetPrefsEntry)() = nullptr;
    bool (*mpSavePrefs)(bool force) = nullptr;

    // Movie player: releases the movies it has finished with. Default: nothing.
    void (*mpReleaseIdleMovies)() = nullptr;
};

CacheServices& GetCacheServices();

namespace CacheService {
int32_t GetFrameNumber();
double GetSecondsPerCycle();
bool IsRenderDeviceCreated();
} // namespace CacheService
