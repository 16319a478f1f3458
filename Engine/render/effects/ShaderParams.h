#pragma once
// ShaderParams: what a shader asks of the object it draws. The four getters below follow one
// another in this order; an object that draws overrides them.
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "platform/d3dx/D3DXMath.h"

class ShaderParams {
public:
    virtual ~ShaderParams() = default;
    virtual Vector3 GetScale() const { return Vector3(1.0f, 1.0f, 1.0f); }
    virtual Vector3 GetPosition() const { return Vector3(); }
    virtual Color GetColor() const { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
    // The world matrix the render device keeps.
    virtual os::d3dx::D3DXMATRIX GetMatrix() const;
};
