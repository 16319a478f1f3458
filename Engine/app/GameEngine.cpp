#include "app/GameEngine.h"

static GameEngine* sEngine = nullptr;

GameEngine::GameEngine() { sEngine = this; }

// Members go in reverse order: the handles and the object cache first, while the console can
// still take their log lines; the console clears the process-wide pointer as it goes.
GameEngine::~GameEngine()
{
    if (sEngine == this)
        sEngine = nullptr;
}

GameEngine* GameEngine::Get() { return sEngine; }

Handle<PropertySet> GameEngine::GetPrefs() { return sEngine ? sEngine->mhPrefs : Handle<PropertySet>(); }
