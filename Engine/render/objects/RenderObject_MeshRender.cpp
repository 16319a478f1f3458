// Drawing a mesh object in a scene pass: the whole-mesh cull, the per-call parameter block, and
// each triangle set queued on the effect road or drawn at once on the plain road.
#include "anim/SkeletonInstance.h"
#include "audio/MoviePlayer.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"
#include "render/effects/K5EffectInterfaces.h"
#include "render/objects/Camera.h"
#include "render/objects/EffectParameterBlock.h"
#include "render/objects/LightInstance.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderQueue.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"

namespace {

using Kind = K5EffectParameterInterface::Kind;

// Follows agent, node and object data, and gives null as soon as a link is missing. Callers can
// pass a null agent, but must test the result.
SkeletonInstance* SkeletonOf(Agent* agent)
{
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
}

// The light-variant mask of a set's effect from the lights its interface chose: 1 when every
// light is static on light maps and the variant has a light map, 2 for two lights, 4 for one.
// Three lights with a dynamic one keep the variant itself (-1).
int LightVariantMask(const RenderObject_Mesh::TriangleSetInstance& instance, K5EffectInstance* effect)
{
    // The cast relies on the kLights slot holding nothing but a lights interface. An empty slot
    // gives -1, which the caller reads as keeping the effect it has.
    auto* lights = static_cast<K5EffectLightsInterface*>(instance.mInterfaces[Kind::kLights].Get());
    if (!lights)
        return -1;
    int count = 0;
    // Starts true and is only ever lowered, so a set with no light present counts as static.
    bool allNonDynamic = true;
    for (const K5EffectLightsInterface::SelectedLight& slot : lights->mPointLights) {
        if (slot.IsPresent()) {
            ++count;
            allNonDynamic = allNonDynamic && !slot.mbDynamicOnLightMap;
        }
    }
    // The directional light takes part in the static test but not in the count, which is for point
    // lights alone.
    if (lights->mDirectionalLight.IsPresent())
        allNonDynamic = allNonDynamic && !lights->mDirectionalLight.mbDynamicOnLightMap;
    // No point light is handled as one light. With nothing present on a light-mapped effect the
    // result is therefore 1 | 4 = 5.
    if (count < 1)
        count = 1;
    if (!allNonDynamic && count == 3)
        return -1;
    // The bits combine: two static lights with a light map give 1 | 2 = 3, and one dynamic light
    // gives 4. Three static lights without a light map give 0, which is still a mask to look up
    // and not the same as -1.
    int mask = 0;
    if (allNonDynamic && effect->GetEffect() && (effect->GetEffect()->GetFeatureBits() & kEffectLightMap))
        mask |= kLightMaskNoDiffuse;
    if (count == 2)
        mask |= kLightMaskTwoLights;
    if (count == 1)
        mask |= kLightMaskOneLight;
    return mask;
}

} // namespace

// Interface and serial are copied as a pair, so this instance shows the same binding as the one it
// shares from. A kind out of range is ignored.
void RenderObject_Mesh::TriangleSetInstance::ShareInterface(int kind, const TriangleSetInstance& from)
{
    if (kind < 0 || kind >= K5EffectParameterInterface::kKindCount)
        return;
    mInterfaces[kind] = from.mInterfaces[kind];
    mSerials[kind] = from.mSerials[kind];
}

// A shared skeleton is looked up by agent name on each call. When that agent is not found the
// result is null, and the object's own skeleton is not used in its place.
SkeletonInstance* RenderObject_Mesh::FindSkeleton() const
{
    if (mbShareSkeleton) {
        Ptr<Agent> shared = Agent::FindAgent(mSharedSkeletonAgentName);
        return SkeletonOf(shared.Get());
    }
    return SkeletonOf(mpAgent.Get());
}

// A negative product of the three axis factors means that the winding of the triangles is flipped.
// Axis scale (-1, 1, 1) gives -1 and is mirrored, while (-1, -1, 1) gives 1 and is not. The object
// scale goes in three times, so its sign counts too. A zero scale is not mirrored.
bool RenderObject_Mesh::IsMirrored(const TextureInstance* texture) const
{
    const Vector3 shader = texture ? texture->mShaderScale : Vector3(1.0f, 1.0f, 1.0f);
    const float x = mAxisScale.x * shader.x * mObjectScale;
    const float y = mAxisScale.y * shader.y * mObjectScale;
    const float z = mAxisScale.z * shader.z * mObjectScale;
    return x * y * z < 0.0f;
}

