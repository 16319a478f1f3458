// The preference file is not written yet: saving reports that nothing was written.
#include "app/GameEngine.h"

bool GameEngine::SavePrefs(bool) { return false; }
