#pragma once
// The agents' part of a save: one entry for every live agent the game cannot rebuild by itself,
// with the local position and rotation of its node and what the node hangs from.
#include "app/SaveGame.h"
#include "core/container/DCArray.h"

// Appends an entry for each saved agent, in the order of the global agent list. Agents of a
// transient scene, agents whose properties hold "Scene: Transient" true and agents their scene's
// table does not list are left out.
void RecordSavedAgents(DCArray<SaveGame::AgentInfo>& out);
