/*
 * Fills one effect parameter interface per call from a draw's parameter block.
 * GatherEffectParameters picks the gather by the interface's kind; matrices, skinning, lights and
 * after effect are worked out here, the other kinds by their own classes. State that outlasts a
 * call lives in the interfaces: the lights interface keeps its last choice of lights and the
 * centre it was made for, so choosing is repeated only when something relevant changed, while the
 * chosen lights' values are read afresh. A kept light must pass ResolveSelectedLight before it is
 * read. Serials are taken last, once the values are in place.
 */
#include "render/objects/EffectParameterGather.h"

#include <cmath>
#include <utility>

#include "core/math/Quaternion.h"
#include "core/uid/IdSlotTable.h"
#include "render/device/RenderSettings.h"
#include "render/effects/ShaderParams.h"
#include "render/objects/Camera.h"
#include "render/objects/EffectParameterBlock.h"
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "render/objects/SkinningMatrixCache.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/WeakRef.h"

using namespace os::d3dx;
namespace ep = effect_parameters;

namespace {

using SelectedLight = K5EffectLightsInterface::SelectedLight;

// The centre must move this far (squared) before the lights are chosen again.
constexpr float kSelectionMove = 1e-8f;

D3DXMATRIX IdentityMatrix()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Scaling, then rotation, then translation (row vectors).
D3DXMATRIX ScaleRotateTranslate(const Vector3& scale, const Quaternion& rotation, const Vector3& position)
{
    const D3DXVECTOR3 s{scale.x, scale.y, scale.z};
    const D3DXQUATERNION r{rotation.x, rotation.y, rotation.z, rotation.w};
    const D3DXVECTOR3 t{position.x, position.y, position.z};
    D3DXMATRIX m;
    // The null arguments are the scaling centre, the scaling rotation and the rotation centre, so
    // scale and rotation both work about the object's own origin and along its own axes.
    D3DXMatrixTransformation(&m, nullptr, nullptr, &s, nullptr, &r, &t);
    return m;
}

// Scaled to unit length when the length is at least 1e-20; kept otherwise.
Vector3 NormalizedIfLong(const Vector3& v)
{
    const float length = std::sqrt(v.LengthSquared());
    // Very short vectors come back unscaled, which keeps a zero cross product from being divided
    // by zero.
    return length >= 1e-20f ? v / length : v;
}

Color Scaled(const Color& c, float s) { return Color(c.r * s, c.g * s, c.b * s, c.a * s); }
// Alpha is added like the other channels and nothing is clamped, so 0.7 and 0.6 give 1.3.
Color Sum(const Color& a, const Color& b) { return Color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a); }

// ---- Matrices ----------------------------------------------------------------------------------

