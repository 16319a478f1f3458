#pragma once
// One stand-in window and headless device for a whole fuzz run (and the seed maker): reading
// textures and vertex streams makes device resources.
#include "platform/d3d/Direct3D.h"

namespace fuzz {

// Makes the window and device on the first call; answers the device.
os::d3d::IDirect3DDevice9* EnsureDevice();

} // namespace fuzz
