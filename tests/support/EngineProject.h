#pragma once
// A project folder for a real engine start-up, and the engine started in it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/TempFileSystem.h"

namespace test {

// Thrown by the exit hook that EngineProject installs: the process would have ended here.
struct ProcessExit {
    int code;
};

// A temporary project folder holding "Pack/default/" (unless withPack is false), made the
// process's current directory while the object lives; the previous directory is restored at the
// end. Ending the process throws ProcessExit instead.
class EngineProject {
public:
    explicit EngineProject(bool withPack = true);
    ~EngineProject();
    EngineProject(const EngineProject&) = delete;
    EngineProject& operator=(const EngineProject&) = delete;

    // Makes the project folder the current directory again (start-up leaves the game-data
    // folder current).
    void Enter() const;
    // The project folder in engine form, with a trailing backslash.
    std::string EnginePath() const;
    // Writes a file below the game-data folder "Pack/default/".
    void WriteGameFile(const std::string& relative, const std::vector<uint8_t>& bytes) const;

    TempFolder mFolder{"qv_project"};
    std::string mPreviousDirectory;
};

// The engine started (GameEngine::Init) in a project folder and shut down (a final shutdown)
// when the object goes. `prepare` writes the project's files before the start; a command line
// makes the engine one started with it.
class EngineRun : public EngineProject {
public:
    EngineRun();
    explicit EngineRun(const std::function<void(const EngineProject&)>& prepare, const char* commandLine = nullptr);
    ~EngineRun();
};

// Runs the whole program (WinMain with an empty command line) until it ends the process, and
// answers the exit code; a program that returns instead is a test failure (-1).
int RunProgramToExit();

} // namespace test