void GatherMatrices(K5EffectMatricesInterface& matrices, const EffectParameterBlock& block, uint64_t usedMask)
{
    Node* node = block.mpAgent ? block.mpAgent->GetNode() : nullptr;
    // Without a node there is nothing to place: the world becomes identity and the serial is the
    // special one for no agent. View and projection keep their earlier values, as they also do
    // below when there is no camera.
    if (!node) {
        matrices.mpCamera = nullptr;
        matrices.mpAgent = nullptr;
        matrices.mWorld = IdentityMatrix();
        matrices.SetNoAgentSerial();
        return;
    }
    Camera* camera = block.mpCamera;
    matrices.mpCamera = camera;
    matrices.mpAgent = block.mpAgent;
    matrices.mCamFacingType = block.mCamFacingType;
    matrices.mObjectScale = block.mObjectScale;
    if (camera) {
        matrices.mView = camera->GetViewMatrix();
        matrices.mProjection = camera->GetProjectionMatrix();
    }

    const Transform world = node->GetGlobalTransform();
    Agent* cameraAgent = camera ? camera->GetAgent().Get() : nullptr;
    Node* cameraNode = cameraAgent ? cameraAgent->GetNode() : nullptr;
    const Vector3& scale = matrices.mObjectScale;
    if (!block.mbCameraFacing) {
        matrices.mWorld = ScaleRotateTranslate(scale, world.mRot, world.mTrans);
        // The block's facing type defaults to 0, which is also the first facing mode, so -1 is
        // stored to mark a draw that does not face the camera.
        matrices.mCamFacingType = -1;
    } else if (matrices.mCamFacingType == 0 && cameraNode) {
        // Turned to face the camera: the camera's rotation and a half turn about up.
        const Quaternion rotation = cameraNode->GetGlobalTransform().mRot * Quaternion::HalfTurnUp();
        // Only the rotation comes from the camera; the position stays the node's, and the node's
        // own rotation is left out.
        matrices.mWorld = ScaleRotateTranslate(scale, rotation, world.mTrans);
    } else if (matrices.mCamFacingType == 1 && cameraNode) {
        // Upright: turned about the vertical only.
        const Quaternion cameraRotation = cameraNode->GetGlobalTransform().mRot;
        // For an unrotated camera, up is (0, 1, 0) and forward (0, 0, 1), which gives x = (-1, 0,
        // 0) and z = (0, 0, -1): the same half turn as in the mode above. Crossing x with the
        // world's vertical keeps z horizontal however far the camera looks up or down.
        const Vector3 up = cameraRotation * Vector3(0.0f, 1.0f, 0.0f);
        const Vector3 forward = cameraRotation * Vector3(0.0f, 0.0f, 1.0f);
        const Vector3 x = NormalizedIfLong(Cross(forward, up));
        const Vector3 z = NormalizedIfLong(Cross(x, Vector3(0.0f, 1.0f, 0.0f)));
        D3DXMATRIX facing = IdentityMatrix();
        // Rows 0, 2 and 3 take the side axis, the facing axis and the position. Row 1 stays the
        // identity's vertical, which is what keeps the object upright.
        facing.m[0][0] = x.x, facing.m[0][1] = x.y, facing.m[0][2] = x.z;
        facing.m[2][0] = z.x, facing.m[2][1] = z.y, facing.m[2][2] = z.z;
        facing.m[3][0] = world.mTrans.x, facing.m[3][1] = world.mTrans.y, facing.m[3][2] = world.mTrans.z;
        D3DXMATRIX scaling;
        D3DXMatrixScaling(&scaling, scale.x, scale.y, scale.z);
        // Scaling is the left factor, so with row vectors it is applied first and the translation
        // is not scaled.
        D3DXMatrixMultiply(&matrices.mWorld, &scaling, &facing);
    }
    // Any other facing type (or one without a camera) keeps the world matrix as it was.

    if (usedMask & ep::kEnvironmentAxes) {
        // The conjugate of a unit quaternion is its inverse, so the world's X and Y axes are
        // turned into the object's frame.
        const Quaternion inverse = world.mRot.Conjugate();
        matrices.mEnvMapX = inverse * Vector3(1.0f, 0.0f, 0.0f);
        matrices.mEnvMapY = inverse * Vector3(0.0f, 1.0f, 0.0f);
    }
    matrices.UpdateSerial();
}

// ---- Skinning ----------------------------------------------------------------------------------

// The key of the draw's skeleton instance, mesh and palette (none without a skeleton instance or
// a present mesh) and its shader scale; the matrices computed for it in this flush are copied.
void GatherSkinning(K5EffectSkinningInterface& skinning, const EffectParameterBlock& block)
{
    SkinningKey key;
    if (block.mpSkeleton && !block.mhMesh.IsEmpty() && block.mhMesh.GetHandleObjectPointer()) {
        key.mpSkeleton = block.mpSkeleton;
        key.mhMesh = block.mhMesh;
        key.mBonePaletteIndex = block.mBonePaletteIndex;
    }
    // Set outside the test, so a draw without a skeleton still looks up its entry by shader scale.
    key.mShaderScale = block.mShaderScale;
    // The interface records the same key that the lookup below uses, so its key and its matrices
    // describe the same draw.
    skinning.mKey.mpSkeleton = key.mpSkeleton;
    skinning.mKey.mhMesh = key.mhMesh;
    skinning.mKey.mBonePaletteIndex = key.mBonePaletteIndex;
    skinning.mKey.mShaderScale = key.mShaderScale;
    const SkinningMatrixEntry* entry = SkinningMatrixCache::Get(key);
    if (entry && entry->mCount > 0)
        skinning.mMatrices.assign(entry->mpMatrices, entry->mpMatrices + entry->mCount);
    else
        skinning.mMatrices.clear();
    skinning.UpdateSerial();
}

