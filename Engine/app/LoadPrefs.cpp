// No preference file is read yet and no key callback exists: loading the preferences leaves the
// set as start-up made it.
#include "app/GameEngine.h"

void GameEngine::LoadPrefs() {}
