// The object-bound interfaces: matrices and skinning.
#include <cmath>

#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInterfaces.h"
#include "render/objects/Camera.h"
#include "render/objects/D3DMesh.h"
#include "scene/Agent.h"
#include "scene/Node.h"

using namespace os::d3dx;
namespace ep = effect_parameters;

namespace {

constexpr int kWorld = 23;
constexpr int kInvWorld = 24;
constexpr int kView = 25;
constexpr int kInvView = 26;
constexpr int kProjection = 27;
constexpr int kWorldView = 28;
constexpr int kWorldViewProjection = 29;
constexpr int kEnvMapX = 31;
constexpr int kEnvMapY = 32;
constexpr int kSkinningMatricesId = 61;

D3DXMATRIX Identity()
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
    D3DXMatrixTransformation(&m, nullptr, nullptr, &s, nullptr, &r, &t);
    return m;
}

// Scaled to unit length when the length is at least 1e-20; kept otherwise.
Vector3 NormalizedIfLong(const Vector3& v)
{
    const float length = std::sqrt(v.LengthSquared());
    return length >= 1e-20f ? v / length : v;
}

D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &a, &b);
    return m;
}

// A matrix without an inverse is sent as the identity.
D3DXMATRIX Inverse(const D3DXMATRIX& m)
{
    D3DXMATRIX out = Identity();
    if (!D3DXMatrixInverse(&out, nullptr, &m))
        out = Identity();
    return out;
}

} // namespace

// ---- Matrices ----------------------------------------------------------------------------------

K5EffectMatricesInterface::K5EffectMatricesInterface() : mWorld(Identity()) {}

uint32_t K5EffectMatricesInterface::WriteImage(SerialImage& image) const
{
    image.AddPointer(mpCamera);
    image.AddPointer(mpAgent);
    image.AddInt(mCamFacingType);
    image.AddVector3(mObjectScale);
    return image.GetSize();
}

void K5EffectMatricesInterface::GatherValues(const EffectParameterBlock& block, uint64_t usedMask)
{
    if (!block.mpAgent || !block.mpAgent->GetNode()) {
        mpCamera = nullptr;
        mpAgent = nullptr;
        mWorld = Identity();
        mSerial = kNoAgentSerial;
        return;
    }
    mpCamera = block.mpCamera;
    mpAgent = block.mpAgent;
    mCamFacingType = block.mCamFacingType;
    mObjectScale = block.mObjectScale;

    Node* node = mpAgent->GetNode();
    const Transform world = node->GetGlobalTransform();
    Agent* cameraAgent = mpCamera ? mpCamera->GetAgent().Get() : nullptr;
    Node* cameraNode = cameraAgent ? cameraAgent->GetNode() : nullptr;
    if (!block.mbCameraFacing) {
        mWorld = ScaleRotateTranslate(mObjectScale, world.mRot, world.mTrans);
        mCamFacingType = -1;
    } else if (mCamFacingType == 0 && cameraNode) {
        // Turned to face the camera: the camera's rotation and a half turn about up.
        const Quaternion rotation = cameraNode->GetGlobalTransform().mRot * Quaternion::HalfTurnUp();
        mWorld = ScaleRotateTranslate(mObjectScale, rotation, world.mTrans);
    } else if (mCamFacingType == 1 && cameraNode) {
        // Upright: turned about the vertical only.
        const Quaternion cameraRotation = cameraNode->GetGlobalTransform().mRot;
        const Vector3 up = cameraRotation * Vector3(0.0f, 1.0f, 0.0f);
        const Vector3 forward = cameraRotation * Vector3(0.0f, 0.0f, 1.0f);
        const Vector3 x = NormalizedIfLong(Cross(forward, up));
        const Vector3 z = NormalizedIfLong(Cross(x, Vector3(0.0f, 1.0f, 0.0f)));
        D3DXMATRIX facing = Identity();
        facing.m[0][0] = x.x, facing.m[0][1] = x.y, facing.m[0][2] = x.z;
        facing.m[2][0] = z.x, facing.m[2][1] = z.y, facing.m[2][2] = z.z;
        facing.m[3][0] = world.mTrans.x, facing.m[3][1] = world.mTrans.y, facing.m[3][2] = world.mTrans.z;
        D3DXMATRIX scale;
        D3DXMatrixScaling(&scale, mObjectScale.x, mObjectScale.y, mObjectScale.z);
        mWorld = Multiply(scale, facing);
    }
    // Any other facing type (or one without a camera) keeps the world matrix as it was.

    if (usedMask & ep::kEnvironmentAxes) {
        const Quaternion inverse = world.mRot.Conjugate();
        mEnvMapX = inverse * Vector3(1.0f, 0.0f, 0.0f);
        mEnvMapY = inverse * Vector3(0.0f, 1.0f, 0.0f);
    }

    SerialImage image;
    WriteImage(image);
    mSerial = image.ComputeSerial(mSerialMemo);
}

