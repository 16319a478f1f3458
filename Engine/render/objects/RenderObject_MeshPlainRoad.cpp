// The plain road of a mesh object: a triangle set drawn at once with its vertex and pixel
// shaders, without the render queue (old rendering system, no effect variant, or a movie on the
// set's texture), and the toon outlines after the last set of the main pass.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "anim/SkeletonInstance.h"
#include "audio/MoviePlayer.h"
#include "core/console/ConsoleBase.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5PixelShader.h"
#include "render/objects/AgentShaderParams.h"
#include "render/objects/Camera.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderQueue.h"
#include "render/objects/SkinningMatrixCache.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {

// Each bone takes four registers from here on, so bone 2 starts at 24 + 4 * 2 = 32. Only shaders
// without a constant table get their bones this way.
constexpr int kBoneRegister = 24;
constexpr int kMaxBones = D3DMesh::kMaxPaletteMatrices;

// The bone matrices of the draw in progress; one array serves every draw.
D3DXMATRIX sBones[kMaxBones];

// Transposes into a copy, leaving the caller's matrix as it was. Each of the four registers then
// holds one column of m.
void WriteTransposed(int reg, const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    RenderDevice::SetVertexShaderConstants(reg, &t.m[0][0], 4);
}

// The texture transform: scale, then rotation about z by the angle in degrees, then translation;
// the identity when any element is not finite.
D3DXMATRIX UvMatrix(const RenderObject_Mesh::TextureInstance& texture)
{
    D3DXMATRIX scale, rotation, translation, m;
    D3DXMatrixScaling(&scale, texture.mScaleU, texture.mScaleV, 1.0f);
    // The factor is pi / 180, and the angle is halved because a quaternion stores the sine and
    // cosine of half the turn: 90 degrees gives z and w of about 0.707.
    const float half = texture.mRotate * 0.017453292f * 0.5f;
    D3DXQUATERNION q{0.0f, 0.0f, std::sin(half), std::cos(half)};
    const float length = std::sqrt(q.z * q.z + q.w * q.w);
    // A NaN length fails this test too, so a non-finite angle passes through undivided and is
    // caught by the element check at the end.
    if (length > 0.0f) {
        q.z /= length;
        q.w /= length;
    }
    D3DXMatrixRotationQuaternion(&rotation, &q);
    D3DXMatrixTranslation(&translation, texture.mXlateU, texture.mXlateV, 0.0f);
    // D3DX multiplies row vectors, so the left matrix applies first. With a U scale of 2, 90
    // degrees and a U shift of 0.5, the point (1, 0) becomes (2, 0), then (0, 2), then (0.5, 2).
    D3DXMatrixMultiply(&m, &scale, &rotation);
    D3DXMatrixMultiply(&m, &m, &translation);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) {
                D3DXMatrixIdentity(&m);
                return m;
            }
    return m;
}

// Vectors shorter than 1e-20 come back unchanged, which avoids a division by zero.
Vector3 NormalizedAbove(const Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length < 1e-20f ? v : Vector3(v.x / length, v.y / length, v.z / length);
}

// Borrows the queue's draw routine through a temporary item that is given only the triangle set.
void DrawSetGeometry(D3DMesh::TriangleSet& set)
{
    RenderQueue::Item item;
    item.mpTriangleSet = &set;
    RenderQueue::DrawTriangleSet(&item);
}

} // namespace

