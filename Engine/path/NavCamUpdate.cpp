#include "path/NavCam.h"

void NavCam::UpdateAll() {}
