#include "render/objects/Camera.h"

void Camera::UpdateAllProjections() {}