// ---- Lights ------------------------------------------------------------------------------------

// A newly chosen light: which one, and its agent's id.
void Choose(SelectedLight& slot, LightInstance* light)
{
    // Cleared first, so a null light leaves an empty slot and a new light inherits no values from
    // the old one.
    slot.Clear();
    if (!light)
        return;
    slot.mpLight = light;
    // The id of the light's agent is kept beside the pointer because ResolveSelectedLight finds
    // the agent through it without touching the pointer.
    slot.mOwnerId = WeakRef(light->GetAgent()).GetObjectId();
}

// The chosen light's values as the effect takes them, in the frame of the object (rotation and
// position `object`); a light that has gone since it was chosen is chosen no more.
void TakeValues(SelectedLight& slot, const Transform& object, bool directional)
{
    LightInstance* light = ResolveSelectedLight(slot);
    if (!light) {
        // The slot then stays empty until lights are chosen again.
        slot.Clear();
        return;
    }
    const Quaternion toObject = object.mRot.Conjugate();
    if (directional) {
        Node* lightNode = light->GetNode();
        const Quaternion lightRotation = lightNode ? lightNode->GetGlobalTransform().mRot : Quaternion::Identity;
        // For a directional light mPosition holds a direction, the light's forward axis negated so
        // that it points back towards the light. With light and object both unrotated it is (0, 0,
        // -1).
        slot.mPosition = -(toObject * (lightRotation * Vector3(0.0f, 0.0f, 1.0f)));
    } else {
        // The offset is taken in the world and then turned into the object's frame: an unrotated
        // object at (10, 0, 0) sees a light at (13, 0, 0) at (3, 0, 0). Scale is not undone, so
        // distances still compare with the light's range.
        slot.mPosition = toObject * (light->GetShaderPosition() - object.mTrans);
    }
    slot.mColor = Scaled(light->mColor, light->mDimmer);
    slot.mIntensity = light->mIntensity;
    float maxDistance = light->mMaxDistance;
    // Keeps equal range limits apart: a minimum and maximum of 5 become 5 and 5.001.
    if (maxDistance - light->mMinDistance < 0.001f)
        maxDistance += 0.001f;
    slot.mMaxDistance = maxDistance;
    slot.mMinDistance = light->mMinDistance;
    slot.mbDynamicOnLightMap = light->mbDynamicOnLightMap;
}