// Works from the cheapest rejections to the per-set work: mesh, node, camera, box test and draw
// flag come before any parameters are bound. The parent's skeleton is updated ahead of the box
// test, so that happens even when this mesh is then culled.
void RenderObject_Mesh::Render(int pass)
{
    D3DMesh* mesh = LoadMesh();
    if (!mesh)
        return;
    // Held until Render returns, because the mesh pointer and references to its sets are used down
    // to the last line.
    HandleLock<D3DMesh> lock(mhD3DMesh);
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return;
    // Attachment points follow the parent's pose of this frame.
    if (Node* parent = node->GetParent())
        if (SkeletonInstance* parentSkeleton = SkeletonOf(parent->GetAgent().Get()))
            parentSkeleton->Update();
    Camera* camera = agent->mpScene ? agent->mpScene->GetCamera() : nullptr;
    if (!GetSceneServices().GameWindowExists() || !camera)
        return;
    const Transform& place = node->GetGlobalTransform();
    // A deformable mesh skips this test, since its skeleton can carry vertices outside the box
    // stored with the mesh.
    if (!mesh->mbDeformable && mbCulling && !camera->IsBoxVisible(mesh->mBoundingBox, place, GetObjectScale()))
        return;
    if (!mbDraw)
        return;
    PrepareToDraw();
    mesh->UpdateShaders();

    const bool newSystem = RenderDevice::IsNewRenderingSystem();
    // One block serves every set of this call. The object's fields are filled here once, and
    // SubmitTriangleSet overwrites the set's fields before it binds from them.
    EffectParameterBlock block;
    if (newSystem) {
        block.mpAgent = agent;
        block.mhMesh = mhD3DMesh;
        block.mpCamera = camera;
        block.mbCameraFacing = mbCameraFacing;
        block.mCamFacingType = mCamFacingType;
        block.mObjectScale = GetObjectScale();
        if (mesh->mbDeformable) {
            block.mpSkeleton = FindSkeleton();
            // As on the plain road: the pose of this frame, and the palettes' bones found in the
            // skeleton (once per mesh), without which every bone would draw unposed.
            if (block.mpSkeleton) {
                block.mpSkeleton->Update();
                mesh->ResolvePaletteBoneIndices(block.mpSkeleton->GetSkeleton());
            }
        }
        // Bound after the object's fields are complete and before the loop, because
        // SubmitTriangleSet shares these two interfaces from mObjectInstance.
        mObjectInstance.BindInterfaceAll(Kind::kMatrices, block);
        mObjectInstance.BindInterfaceAll(Kind::kDebug, block);
    }

    // Carries state from one plain set to the next, and on to the outlines after the loop.
    PlainDrawState plain;
    for (int32_t i = 0; i < mesh->mTriangleSets.mSize; ++i) {
        PrepareToDraw();
        D3DMesh::TriangleSet& set = mesh->mTriangleSets[i];
        TextureInstance* texture = set.mDiffuseTextureIndex >= 0 && set.mDiffuseTextureIndex < mTextureInstances.mSize
                                       ? &mTextureInstances[set.mDiffuseTextureIndex]
                                       : nullptr;
        // A texture showing a movie frame sends its set down the plain road even when the set has
        // an effect.
        const bool moviePlaying = texture && texture->mpMoviePlayer && texture->mpMoviePlayer->HasFrame();
        if (!moviePlaying && set.mbUseEffect && newSystem) {
            if (i < mTriangleSetInstances.mSize)
                SubmitTriangleSet(pass, block, set, mTriangleSetInstances[i]);
        } else {
            DrawSetPlain(pass, *mesh, set, texture, moviePlaying, plain);
        }
    }
    if (pass == 0)
        FinishPlainOutlines(*mesh, plain);
    // Leaves the device unmirrored for whatever draws next. Queued sets are not affected, as each
    // carries its own mirrored flag.
    RenderDevice::SetMirrored(false);
}

