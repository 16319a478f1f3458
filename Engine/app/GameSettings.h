#pragma once
// Game-wide values that scripts set and that keep their values across engine restarts: whether
// the game permits saving by hand (nothing in the engine reads it), and the current project
// number, which language databases and node-based dialogs record as their project.
#include <cstdint>

namespace GameSettings {

bool GetPermitsManualSaves();  // true until a script says otherwise
void SetPermitsManualSaves(bool permitted);

int32_t GetCurrentProjectID();  // 0 until a script sets one
void SetCurrentProjectID(int32_t id);

} // namespace GameSettings