// Runs in three steps: find the group, choose lights if the last choice no longer holds, then read
// the values of the chosen lights and the ambient colour. The choice and the conditions it was
// made under are kept in the interface.
void GatherLights(K5EffectLightsInterface& lights, const EffectParameterBlock& block, uint64_t usedMask)
{
    Agent* agent = block.mpAgent;
    lights.mpAgent = agent;
    const ShaderParams* set = block.mpTriangleSet;
    // The group is found by name each time rather than read through the kept identity: the scene
    // deletes its groups, and a kept group is only compared, never followed.
    Scene* scene = agent ? agent->mpScene.Get() : nullptr;
    LightGroup* group = scene && set ? scene->GetLightGroup(set->GetLightingGroup(), false) : nullptr;
    if (group != lights.mpLightGroup) {
        lights.mpLightGroup = group;
        // Dropping the centre forces a new choice below, since lights kept from another group do
        // not apply.
        lights.mbHasSelectionCentre = false;
    }
    // Without a group the values and the serial stay as they were.
    if (!group)
        return;

    // A group is only found with both a scene and a set, so agent, set and scene are non-null from
    // here on.
    Node* node = agent->GetNode();
    const Transform object = node ? node->GetGlobalTransform() : Transform();
    const Vector3 centre = node ? object.Apply(set->GetBoundingBoxCenter()) : set->GetBoundingBoxCenter();
    const bool hasLightMap = set->GetLightMap() != nullptr;
    if (set->IsSelfIlluminated() && !hasLightMap) {
        for (SelectedLight& light : lights.mPointLights)
            light.Clear();
        lights.mDirectionalLight.Clear();
        // Makes the set choose afresh once it stops being self-illuminated or gains a light map.
        lights.mbHasSelectionCentre = false;
    } else if (group->HasChanged() || group->GetMembershipSerial() != lights.mMembershipSerial ||
               !lights.mbHasSelectionCentre || (centre - lights.mSelectionCentre).LengthSquared() >= kSelectionMove) {
        K5EffectLightsInterface::CountSelection();
        // The slots must start null: the search for two lights and the directional search leave a
        // slot as given when they find nothing for it.
        LightInstance* chosen[3] = {};
        const bool useRadius = RenderSettings::Get().mbUseLightsRadiusForDistances;
        if (usedMask & ep::kLight2)
            group->FindThreeNearestPointLights(centre, chosen[0], chosen[1], chosen[2], useRadius);
        else if (usedMask & ep::kLights01)
            group->FindTwoNearestPointLights(centre, chosen[0], chosen[1], useRadius);
        LightInstance* directional = nullptr;
        group->FindNearestDirectionalLight(centre, directional);
        // Stored only when a choice is made, so small moves add up against it. A step of 0.00005
        // is 2.5e-9 squared and passes unnoticed, but a few such steps in one direction reach the
        // 1e-8 limit.
        lights.mSelectionCentre = centre;
        lights.mbHasSelectionCentre = true;
        // The group raises this serial at once when a light is added or removed, so the change is
        // noticed here without waiting for the group's PeriodicCall.
        lights.mMembershipSerial = group->GetMembershipSerial();

        // A key light goes first.
        const auto isKey = [](const LightInstance* light) { return light && light->mbKeyLight; };
        // The nearest key light trades places with the first light: with lights A, B and K in
        // order of distance and only K a key light, the result is K, B, A.
        if (chosen[0] && !isKey(chosen[0])) {
            if (isKey(chosen[1]))
                std::swap(chosen[0], chosen[1]);
            else if (isKey(chosen[2]))
                std::swap(chosen[0], chosen[2]);
        }
        // No gaps before a chosen light.
        if (!chosen[0]) {
            chosen[0] = chosen[1];
            chosen[1] = chosen[2];
            chosen[2] = nullptr;
        }
        if (!chosen[1]) {
            chosen[1] = chosen[2];
            chosen[2] = nullptr;
        }
        // All three slots are written, so those without a light are emptied.
        for (int i = 0; i < 3; ++i)
            Choose(lights.mPointLights[i], chosen[i]);
        Choose(lights.mDirectionalLight, directional);
    }
    // The chosen lights' values as they are now, whether chosen now or before.
    for (SelectedLight& light : lights.mPointLights)
        TakeValues(light, object, false);
    TakeValues(lights.mDirectionalLight, object, true);

    // The light map is tested first, so a set that is both light-mapped and self-illuminated gets
    // black ambient, not white.
    if (hasLightMap) {
        lights.mAmbientColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    } else if (set->IsSelfIlluminated()) {
        lights.mAmbientColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    } else {
        LightInstance* ambient = nullptr;
        group->FindNearestAmbientLight(centre, ambient);
        // The set's own ambient colour stands in only when the group has no ambient light turned
        // on within reach. A light of 0.5 at intensity 2 adds 1.0, which over a scene ambient of
        // 0.2 makes 1.2.
        const Color added = ambient ? Scaled(ambient->mColor, ambient->mIntensity) : set->GetAmbientColor();
        lights.mAmbientColor = Sum(scene->mAmbientColor, added);
    }
    lights.UpdateSerial();
}

