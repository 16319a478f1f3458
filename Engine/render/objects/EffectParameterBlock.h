#pragma once
// EffectParameterBlock: what one draw offers the effect parameter interfaces: the agent and its
// camera, the mesh with its skeleton instance and bone palette, the triangle set's material
// queries, the diffuse texture with its transform, and the object's scales and facing. Every
// field is null or zero at construction.
#include <cstdint>

#include "core/math/Vector3.h"
#include "resources/cache/Handle.h"

class Agent;
class Camera;
class D3DMesh;
class K5Texture;
class ShaderParams;
class SkeletonInstance;

struct EffectParameterBlock {
    Agent* mpAgent = nullptr;
    Camera* mpCamera = nullptr;
    Handle<D3DMesh> mhMesh;
    SkeletonInstance* mpSkeleton = nullptr;
    const ShaderParams* mpTriangleSet = nullptr;
    K5Texture* mpTexture = nullptr;
    Vector3 mShaderScale;
    Vector3 mObjectScale;
    float mXlateU = 0.0f;
    float mXlateV = 0.0f;
    float mScaleU = 0.0f;
    float mScaleV = 0.0f;
    // Degrees.
    float mRotate = 0.0f;
    bool mbCameraFacing = false;
    int32_t mBonePaletteIndex = 0;
    int32_t mCamFacingType = 0;
};