// Gives true only when the set was queued. All the rejections come before RenderQueue::Add, so no
// half-filled item can be left in the queue.
bool RenderObject_Mesh::SubmitTriangleSet(int pass, EffectParameterBlock& block, D3DMesh::TriangleSet& set,
                                          TriangleSetInstance& instance)
{
    D3DMesh* mesh = LoadMesh();
    if (!mesh)
        return false;
    const bool forceAlpha = mbForceAsAlpha || GetCurrentAlphaBuffer();
    if (!set.IsDrawnInPass(pass, forceAlpha))
        return false;
    TextureInstance* texture = set.mDiffuseTextureIndex >= 0 && set.mDiffuseTextureIndex < mTextureInstances.mSize
                                   ? &mTextureInstances[set.mDiffuseTextureIndex]
                                   : nullptr;
    if (texture && texture->bHide)
        return false;
    if (!set.mpEffectInstance || !set.mpEffectInstance->GetEffect())
        mesh->ChooseShaders(set);
    K5EffectInstance* effect = set.GetEffectForPass(pass, mesh->mbDeformable);
    if (!effect || effect->GetNumPasses(String()) == 0)
        return false;
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    // A finer test than the one in Render: the box of the whole mesh may be visible while this set
    // is not. Without a camera or node the set counts as visible.
    if (!mesh->mbDeformable && mbCulling && block.mpCamera && node &&
        !block.mpCamera->IsSphereVisible(set.mBoundingSphere, node->GetGlobalTransform(), GetObjectScale()))
        return false;
    const bool mirrored = IsMirrored(texture);
    // The set belongs to the mesh and not to this object, so the group is written on each
    // submission, before interfaces are bound from a block that points at the set.
    if (texture)
        set.mLightingGroup = texture->mLightingGroup;

    block.mpTexture = texture ? static_cast<K5Texture*>(texture->mhTexture.GetHandleObjectPointer()) : nullptr;
    block.mpTriangleSet = &set;
    if (texture) {
        block.mXlateU = texture->mXlateU;
        block.mXlateV = texture->mXlateV;
        block.mScaleU = texture->mScaleU;
        block.mScaleV = texture->mScaleV;
        block.mRotate = texture->mRotate;
    }

    // Matrices and debug values are the object's, shared by all its items so that the queue
    // keeps them bound from one item to the next.
    const uint64_t used = effect->GetEffect() ? effect->GetEffect()->GetUsedParameters() : 0;
    if (effect->UsesInterface(Kind::kMatrices))
        instance.ShareInterface(Kind::kMatrices, mObjectInstance);
    if (effect->UsesInterface(Kind::kDebug))
        instance.ShareInterface(Kind::kDebug, mObjectInstance);
    for (int kind : {Kind::kLights, Kind::kTextures, Kind::kMaterial, Kind::kAfterEffect})
        if (effect->UsesInterface(kind))
            instance.BindInterface(kind, block, used);
    // The palette index differs from set to set, so it goes into the block right before the
    // skinning bind.
    if (mesh->mbDeformable && effect->UsesInterface(Kind::kSkinning)) {
        block.mShaderScale = texture ? texture->mShaderScale : Vector3(1.0f, 1.0f, 1.0f);
        block.mBonePaletteIndex = set.mBonePaletteIndex;
        instance.BindInterface(Kind::kSkinning, block, used);
    }

    // The alpha stream is picked in order: the current alpha buffer, then the mesh's own vertex
    // alpha, then a constant buffer, so that the item has a stream in either case.
    K5VertexBuffer* stream5 = GetCurrentAlphaBuffer();
    if (!stream5)
        stream5 = mesh->mpVertexAlpha ? mesh->mpVertexAlpha : GetStaticConstantOneBuffer();

    RenderQueue::Item* item = RenderQueue::Add();
    int path = 0, level = 0;
    RenderDevice::GetCurQualityLevel(path, level);
    // Must follow the binding of the lights, since the mask is read from the interface just bound.
    // If no variant is found, the effect chosen above stays.
    if (path != 1 && effect->UsesInterface(Kind::kLights)) {
        const int mask = LightVariantMask(instance, effect);
        if (mask >= 0)
            if (K5EffectInstance* variant = set.GetLightVariant(pass, mesh->mbDeformable, (uint32_t)mask))
                effect = variant;
    }

    // The item keeps plain addresses, so this object, its triangle set instances and the mesh's
    // sets must stay in place until the queue has used them.
    item->mpObject = this;
    item->mpEffect = effect;
    item->mpInstance = &instance;
    item->mhMesh = mhD3DMesh;
    item->mpTriangleSet = &set;
    item->mpStream5 = stream5;
    uint32_t flags = 0;
    if (mirrored)
        flags |= RenderQueue::kStateMirrored;
    if (mbZTest)
        flags |= RenderQueue::kStateDepthTest;
    // A glowing set does not write depth in pass 1. With a glow of 0.5 it writes depth in pass 0
    // only, provided mbZWrite is on.
    if (mbZWrite && !(set.mGlowIntensity > 0.0f && pass == 1))
        flags |= RenderQueue::kStateDepthWrite;
    if (set.mbDoubleSided)
        flags |= RenderQueue::kStateDoubleSided;
    item->mState = RenderQueue::PackState(mZFunc, set.mAlphaMode, flags);
    return true;
}