void K5EffectMatricesInterface::SetValues(K5Effect* effect, uint64_t usedMask)
{
    D3DXMATRIX view = Identity();
    D3DXMATRIX projection;
    if (mpCamera) {
        view = mpCamera->GetViewMatrix();
        projection = mpCamera->GetProjectionMatrix();
    } else {
        D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, 1.0f, 0.0f, 1.0f, 0.01f, 100.0f);
    }
    const auto used = [usedMask](int id) { return (usedMask & ep::Id(id)) != 0; };
    if (used(kWorldView))
        effect->SetMatrix(kWorldView, Multiply(mWorld, view));
    if (used(kWorldViewProjection))
        effect->SetMatrix(kWorldViewProjection, Multiply(Multiply(mWorld, view), projection));
    if (used(kWorld))
        effect->SetMatrix(kWorld, mWorld);
    if (used(kInvWorld))
        effect->SetMatrix(kInvWorld, Inverse(mWorld));
    if (used(kView))
        effect->SetMatrix(kView, view);
    if (used(kInvView))
        effect->SetMatrix(kInvView, Inverse(view));
    if (used(kProjection))
        effect->SetMatrix(kProjection, projection);
    if (usedMask & ep::kEnvironmentAxes) {
        effect->SetVector3(kEnvMapX, mEnvMapX, 0.0f);
        effect->SetVector3(kEnvMapY, mEnvMapY, 0.0f);
    }
}

// ---- Skinning ----------------------------------------------------------------------------------

uint32_t K5EffectSkinningInterface::WriteImage(SerialImage& image) const
{
    image.AddPointer(mKey.mpSkeleton);
    image.AddPointer(mKey.mhMesh.GetHandleObjectInfo());
    image.AddInt(mKey.mBonePaletteIndex);
    image.AddVector3(mKey.mShaderScale);
    return image.GetSize();
}

void K5EffectSkinningInterface::GatherValues(const EffectParameterBlock& block, uint64_t)
{
    if (block.mpSkeleton && !block.mhMesh.IsEmpty() && block.mhMesh.GetHandleObjectPointer()) {
        mKey.mpSkeleton = block.mpSkeleton;
        mKey.mhMesh = block.mhMesh;
        mKey.mBonePaletteIndex = block.mBonePaletteIndex;
    } else {
        mKey.mpSkeleton = nullptr;
        mKey.mhMesh.Clear();
        mKey.mBonePaletteIndex = 0;
    }
    mKey.mShaderScale = block.mShaderScale;
    SerialImage image;
    WriteImage(image);
    mSerial = image.ComputeSerial(mSerialMemo);
}

void K5EffectSkinningInterface::SetValues(K5Effect* effect, uint64_t)
{
    SkinningMatrixEntry* entry = SkinningMatrixCache::Get(mKey);
    if (entry && entry->mCount >= 1)
        effect->SetMatrixArray(kSkinningMatricesId, entry->mCount, entry->mpMatrices);
}
