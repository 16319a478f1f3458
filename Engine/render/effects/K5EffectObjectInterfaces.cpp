// The object-bound interfaces, matrices and skinning: their images and what they send.
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInterfaces.h"

using namespace os::d3dx;
namespace ep = effect_parameters;

namespace {

// Id 30 is missing from this run because the texture matrix belongs to the textures interface.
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
    // D3DXMatrixInverse answers null for a singular matrix; resetting the result means nothing
    // depends on what the failed call left in it.
    if (!D3DXMatrixInverse(&out, nullptr, &m))
        out = Identity();
    return out;
}

} // namespace

// ---- Matrices ----------------------------------------------------------------------------------

K5EffectMatricesInterface::K5EffectMatricesInterface()
    : K5EffectParameterInterface(kMatrices), mWorld(Identity()), mView(Identity()), mProjection(Identity())
{
}

// The matrices are represented by what they come from: camera, agent, facing type and scale. Their
// own values are not written, so a change to mWorld or mView alone does not change the serial.
uint32_t K5EffectMatricesInterface::WriteImage(SerialImage& image) const
{
    image.AddPointer(mpCamera);
    image.AddPointer(mpAgent);
    image.AddInt(mCamFacingType);
    image.AddVector3(mObjectScale);
    return image.GetSize();
}

void K5EffectMatricesInterface::UpdateSerial()
{
    SerialImage image;
    WriteImage(image);
    TakeSerial(image, mSerialMemo);
}

void K5EffectMatricesInterface::SetValues(K5Effect* effect, uint64_t usedMask)
{
    // Without a camera the view stays the identity and the projection maps the unit square to the
    // whole target: (0, 0) lands at clip (-1, -1), (0.5, 0.5) at the centre. Depths from 0.01 to
    // 100 are kept.
    D3DXMATRIX view = Identity();
    D3DXMATRIX projection;
    if (mpCamera) {
        view = mView;
        projection = mProjection;
    } else {
        D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, 1.0f, 0.0f, 1.0f, 0.01f, 100.0f);
    }
    // Products and inverses are worked out only for ids the effect uses.
    const auto used = [usedMask](int id) { return (usedMask & ep::Id(id)) != 0; };
    if (used(kWorldView))
        effect->SetMatrix(kWorldView, Multiply(mWorld, view));
    // World, then view, then projection: D3DX uses row vectors, so the first transform stands on
    // the left.
    if (used(kWorldViewProjection))
        effect->SetMatrix(kWorldViewProjection, Multiply(Multiply(mWorld, view), projection));
    if (used(kWorld))
        effect->SetMatrix(kWorld, mWorld);
    if (used(kInvWorld))
        effect->SetMatrix(kInvWorld, Inverse(mWorld));
    if (used(kView))
        effect->SetMatrix(kView, view);
    // Uses the local view, so a draw without a camera gets the identity here too.
    if (used(kInvView))
        effect->SetMatrix(kInvView, Inverse(view));
    if (used(kProjection))
        effect->SetMatrix(kProjection, projection);
    // Either axis in the mask sends both. Their last component is 0, as for directions, which a
    // translation does not move.
    if (usedMask & ep::kEnvironmentAxes) {
        effect->SetVector3(kEnvMapX, mEnvMapX, 0.0f);
        effect->SetVector3(kEnvMapY, mEnvMapY, 0.0f);
    }
}

// ---- Skinning ----------------------------------------------------------------------------------

uint32_t K5EffectSkinningInterface::WriteImage(SerialImage& image) const
{
    // The key stands for the bone matrices, which are not written themselves: skeleton, mesh,
    // palette index and scale decide whether two draws share a serial.
    image.AddPointer(mKey.mpSkeleton);
    image.AddPointer(mKey.mhMesh.GetHandleObjectInfo());
    image.AddInt(mKey.mBonePaletteIndex);
    image.AddVector3(mKey.mShaderScale);
    return image.GetSize();
}

void K5EffectSkinningInterface::UpdateSerial()
{
    SerialImage image;
    WriteImage(image);
    TakeSerial(image, mSerialMemo);
}

// The mask is ignored and the whole palette is sent. An empty palette sends nothing, so the effect
// keeps the matrices it had.
void K5EffectSkinningInterface::SetValues(K5Effect* effect, uint64_t)
{
    if (!mMatrices.empty())
        effect->SetMatrixArray(kSkinningMatricesId, (int)mMatrices.size(), mMatrices.data());
}
