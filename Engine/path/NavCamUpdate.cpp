#include "path/NavCam.h"

void NavCam::UpdateAll() {}

void NavCam::SetSettle(bool settle)
{
    mbSettle = settle;
    if (settle)
        Update();
}

void NavCam::Update() {}
