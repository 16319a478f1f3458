// A scene whose camera layers are not in place answers no camera. The camera layers' own
// definition replaces this one when it is linked in.
#include "scene/Scene.h"

[[gnu::weak]] Camera* Scene::GetCamera() { return nullptr; }
