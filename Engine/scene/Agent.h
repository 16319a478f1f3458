#pragma once
// Agent: an object in a scene. Only what scripts rely on is here: the name, the scene, the handle
// of the agent's runtime property set, the object data of its node (the modules that animate it:
// walk animator, skeleton instance) and the count of script objects that stand for it. An
// agent's script object is freed when the agent goes, so a script that kept the agent's table
// then holds a plain table.
#include <cstdint>

#include "meta/ObjOwner.h"
#include "core/string/String.h"
#include "propset/PropertySet.h"
#include "resources/cache/Handle.h"

class MetaClassDescription;
class Scene;

class Agent {
public:
    explicit Agent(const String& name, Scene* scene = nullptr);
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    ~Agent();

    // No object functions; operations 18 and 19 count script objects in mScriptRefCount, 24
    // gives "Agent: " and the name.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Finishes the agents created since the last frame; none are created until scenes open.
    static void SetupPendingAgents();

    String mName;
    Scene* mpScene = nullptr;
    Handle<PropertySet> mhProps;
    // The object data of the agent's node; scene-graph nodes do not carry it yet.
    ObjOwner mObjOwner;
    int32_t mScriptRefCount = 0;
};

QV_META_TYPE_NAME(Agent, "class Agent");
