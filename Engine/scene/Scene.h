#pragma once
// A scene: a named collection of agent records, read from .scene files.
#include "core/TypeName.h"

class MetaClassDescription;

class Scene {
public:
    // One record per agent of the scene.
    class AgentInfo {};

    // Type tag "scene".
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Scene, "class Scene");
QV_META_TYPE_NAME(Scene::AgentInfo, "class Scene::AgentInfo");
