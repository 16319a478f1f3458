#pragma once
// Movers: agents travelling along paths. A mover is object data of its agent's node under the
// empty name, made when a script first enables or disables it. Only the binding to its agent and
// the enabled flag exist so far; the per-frame travel arrives with path following.
#include "core/container/Ptr.h"
#include "core/TypeName.h"

class Agent;

class Mover {
public:
    // Steps every mover once per frame with the frame time; none moves until paths are followed.
    static void UpdateAll(float frameTime);

    // Binds the mover to its agent.
    void SetAgent(const Ptr<Agent>& agent) { mpAgent = agent; }
    const Ptr<Agent>& GetAgent() const { return mpAgent; }

    // While clear, the per-frame update leaves the mover alone.
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    bool IsEnabled() const { return mbEnabled; }

private:
    Ptr<Agent> mpAgent;
    bool mbEnabled = false;
};

QV_META_TYPE_NAME(Mover, "class Mover");