// Draws one set if it belongs to the given pass. The state carries the outline flags, the one-time
// device setup and the skeleton lookup from set to set, so it must belong to a single mesh and
// start out cleared. When moviePlaying is true, texture and its movie player must not be null, as
// both are used without a check.
void RenderObject_Mesh::DrawSetPlain(int pass, D3DMesh& mesh, D3DMesh::TriangleSet& set, TextureInstance* texture,
                                     bool moviePlaying, PlainDrawState& state)
{
    // Gathered ahead of every early return, so a set that is hidden, culled or left to the other
    // pass still counts for FinishPlainOutlines.
    state.mbComputeOutline = state.mbComputeOutline || set.mNeedComputeOutline;
    state.mbRenderOutline = state.mbRenderOutline || set.mNeedRenderOutline;

    // Pass 1 takes the blended sets and any other pass value takes the rest. An alpha buffer or
    // the force flag moves all sets of the object to pass 1; without them, a kBlendAdd set stays
    // out of it.
    const bool alpha = GetCurrentAlphaBuffer() || set.mAlphaMode == RenderDevice::kBlendAlpha || mbForceAsAlpha;
    if (alpha != (pass == 1))
        return;
    if (texture && texture->bHide)
        return;
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    Camera* camera = agent && agent->mpScene ? agent->mpScene->GetCamera() : nullptr;
    if (!node || !camera)
        return;
    const Transform& place = node->GetGlobalTransform();
    const Vector3 scale = GetObjectScale();
    // Deformable meshes skip the box test, since bones can carry vertices outside a box that is
    // placed by the node alone.
    if (!mesh.mbDeformable && mbCulling && !camera->IsBoxVisible(set.mBoundingBox, place, scale))
        return;

    // A set without its vertex shader draws with "Simple", or not at all when that is missing too.
    D3DShader* vs = set.mpVertexShader;
    if (!vs) {
        vs = D3DShader::FindShader("Simple");
        // The flag sits on the mesh, so only its first set without a shader is reported, not every
        // set in every frame.
        if (!mesh.mbMissingShaderReported) {
            mesh.mbMissingShaderReported = true;
            char text[24];
            std::snprintf(text, sizeof text, "%016" PRIx64, (uint64_t)set.mVertexShaderName.GetCRC());
            ConsoleOut(kConsoleLevelNotice, "Render")
                << "Mesh \"" << mesh.mName << "\": no vertex shader \"" << text << "\"\n";
        }
        if (!vs)
            return;
    }

    // Bound again for each set, outside the one-time block below, because the extra passes of a
    // toon set leave the smooth normals on stream 2.
    if (mesh.mpNormals)
        RenderDevice::SetStreamSource(2, mesh.mpNormals);
    // Done by the first set that gets this far. Later sets rely on these states and streams still
    // being in place.
    if (!state.mbStatesSet) {
        state.mbStatesSet = true;
        RenderDevice::SetCameraTransforms(camera);
        RenderDevice::SetRenderState(D3DRS_CLIPPING, 1);
        RenderDevice::SetRenderState(D3DRS_ZENABLE, mbZTest ? 1 : 0);
        RenderDevice::SetRenderState(D3DRS_ZWRITEENABLE, mbZWrite ? 1 : 0);
        // mZFunc counts from 0 and the D3D compare values from 1: 3 becomes 4, D3DCMP_LESSEQUAL.
        RenderDevice::SetRenderState(D3DRS_ZFUNC, mZFunc >= 0 && mZFunc <= 7 ? (DWORD)(mZFunc + 1) : 0);
        RenderDevice::SetRenderState(D3DRS_COLORWRITEENABLE, mbColorWrite ? 0xF : 0);
        for (DWORD stage = 0; stage < 3; ++stage)
            RenderDevice::SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        RenderDevice::SetIndices(mesh.mpIndexBuffer);
        RenderDevice::SetStreamSource(0, mesh.mpPositions);
        if (mesh.mpTexCoords0)
            RenderDevice::SetStreamSource(1, mesh.mpTexCoords0);
        // A mesh with one set of texture coordinates feeds it to both streams.
        if (K5VertexBuffer* second = mesh.mpTexCoords1 ? mesh.mpTexCoords1 : mesh.mpTexCoords0)
            RenderDevice::SetStreamSource(5, second);
        // The object's own alpha wins over the mesh's, and the shared static buffer stands in when
        // there is neither, so stream 6 does not keep the buffer of an earlier draw.
        K5VertexBuffer* alphaBuffer = GetCurrentAlphaBuffer();
        if (!alphaBuffer)
            alphaBuffer = mesh.mpVertexAlpha ? mesh.mpVertexAlpha : GetStaticConstantOneBuffer();
        RenderDevice::SetStreamSource(6, alphaBuffer);
        if (mesh.mpTangents)
            RenderDevice::SetStreamSource(7, mesh.mpTangents);
        if (mesh.mbDeformable) {
            RenderDevice::SetStreamSource(3, mesh.mpBlendWeights);
            RenderDevice::SetStreamSource(4, mesh.mpBlendIndices);
        }
    }
    RenderDevice::SetMirrored(IsMirrored(texture));
    const bool hlsl = vs->UsesConstantTable();

    // Bones, as the skinning interface makes them; at most 18 reach the shader.
    const bool skinned = mesh.mbDeformable && set.mBonePaletteIndex >= 0;
    int boneCount = 0;
    if (skinned) {
        // The flag is kept apart from the pointer so that a failed search is not repeated for
        // every set.
        if (!state.mbSkeletonFound) {
            state.mbSkeletonFound = true;
            state.mpSkeleton = FindSkeleton();
        }
        SkinningKey key;
        key.mShaderScale = texture ? texture->mShaderScale : Vector3(1.0f, 1.0f, 1.0f);
        // The skeleton is updated and the palette resolved against it before the cache is asked
        // for matrices. Without a skeleton the key carries only the shader scale.
        if (SkeletonInstance* skeleton = state.mpSkeleton) {
            skeleton->Update();
            mesh.ResolvePaletteBoneIndices(skeleton->GetSkeleton());
            key.mpSkeleton = skeleton;
            key.mhMesh = mhD3DMesh;
            key.mBonePaletteIndex = set.mBonePaletteIndex;
        }
        const SkinningMatrixEntry* entry = SkinningMatrixCache::Get(key);
        boneCount = entry ? entry->mCount : 0;
        if (boneCount > kMaxBones) {
            if (!mesh.mbLongPaletteReported) {
                mesh.mbLongPaletteReported = true;
                ConsoleOut(kConsoleLevelNotice, "Render") << "Mesh \"" << mesh.mName << "\": bone palette of "
                                                          << boneCount << " entries cut to " << kMaxBones << "\n";
            }
            boneCount = kMaxBones;
        }
        // A null entry gives a count of 0, so it is not dereferenced here.
        for (int k = 0; k < boneCount; ++k)
            sBones[k] = entry->mpMatrices[k];
        // The matrices are copied: the entry goes back at once, so that the next draw computes
        // the pose of its own frame even when no queue flush releases the cache.
        SkinningMatrixCache::ReleaseAll();
        // The whole array goes to constant-table shaders and to SkinPositions; without the
        // identities, the unused slots would still hold the bones of an earlier draw.
        for (int k = boneCount; k < kMaxBones; ++k)
            D3DXMatrixIdentity(&sBones[k]);
        if (!hlsl)
            for (int k = 0; k < boneCount; ++k)
                WriteTransposed(kBoneRegister + 4 * k, sBones[k]);
    }

    RenderDevice::SetCullMode(set.mbDoubleSided ? 1 : 2);

    if (!mbCameraFacing) {
        RenderDevice::SetWorldTransform(place.mTrans, place.mRot, scale);
    } else if (mCamFacingType == 0) {
        // The quaternion (0, 1, 0, 0) is a half turn about y, so the object's z axis points
        // against the camera's. The node's own rotation is not used.
        const Quaternion facing = camera->GetViewTransform().mRot * Quaternion(0.0f, 1.0f, 0.0f, 0.0f);
        RenderDevice::SetWorldTransform(place.mTrans, facing, scale);
    } else if (mCamFacingType == 1) {
        // Turns about the world's vertical only: y stays (0, 1, 0) however the camera pitches. x
        // is f cross u and z is x cross y; for an unrotated camera they are (-1, 0, 0) and (0, 0,
        // -1).
        const Quaternion& view = camera->GetViewTransform().mRot;
        const Vector3 f = view * Vector3(0.0f, 0.0f, 1.0f);
        const Vector3 u = view * Vector3(0.0f, 1.0f, 0.0f);
        const Vector3 x = NormalizedAbove(Vector3(f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x));
        const Vector3 y(0.0f, 1.0f, 0.0f);
        const Vector3 z = NormalizedAbove(Vector3(-x.z, 0.0f, x.x));
        RenderDevice::SetWorldTransformFromAxes(place.mTrans, x, y, z, scale.x, scale.y, scale.z);
    }

    // The set belongs to the shared mesh, so each object writes its group before bindPass hands
    // the set to SetConstants.
    if (texture)
        set.mLightingGroup = texture->mLightingGroup;

    K5PixelShader* ps = set.mpPixelShader;
    // Registers 4 to 7 hold the texture transform. The identity is its own transpose, so it is
    // written directly.
    if (moviePlaying) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        RenderDevice::SetVertexShaderConstants(4, &identity.m[0][0], 4);
    } else {
        // The fallback is held only in the local variable; the set keeps its null shader.
        if (!ps) {
            ps = K5PixelShader::FindShader("Simple");
            if (ps)
                ps->SetupStages(&set, 0);
        }
        const int stage = ps ? ps->GetDiffuseStage() : 0;
        K5Texture* diffuse = set.GetDiffuseMap();
        K5Texture* shown = texture ? static_cast<K5Texture*>(texture->mhTexture.GetHandleObjectPointer()) : nullptr;
        // The set's diffuse map only decides whether a texture is shown; the one bound comes from
        // the texture instance. Otherwise the stage is cleared, so that an earlier draw's texture
        // does not remain.
        if (!diffuse || !shown) {
            RenderDevice::SetD3DTexture(stage, nullptr);
        } else {
            const RenderSettings& rs = RenderSettings::Get();
            RenderDevice::SetTexture(stage, shown);
            RenderDevice::SetSamplerState(stage, D3DSAMP_MINFILTER, shown->mbIsFiltered ? rs.mMinFilter : D3DTEXF_POINT);
            RenderDevice::SetSamplerState(stage, D3DSAMP_MAGFILTER, shown->mbIsFiltered ? rs.mMagFilter : D3DTEXF_POINT);
            RenderDevice::SetSamplerState(stage, D3DSAMP_MIPFILTER, shown->mbIsMipMapped ? D3DTEXF_LINEAR : D3DTEXF_NONE);
            RenderDevice::SetSamplerState(stage, D3DSAMP_ADDRESSU, shown->mbIsWrapU ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
            RenderDevice::SetSamplerState(stage, D3DSAMP_ADDRESSV, shown->mbIsWrapV ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
            const D3DXMATRIX uv = UvMatrix(*texture);
            WriteTransposed(4, uv);
        }
    }

    const bool debugLighting = texture && texture->bDebugLighting;
    const AgentShaderParams object(agent);
    // Shader, constants and bones must all use the same variant, which is looked up anew for each
    // pass.
    auto bindPass = [&](int k) {
        const int variant = vs->GetPassVariant(k, &set);
        RenderDevice::SetVertexShader(vs, variant);
        vs->SetConstants(&object, &set, variant, debugLighting);
        if (skinned && hlsl)
            D3DShader::SetConstantMatrixArray(vs, variant, "bonesPalette", kMaxBones, sBones);
    };
    bindPass(0);
    // Stays open through the extra passes; EndRender closes it after the last one.
    if (moviePlaying)
        texture->mpMoviePlayer->BeginRender(&set);
    else if (ps)
        ps->SetupStages(&set, 0);

    // Needs the palette left in sBones above and must come before the first draw of the set.
    if (set.mNeedSWSkinning && mesh.mbDeformable && skinned)
        mesh.SkinPositions(sBones, kMaxBones, set);
    DrawSetGeometry(set);

    const int passes = vs->GetNumPasses(&set);
    // Pass 0 is already drawn, so a count of 3 draws passes 1 and 2 here. A toon set swaps smooth
    // normals into stream 2, while the ordinary ones remain available on stream 8.
    if (passes > 1) {
        if (mesh.mpSmoothNormals && set.mbToonRendering)
            RenderDevice::SetStreamSource(2, mesh.mpSmoothNormals);
        RenderDevice::SetStreamSource(8, mesh.mpNormals);
        for (int k = 1; k < passes; ++k) {
            bindPass(k);
            if (ps)
                ps->SetupStages(&set, k);
            DrawSetGeometry(set);
        }
    }
    if (moviePlaying)
        texture->mpMoviePlayer->EndRender();
}

// Runs after the sets have been through DrawSetPlain, whose flags it reads. Edges are found before
// the segments are built, and the lines are drawn before returning.
void RenderObject_Mesh::FinishPlainOutlines(D3DMesh& mesh, const PlainDrawState& state)
{
    if (state.mbComputeOutline)
        mesh.FindSilhouetteEdges();
    if (state.mbRenderOutline) {
        mesh.BuildOutlineSegments();
        mesh.SubmitOutlineSegments();
        DrawLineRibbons();
    }
}
