#include "support/EngineProject.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/AppMain.h"
#include "app/GameEngine.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"
#include "platform/process/OsProcess.h"
#include "platform/registry/Registry.h"
#include "support/ProcessState.h"

namespace test {

EngineProject::EngineProject(bool withPack)
{
    char buffer[4096];
    if (getcwd(buffer, sizeof(buffer)))
        mPreviousDirectory = buffer;
    if (withPack)
        std::system(("mkdir -p '" + mFolder.mPath + "/Pack/default'").c_str());
    // The user folder goes below the project folder, never into the real documents folder.
    std::system(("mkdir -p '" + mFolder.mPath + "/Documents'").c_str());
    os::SetDocumentsFolder(mFolder.mPath + "/Documents");
    reg::ResetForTests();
    ResetProcessState();
    Enter();
    os::SetExitHook([](int code) { throw ProcessExit{code}; });
}

EngineProject::~EngineProject()
{
    os::SetExitHook(nullptr);
    os::SetDocumentsFolder("");
    reg::ResetForTests();
    ResetProcessState();
    // Members are destroyed after this body, so the process has left the project folder before
    // mFolder goes.
    if (!mPreviousDirectory.empty() && chdir(mPreviousDirectory.c_str()) != 0)
        ADD_FAILURE() << "cannot go back to " << mPreviousDirectory;
}

void EngineProject::Enter() const
{
    if (chdir(mFolder.mPath.c_str()) != 0)
        ADD_FAILURE() << "cannot enter " << mFolder.mPath;
}

std::string EngineProject::EnginePath() const { return os::ToEnginePath(mFolder.mPath) + "\\"; }

void EngineProject::WriteGameFile(const std::string& relative, const std::vector<uint8_t>& bytes) const
{
    // The stream creates no folders, so the target's folder must already exist.
    std::ofstream out(mFolder.mPath + "/Pack/default/" + relative, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

EngineRun::EngineRun() : EngineRun(nullptr) {}

EngineRun::EngineRun(const std::function<void(const EngineProject&)>& prepare, const char* commandLine)
{
    // The base constructor has finished by now, so prepare finds the folders made and the project
    // folder current.
    if (prepare)
        prepare(*this);
    if (!GameEngine::Init(commandLine))
        ADD_FAILURE() << "the engine did not start";
}

// Runs before ~EngineProject, so the engine shuts down while its folders and the exit hook are
// still in place.
EngineRun::~EngineRun() { GameEngine::Shutdown(); }

// Needs a living EngineProject, whose exit hook throws the exception caught here.
int RunProgramToExit()
{
    try {
        char commandLine[] = "";
        WinMain(0, 0, commandLine, 1);
    } catch (const ProcessExit& exit) {
        return exit.code;
    }
    ADD_FAILURE() << "the program returned instead of ending the process";
    return -1;
}

} // namespace test
