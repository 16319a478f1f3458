#include "app/GameEngine.h"

#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"

static GameEngine* sEngine = nullptr;

GameEngine::GameEngine() = default;

GameEngine::~GameEngine()
{
    if (GetConsole() == &mConsole)
        SetConsole(nullptr);
}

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
}

void GameEngine::Shutdown()
{
    delete sEngine;
    sEngine = nullptr;
}

GameEngine* GameEngine::Get() { return sEngine; }
