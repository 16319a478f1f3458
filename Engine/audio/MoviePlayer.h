#pragma once
// Movie players: each plays one movie into a texture. None exists until scripts start movies.
#include "core/container/Ptr.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class MoviePlayer {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Steps every movie player once per frame.
    static void UpdateAll();
    // Closes the movies that have not started or stand at their last frame.
    static void ReleaseIdleMovies();
};
