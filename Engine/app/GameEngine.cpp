#include "app/GameEngine.h"

#include "propset/PropertySet.h"
#include "resources/files/FileSysBase.h"

static GameEngine* sEngine = nullptr;
static uint32_t sEngineSerial = 0;

GameEngine::GameEngine()
{
    sEngine = this;
    ++sEngineSerial;
}

// Members go in reverse order: the handles and the object cache first, while the console can
// still take their log lines; the console clears the process-wide pointer as it goes.
GameEngine::~GameEngine()
{
    if (sEngine == this)
        sEngine = nullptr;
}

GameEngine* GameEngine::Get() { return sEngine; }

uint32_t GameEngine::GetEngineSerial() { return sEngineSerial; }

GameEngine* GameEngine::CreateEngineObject(const char* commandLine)
{
    if (sEngine)
        return sEngine;
    new GameEngine;
    sEngine->mpFileSys = new FileSysBase;
    sEngine->mbChoreFilterIncludesNonskeleton = true;
    sEngine->mpCommandText = commandLine;
    SetConsole(&sEngine->mConsole);
    return sEngine;
}

void GameEngine::DestroyEngineObject()
{
    if (!sEngine)
        return;
    ReleaseFileSystem();
    ReleasePrefs();
    delete sEngine;
}

Handle<PropertySet> GameEngine::GetPrefs() { return sEngine ? sEngine->mhPrefs : Handle<PropertySet>(); }
