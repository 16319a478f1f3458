#pragma once
// The seven kinds of effect parameter interface. Each gathers from a draw's parameter block only
// what the used mask asks for, takes its serial from a byte image of the fields listed with it,
// and sets the effect's parameters from what it gathered.
//
// Byte images (pointers 8 bytes, floats and ints 4): matrices 32 (camera, agent, facing type,
// object scale), skinning 32 (the key), material 32, textures 76 (seven textures, five transform
// values), lights 32 (agent, light group, ambient colour), after effect 12 (camera, glow), debug
// 8 (two scales).
#include <cstdint>

#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/effects/EffectParameterBlock.h"
#include "render/effects/K5EffectParameterInterface.h"
#include "render/effects/SerialImage.h"
#include "render/effects/SkinningMatrixCache.h"
#include "scene/WeakRef.h"

class Agent;
class Camera;
class K5Texture;
class LightGroup;
class LightInstance;

// World, view and projection matrices and the environment axes (ids 23-29, 31, 32).
class K5EffectMatricesInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kNoAgentSerial = 0xFFFFFFFFu;
    static constexpr uint32_t kImageSize = 32;

    K5EffectMatricesInterface();
    void GatherValues(const EffectParameterBlock& block, uint64_t usedMask) override;
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;

    Camera* mpCamera = nullptr;
    Agent* mpAgent = nullptr;
    // -1 when the object does not face the camera.
    int32_t mCamFacingType = -1;
    Vector3 mObjectScale;
    os::d3dx::D3DXMATRIX mWorld;
    Vector3 mEnvMapX;
    Vector3 mEnvMapY;
};

// The skinning matrices of the draw's skeleton instance, mesh palette and shader scale (id 61).
class K5EffectSkinningInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 32;

    void GatherValues(const EffectParameterBlock& block, uint64_t usedMask) override;
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;

    SkinningKey mKey;
};

// Specular exponent, intensity and colour, reflectivity and bump depth (ids 50-54).
class K5EffectMaterialInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 32;

    void GatherValues(const EffectParameterBlock& block, uint64_t usedMask) override;
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;

    float mSpecularExponent = 0.0f;
    float mSpecularIntensity = 0.0f;
    Color mSpecularColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mReflectivity = 0.0f;
    float mBumpDepth = 0.0f;
};

// The textures of the draw and the texture transform (ids 30, 33-39).
class K5EffectTexturesInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 76;

    void GatherValues(const EffectParameterBlock& block, uint64_t usedMask) override;
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;
    // Scaling (u scale, v scale, 1), then the rotation about z, then the translation.
    os::d3dx::D3DXMATRIX GetTextureMatrix() const;

    K5Texture* mpDiffuse = nullptr;
    K5Texture* mpNormal = nullptr;
    K5Texture* mpSpecular = nullptr;
    K5Texture* mpReflection = nullptr;
    K5Texture* mpLightMap = nullptr;
    K5Texture* mpAmbient = nullptr;
    K5Texture* mpLookup = nullptr;
    float mXlateU = 0.0f;
    float mXlateV = 0.0f;
    float mScaleU = 0.0f;
    float mScaleV = 0.0f;
    // Degrees.
    float mRotate = 0.0f;
};

// Up to three point lights, one directional light and the ambient colour, in the object's frame
// (ids 0-22). The chosen lights are kept as their agents' weak references: a light whose agent
// has gone by the time the values are set is sent as absent.
class K5EffectLightsInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 32;

    struct SelectedLight {
        LightInstance* mpLight = nullptr;
        WeakRef mAgent;
        void Set(LightInstance* light);
        // The light while its agent lives and still carries it; null otherwise.
        LightInstance* Resolve() const;
    };

    void GatherValues(const EffectParameterBlock& block, uint64_t usedMask) override;
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;

    // How often a gather chose the lights anew (for tests and benchmarks).
    static uint64_t GetSelectionCount();

    Agent* mpAgent = nullptr;
    LightGroup* mpLightGroup = nullptr;
    Color mAmbientColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    SelectedLight mPointLights[3];
    SelectedLight mDirectionalLight;
    // The object centre of the last selection; none after the group changed or the lights were
    // cleared.
    Vector3 mSelectionCentre;
    bool mbHasSelectionCentre = false;
    // The group's membership count at the last selection: a light that joined or left since
    // makes the next gather choose again.
    uint32_t mMembershipSerial = 0;
};

// Depth-of-field distances of the camera and the glow intensity (ids 55-59).
class K5EffectAfterEffectInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 12;

    void GatherValues(const EffectParameterBlock& block, uint64_t usedMask) override;
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;

    Camera* mpCamera = nullptr;
    float mGlowIntensity = 0.0f;
};

// The light scales of the render debug mode (ids 62, 63).
class K5EffectDebugInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 8;

    void GatherValues(const EffectParameterBlock& block, uint64_t usedMask) override;
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;

    float mSpecularScale = 0.0f;
    float mDiffuseScale = 0.0f;
};
