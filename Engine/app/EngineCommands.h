#pragma once
// Engine commands: named operations that a command text can ask of the engine before its
// application loop starts.
#include "core/container/DCArray.h"
#include "core/string/String.h"

// Creates the command builders (start-up) and frees them (shutdown).
void RegisterEngineCommands();
void FreeEngineCommands();
// Runs the commands of the text, collecting their arguments in the list; false when the text
// was not executed.
bool ExecuteEngineCommandLine(const char* text, DCArray<String>& commands);

class GameEngineCommand {
public:
    // Whether the command named by the text's first word runs on a thread of its own.
    static bool RunsOnOwnThread(const char* text);
};
