#pragma once
// A saved game: the record stored in a .save archive, with one entry per saved agent.
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "core/TypeName.h"

class MetaClassDescription;

class SaveGame {
public:
    // A saved agent: its name, the local position and rotation of its node and what the node was
    // attached to. mbApplied is a run-time mark, copied with the entry but neither described nor
    // stored.
    struct AgentInfo {
        String mAgentName;
        Vector3 mPosition;
        Quaternion mQuaternion;
        bool mbAttached = false;
        String mAttachedToAgent;
        Symbol mAttachedToNode;
        bool mbApplied = false;

        // The six described members, in stored order.
        static void InitMetaClassDescription(MetaClassDescription& d);
    };

    // Type tag "save".
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Per frame: restores the saved game a script asked for; false when no load is pending.
    static bool ProcessPendingLoad();
    // Empties or drops every runtime property set in the cache; with makePurgeable their entries
    // also lose the non-purgeable mark.
    static void ClearRuntimeProperties(bool makePurgeable);
};

QV_META_TYPE_NAME(SaveGame, "class SaveGame");
QV_META_TYPE_NAME(SaveGame::AgentInfo, "struct SaveGame::AgentInfo");
