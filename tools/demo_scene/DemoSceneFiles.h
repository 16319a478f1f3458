#pragma once
// The demo scene's files, made in memory with the engine's own writers: the scene, the class sets
// of its agents, the module sets they inherit, and the crate, floor, textures and title font the
// scene shows. The demo tool writes them into a folder for packing; a benchmark can mount the same
// bytes.
//
// The caller has the meta types initialised, an object cache (handles by name) and a device
// installed (the textures are made on it).
#include <cstdint>
#include <string>
#include <vector>

namespace demo_scene {

struct DemoFile {
    std::string mName;
    std::vector<uint8_t> mBytes;
};

// Every file of the scene, in a fixed order; false with the reason when one cannot be made.
bool MakeDemoSceneFiles(std::vector<DemoFile>& files, std::string& reason);

} // namespace demo_scene
