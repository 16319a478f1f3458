#pragma once
// The property sets the engine asks every game for, made in memory with the engine's own writers
// and the values the engine takes when they are missing: the preferences' parents
// ("prefs_gamewindow.prop", "prefs_general.prop") and "rendering_system.prop". The demo tool
// writes them for the game archive, so a run of the demo finds every set it looks up.
#include <string>
#include <vector>

#include "DemoSceneFiles.h"

namespace demo_scene {

// Every set, in a fixed order; false with the reason when one cannot be made.
bool MakeDemoGameSets(std::vector<DemoFile>& files, std::string& reason);

} // namespace demo_scene