// ---- After effect ------------------------------------------------------------------------------

void GatherAfterEffect(K5EffectAfterEffectInterface& afterEffect, const EffectParameterBlock& block,
                       uint64_t usedMask)
{
    // Treating the camera as null when depth of field is not asked for sets the pointer and all
    // four distances to null or zero, so nothing from an earlier draw remains.
    Camera* camera = (usedMask & ep::kDepthOfField) ? block.mpCamera : nullptr;
    afterEffect.mpCamera = camera;
    afterEffect.mDOFFar = camera ? camera->mDOFFar : 0.0f;
    afterEffect.mDOFNear = camera ? camera->mDOFNear : 0.0f;
    afterEffect.mDOFFarRamp = camera ? camera->mDOFFarRamp : 0.0f;
    afterEffect.mDOFNearRamp = camera ? camera->mDOFNearRamp : 0.0f;
    // Glow has its own mask bit and comes from the set, so it can be non-zero while the camera
    // values are all zero.
    afterEffect.mGlowIntensity = (usedMask & ep::Id(59)) && block.mpTriangleSet
                                     ? block.mpTriangleSet->GetGlowIntensity()
                                     : 0.0f;
    afterEffect.UpdateSerial();
}

} // namespace

// The kept pointer is compared but never followed, so a light that has been deleted can still be
// asked about. The way back to the light goes through the agent's id and its node.
LightInstance* ResolveSelectedLight(const SelectedLight& slot)
{
    if (!slot.mpLight)
        return nullptr;
    Agent* agent = static_cast<Agent*>(GetObjectSlotTable1().Resolve(slot.mOwnerId));
    Node* node = agent ? agent->GetNode() : nullptr;
    // The agent may live on without the light: only the light its node still carries counts.
    LightInstance* light = node ? node->GetObjData<LightInstance>(Symbol(), false) : nullptr;
    return light == slot.mpLight ? light : nullptr;
}

// The casts rely on GetKind matching the interface's real class; nothing else checks it. Only one
// interface is filled per call, so a draw that uses several needs a call for each.
void GatherEffectParameters(K5EffectParameterInterface& parameters, const EffectParameterBlock& block,
                            uint64_t usedMask)
{
    switch (parameters.GetKind()) {
    case K5EffectParameterInterface::kMatrices:
        GatherMatrices(static_cast<K5EffectMatricesInterface&>(parameters), block, usedMask);
        break;
    case K5EffectParameterInterface::kSkinning:
        GatherSkinning(static_cast<K5EffectSkinningInterface&>(parameters), block);
        break;
    case K5EffectParameterInterface::kMaterial:
        static_cast<K5EffectMaterialInterface&>(parameters).Gather(block.mpTriangleSet, usedMask);
        break;
    case K5EffectParameterInterface::kTextures: {
        // The block's loose texture fields are packed into the type the textures interface takes,
        // with the rotation still in degrees.
        K5EffectTexturesInterface::TextureTransform transform;
        transform.mXlateU = block.mXlateU;
        transform.mXlateV = block.mXlateV;
        transform.mScaleU = block.mScaleU;
        transform.mScaleV = block.mScaleV;
        transform.mRotate = block.mRotate;
        static_cast<K5EffectTexturesInterface&>(parameters).Gather(block.mpTriangleSet, block.mpTexture, transform,
                                                                   usedMask);
        break;
    }
    case K5EffectParameterInterface::kLights:
        GatherLights(static_cast<K5EffectLightsInterface&>(parameters), block, usedMask);
        break;
    case K5EffectParameterInterface::kAfterEffect:
        GatherAfterEffect(static_cast<K5EffectAfterEffectInterface&>(parameters), block, usedMask);
        break;
    case K5EffectParameterInterface::kDebug:
        // Takes nothing from the block or the mask.
        static_cast<K5EffectDebugInterface&>(parameters).Gather();
        break;
    default:
        break;
    }
}
