#pragma once
// The "Billboard" vertex shader: a screen-space quad made from the static unit quad. Each corner
// is placed at position.xy x size.xy + offset.xy, transformed by the projection in c0..c3, and
// coloured with the constant colour at full alpha; the texture coordinate passes through.
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/effects/ShaderParams.h"

// What the billboard shader asks of the quad it draws: its size, its offset, its colour and the
// projection it is drawn with (the four billboard queries).
class BillboardShaderParams : public ShaderParams {
public:
    BillboardShaderParams(const Vector3& size, const Vector3& offset, const Color& colour,
                          const os::d3dx::D3DXMATRIX* projection)
        : mSize(size), mOffset(offset), mColor(colour), mpProjection(projection)
    {
    }

    Vector3 GetBillboardScale() const override { return mSize; }
    Vector3 GetBillboardOffset() const override { return mOffset; }
    Color GetBillboardColor() const override { return mColor; }
    // The projection given (null when none was).
    const os::d3dx::D3DXMATRIX* GetProjectionMatrix() const override { return mpProjection; }

    Vector3 mSize;
    Vector3 mOffset;
    Color mColor;
    const os::d3dx::D3DXMATRIX* mpProjection;
};

