// Until the command builders exist, no command is known: nothing is registered or freed, no
// command asks for a thread of its own and no command text is executed.
#include "app/EngineCommands.h"

void RegisterEngineCommands() {}
void FreeEngineCommands() {}
bool ExecuteEngineCommandLine(const char*, DCArray<String>&) { return false; }
bool GameEngineCommand::RunsOnOwnThread(const char*) { return false; }
