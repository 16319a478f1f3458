#pragma once
// ObjectShaderParams: the object queries through which the vertex-shader objects of the plain road
// read the object a draw shows, as ShaderParams are the material queries: its place, the lights
// its scene's light group chooses for it, its scene's ambient colour, the pixel scale of its
// scene's camera and the per-vertex alpha of its mesh object. The render objects answer them for
// an agent; a draw of no object (text, the screen billboard) passes none.
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"

class K5VertexBuffer;
class ShaderParams;

// One chosen light as the programs take it; a record without a light is no light.
struct ShaderLight {
    // The light type the constants tell apart (LightType's value).
    static constexpr int kDirectional = 0;

    // Which light it is, only ever compared: the bump light may be one of the point lights.
    const void* mpLight = nullptr;
    // A LightType value.
    int mLightType = 0;
    Vector3 mWorldPosition;
    // Its node's world rotation applied to (0, 0, 1).
    Vector3 mDirection;
    // Where the constants place it: a point or ambient light at its node, a directional light
    // 1000 units behind it along its direction, any other kind at the origin.
    Vector3 mShaderPosition;
    Color mColor;
    float mIntensity = 0.0f;
    float mDimmer = 0.0f;
    float mMaxDistance = 0.0f;

    bool IsSet() const { return mpLight != nullptr; }
    bool IsSameLight(const ShaderLight& other) const { return mpLight == other.mpLight; }
};

// The lights a group chooses at a point for the per-object lighting constants: two point
// lights, the directional light and the bump light.
struct ShaderLights {
    ShaderLight mPoints[2];
    ShaderLight mDirectional;
    ShaderLight mBump;
};

class ObjectShaderParams {
public:
    virtual ~ObjectShaderParams() = default;
    // The world rotation and position of the object's node; false, leaving both as they were,
    // without a node.
    virtual bool GetPlace(Quaternion& rotation, Vector3& position) const = 0;
    // The ambient colour of the object's scene; false, leaving it as it was, without a scene.
    virtual bool GetSceneAmbientColor(Color& color) const = 0;
    // Whether the object's scene has a light group of the name (none is made). When it has one
    // and `at` is given, the lights the group chooses at that world point are written to
    // `lights`.
    virtual bool SelectLights(const String& group, const Vector3* at, ShaderLights& lights) const = 0;
    // The pixel scale of the object's scene's camera at a world position, held by the depth limits
    // when `clamped`; false, leaving it as it was, without a camera.
    virtual bool GetPixelScale(const Vector3& position, bool clamped, float maxZ, float minZ, float& scale) const = 0;
    // The current per-vertex alpha buffer of the mesh object the object's node carries, made on
    // first use; null when the node carries none.
    virtual K5VertexBuffer* GetAlphaBuffer() const = 0;
};

// What the per-object lighting constants start from: the object's place, its scene's ambient
// colour and the lights its group chooses at the material's bounding-box centre (none chosen for
// a self-illuminated material, which takes no light).
struct ObjectLighting {
    Quaternion mRotation;
    Vector3 mOrigin;
    Color mSceneAmbient;
    ShaderLights mLights;
    bool mSelfIlluminated = false;
};

// False when the draw has no object or material, or the object has no place, scene or group.
bool GatherObjectLighting(const ObjectShaderParams* object, const ShaderParams* params, ObjectLighting& out);
