/*
 * Answers a shader's questions about one agent by following mpAgent to its node, scene, camera or
 * mesh at the time of each call. Nothing is cached here, so answers follow the agent as it moves
 * or changes scene. A missing link gives false or null and leaves the caller's outputs untouched.
 */
#include "render/objects/AgentShaderParams.h"

#include "render/objects/Camera.h"
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "render/objects/LightType.h"
#include "render/objects/RenderObject_Mesh.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

// Describe copies mLightType across without translating it, so both enumerations must agree on
// this value.
static_assert(ShaderLight::kDirectional == LightType::kDirectional, "the constants tell directional lights apart");

namespace {

Node* NodeOf(Agent* agent) { return agent ? agent->mpNode.Get() : nullptr; }
Scene* SceneOf(Agent* agent) { return agent ? agent->mpScene.Get() : nullptr; }

} // namespace

// A null light yields a default record, which is how SelectLights marks an empty slot.
ShaderLight AgentShaderParams::Describe(const LightInstance* light)
{
    ShaderLight record;
    if (!light)
        return record;
    record.mpLight = light;
    record.mLightType = light->mLightType;
    record.mWorldPosition = light->GetWorldPosition();
    record.mDirection = light->GetDirection();
    record.mShaderPosition = light->GetShaderPosition();
    record.mColor = light->mColor;
    record.mIntensity = light->mIntensity;
    record.mDimmer = light->mDimmer;
    record.mMaxDistance = light->mMaxDistance;
    return record;
}

bool AgentShaderParams::GetPlace(Quaternion& rotation, Vector3& position) const
{
    Node* node = NodeOf(mpAgent);
    if (!node)
        return false;
    const Transform& global = node->GetGlobalTransform();
    rotation = global.mRot;
    position = global.mTrans;
    return true;
}

bool AgentShaderParams::GetSceneAmbientColor(Color& color) const
{
    Scene* scene = SceneOf(mpAgent);
    if (!scene)
        return false;
    color = scene->mAmbientColor;
    return true;
}

// The result tells whether the group exists, not whether it has lights. With a null position the
// call is only that test and lights keeps its contents; otherwise all four slots are overwritten,
// so none survives from an earlier selection.
bool AgentShaderParams::SelectLights(const String& group, const Vector3* at, ShaderLights& lights) const
{
    Scene* scene = SceneOf(mpAgent);
    LightGroup* found = scene ? scene->GetLightGroup(group, false) : nullptr;
    if (!found)
        return false;
    if (at) {
        // These start null so that a slot the group does not fill is described as empty: if second
        // stays null, mPoints[1] becomes a default record.
        LightInstance *first = nullptr, *second = nullptr, *directional = nullptr, *bump = nullptr;
        found->SelectLights(*at, nullptr, first, second, directional, bump);
        lights.mPoints[0] = Describe(first);
        lights.mPoints[1] = Describe(second);
        lights.mDirectional = Describe(directional);
        lights.mBump = Describe(bump);
    }
    return true;
}

bool AgentShaderParams::GetPixelScale(const Vector3& position, bool clamped, float maxZ, float minZ,
                                      float& scale) const
{
    Scene* scene = SceneOf(mpAgent);
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    if (!camera)
        return false;
    // maxZ and minZ matter only when clamped is set, and the larger limit is passed first.
    scale = clamped ? camera->GetPixelScaleClamped(position, maxZ, minZ) : camera->GetPixelScale(position);
    return true;
}

// Although const, this may change the mesh, since the buffers are created on first demand.
K5VertexBuffer* AgentShaderParams::GetAlphaBuffer() const
{
    Node* node = NodeOf(mpAgent);
    RenderObject_Mesh* mesh = node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
    if (!mesh)
        return nullptr;
    if (!mesh->GetCurrentAlphaBuffer())
        mesh->CreateAlphaBuffers();
    // Read again because the earlier null may have been replaced by CreateAlphaBuffers; callers
    // must still handle null.
    return mesh->GetCurrentAlphaBuffer();
}
