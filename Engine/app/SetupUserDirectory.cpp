// The user folder (the player's documents) is not set up yet: no user directory is added, and
// nothing is written there.
#include "app/GameEngine.h"

bool GameEngine::SetupUserDirectory(const String&) { return true; }
