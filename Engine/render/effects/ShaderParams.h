#pragma once
// ShaderParams: the material queries through which shaders, effects and parameter interfaces
// read what they draw. The 33 queries follow one another in this order, then the toon shade
// count the cartoon pixel stages choose their ramp by; the answers here are the base ones, which
// a mesh's triangle sets and the screen billboard override. Textures come as pointers (null
// without one), matrices as pointers (null here).
#include "core/math/Color.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "platform/d3dx/D3DXMath.h"

class K5Texture;

class ShaderParams {
public:
    virtual ~ShaderParams() = default;
    virtual float GetBumpHeight() const { return 0.0f; }
    virtual K5Texture* GetBumpMap() const { return nullptr; }
    virtual K5Texture* GetLightMap() const { return nullptr; }
    virtual float GetEccentricity() const { return 0.0f; }
    virtual Color GetSpecularColor() const { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
    virtual Color GetAmbientColor() const { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
    virtual bool IsSelfIlluminated() const { return false; }
    virtual int GetAlphaMode() const { return 0; }
    virtual K5Texture* GetEnvMap() const { return nullptr; }
    virtual K5Texture* GetSpecularColorMap() const { return nullptr; }
    virtual K5Texture* GetAmbientMap() const { return nullptr; }
    virtual K5Texture* GetDiffuseMap() const { return nullptr; }
    virtual float GetReflectivity() const { return 0.0f; }
    virtual Vector3 GetBillboardScale() const { return Vector3(1.0f, 1.0f, 1.0f); }
    virtual Vector3 GetBillboardOffset() const { return Vector3(); }
    virtual Color GetBillboardColor() const { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
    virtual const os::d3dx::D3DXMATRIX* GetProjectionMatrix() const { return nullptr; }
    virtual const os::d3dx::D3DXMATRIX* GetViewMatrix() const { return nullptr; }
    virtual const os::d3dx::D3DXMATRIX* GetWorldMatrix() const { return nullptr; }
    virtual Vector3 GetBoundingBoxCenter() const { return Vector3(); }
    virtual const String& GetLightingGroup() const;
    virtual K5Texture* GetToonLightQuantizedMap() const { return nullptr; }
    virtual Color GetToonOutlineColor() const { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
    virtual Color GetToonMaterialColor() const { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
    virtual float GetToonOutlineSize() const { return 1.0f; }
    virtual Vector2 GetToonOffset() const { return Vector2(); }
    virtual float GetToonMaxZConstOutlineSize() const { return 0.0f; }
    virtual float GetToonMinZConstOutlineSize() const { return 0.0f; }
    virtual bool NeedSWSkinning() const { return false; }
    virtual bool NeedComputeOutline() const { return false; }
    virtual bool NeedRenderOutline() const { return false; }
    virtual float GetGlowIntensity() const { return 0.0f; }
    virtual bool IsBumpAsNormalMap() const { return false; }
    // 0-5: ramps of 7 down to 2 shades, 6: the quantized light texture; 3 (4 shades) here.
    virtual int GetToonNumShades() const { return 3; }
};
