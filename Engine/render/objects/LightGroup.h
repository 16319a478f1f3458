#pragma once
// LightGroup: a named set of lights of one scene. The scene makes its groups on demand, owns them
// and deletes them when it leaves the active list or is destroyed; the lights themselves belong to
// their agents and are only referred to here.
#include "core/container/DCArray.h"
#include "core/container/LinkedList.h"
#include "core/string/String.h"

class LightInstance;

class LightGroup : public ListNode<LightGroup> {
public:
    LightGroup() = default;
    LightGroup(const LightGroup&) = delete;
    LightGroup& operator=(const LightGroup&) = delete;
    virtual ~LightGroup() = default;

    // Adds the light once.
    void AddLight(LightInstance* light);
    // Drops the light; nothing when it is not in the group.
    void RemoveLight(LightInstance* light);
    bool Contains(LightInstance* light) const { return mLights.Contains(light); }

    String mName;
    DCArray<LightInstance*> mLights;
};
