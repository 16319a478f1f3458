#pragma once
// The engine object: made at start-up from the engine heap, it owns the engine console, whose
// address becomes the process-wide console pointer before anything logs, and the object cache.
// Members are destroyed in reverse order, so the console outlives the cache's teardown.
#include "core/console/ConsoleBase.h"
#include "core/container/DCArray.h"
#include "core/container/List.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"

class PropertySet;

class GameEngine {
public:
    GameEngine();
    ~GameEngine();

    // Makes the engine object and publishes its console, then registers the start-up types.
    // Nothing in these steps can fail.
    static void Init();
    // Destroys the engine object (the console pointer is cleared with it), then releases every
    // type description.
    static void Shutdown();

    static GameEngine* Get();
    // The preferences: the first of the engine's two resource handles.
    static Handle<PropertySet> GetPrefs();

    DCArray<String> mStrings;
    ConsoleBase mConsole;
    List<String> mList;
    ObjCacheMgr mObjCacheMgr;
    Handle<PropertySet> mhPrefs;
    HandleBase mhSecond;
};
