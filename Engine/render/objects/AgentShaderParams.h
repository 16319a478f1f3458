#pragma once
// AgentShaderParams: the object queries of the plain road's vertex-shader objects answered for an
// agent: its node's place, the lights of its scene's groups, its scene's ambient colour and
// camera, and the alpha buffers of the mesh object its node carries.
#include "render/effects/ObjectShaderParams.h"

class Agent;
class LightInstance;

class AgentShaderParams : public ObjectShaderParams {
public:
    // The agent (which may be null) must outlive the queries.
    explicit AgentShaderParams(Agent* agent) : mpAgent(agent) {}

    bool GetPlace(Quaternion& rotation, Vector3& position) const override;
    bool GetSceneAmbientColor(Color& color) const override;
    bool SelectLights(const String& group, const Vector3* at, ShaderLights& lights) const override;
    bool GetPixelScale(const Vector3& position, bool clamped, float maxZ, float minZ, float& scale) const override;
    K5VertexBuffer* GetAlphaBuffer() const override;

    // A light's record as the programs take it; the empty record for none.
    static ShaderLight Describe(const LightInstance* light);

private:
    Agent* mpAgent;
};
