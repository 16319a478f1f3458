// The program entry: starts the engine on a game-data folder, runs what exists and shuts down.
#include <cstdio>
#include <cstring>

#include "app/GameEngine.h"
#include "core/string/String.h"

int main(int argc, char** argv)
{
    String dataDir = "demo";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-data") == 0)
            dataDir = argv[++i];
    }
    GameEngine::Init();
    ConsoleOut(0) << "GameApp: engine started, game data \"" << dataDir << "\"\n";
    ConsoleOut(0) << "GameApp: shutting down\n";
    GameEngine::Shutdown();
    return 0;
}
