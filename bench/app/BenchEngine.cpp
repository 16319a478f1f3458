#include "BenchEngine.h"

#include <unistd.h>

#include <cstdlib>

#include "app/GameEngine.h"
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
