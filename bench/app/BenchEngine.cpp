#include "BenchEngine.h"

#include <unistd.h>

#include <cstdlib>

#include "app/GameEngine.h"
#include "core/console/ConsoleBase.h"
#include "platform/os/OsFileSystem.h"

BenchEngine& BenchEngine::Get()
{
    static BenchEngine engine;
    return engine;
}

BenchEngine::BenchEngine()
{
    char pattern[] = "/tmp/qv_bench_XXXXXX";
    if (!mkdtemp(pattern))
        return;
    mFolder = pattern;
    std::system(("mkdir -p '" + mFolder + "/Pack/default' '" + mFolder + "/Documents'").c_str());
    os::SetDocumentsFolder(mFolder + "/Documents");
    if (chdir(mFolder.c_str()) != 0)
        return;
    // The engine's log stays in its line buffer: standard output carries the benchmarks' report
    // (which bench/floors.py reads), as a game's output carries only the game's own lines.
    SetConsoleEchoFilter([](int32_t, const char*) { return false; });
    mbStarted = GameEngine::Init(nullptr);
}

BenchEngine::~BenchEngine()
{
    if (mbStarted)
        GameEngine::Shutdown();
    os::SetDocumentsFolder("");
    if (!mFolder.empty())
        std::system(("rm -rf '" + mFolder + "'").c_str());
}
