#pragma once
// Movie players: each plays one movie into a texture. None exists until scripts start movies.
#include "core/container/Ptr.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;
class ShaderParams;

class MoviePlayer {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Steps every movie player once per frame.
    static void UpdateAll();
    // Closes the movies that have not started or stand at their last frame.
    static void ReleaseIdleMovies();

    // Whether a frame is ready to be drawn; no movie plays yet, so never.
    bool HasFrame() const { return false; }
    // Binds the frame's textures and the shader that draws them for a set drawn with the movie.
    void BeginRender(ShaderParams* params);
    // Unbinds them: no pixel shader and no textures on stages 0-3.
    void EndRender();
};
