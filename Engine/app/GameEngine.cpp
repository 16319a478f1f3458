#include "app/GameEngine.h"

#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaInitialize.h"
#include "meta/propset/PropertySet.h"
#include "script/ScriptManager.h"

static GameEngine* sEngine = nullptr;

GameEngine::GameEngine() = default;

// Members go in reverse order: the handles and the object cache first, while the console can
// still take their log lines; the console clears the process-wide pointer as it goes.
GameEngine::~GameEngine() = default;

void GameEngine::Init()
{
    if (sEngine)
        return;
    SetMainThread();
    sEngine = new GameEngine;
    SetConsole(&sEngine->mConsole);
    // Lock and unlock once so the scratch region exists from the start.
    ScratchPool::Lock();
    ScratchPool::Unlock();
    // Every type that must be known before the first file is read.
    Meta::InitializeAllTypes();
}

void GameEngine::Shutdown()
{
    if (!sEngine)
        return;
    // The script state goes first: its teardown still logs and still uses the object cache.
    ScriptManager::Shutdown();
    // Changes made by the last frame's work reach their callbacks before anything goes away.
    PropertySet::ProcessPendingChanges();
    // The object cache's teardown still deletes objects through their descriptions, so the
    // descriptions are released last; the next Init builds them again.
    delete sEngine;
    sEngine = nullptr;
    Meta::ReleaseAllDescriptions();
}

GameEngine* GameEngine::Get() { return sEngine; }

Handle<PropertySet> GameEngine::GetPrefs() { return sEngine ? sEngine->mhPrefs : Handle<PropertySet>(); }
