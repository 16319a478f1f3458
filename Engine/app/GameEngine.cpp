#include "app/GameEngine.h"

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
    sEngine = new GameEngine;
    SetConsole(&sEngine->mConsole);
}

void GameEngine::Shutdown()
{
    delete sEngine;
    sEngine = nullptr;
}

GameEngine* GameEngine::Get() { return sEngine; }
