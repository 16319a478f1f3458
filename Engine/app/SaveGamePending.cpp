// The save-game steps the main loop and the shutdown call. Loading a saved game is not built
// yet: no load is ever pending. Runtime sets stay in the cache until the shutdown's clearing of
// non-purgeable marks and its unload take them.
#include "app/SaveGame.h"

bool SaveGame::ProcessPendingLoad() { return false; }

void SaveGame::ClearRuntimeProperties(bool) {}
