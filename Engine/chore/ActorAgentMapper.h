#pragma once
// The actor-to-agent map (.aam): actor names mapped to agents, held as property keys, and a set
// of actor names. The acting code decides what they mean; this type only stores them.
#include "core/container/Set.h"
#include "core/string/String.h"
#include "propset/PropertySet.h"

class MetaClassDescription;

class ActorAgentMapper {
public:
    ActorAgentMapper() = default;
    // Copies the action actors; the copy's map is a new, empty property set.
    ActorAgentMapper(const ActorAgentMapper& other);
    ActorAgentMapper& operator=(const ActorAgentMapper&) = delete;
    ~ActorAgentMapper() = default;

    // Type tag "aam"; members "mActorAgentMap" and "mActionActors"; operations 4 and 22
    // (SetObjectName: the map keeps no name), both succeeding without effect.
    static void InitMetaClassDescription(MetaClassDescription& d);

    PropertySet mActorAgentMap;
    Set<String> mActionActors;
};

QV_META_TYPE_NAME(ActorAgentMapper, "class ActorAgentMapper");
