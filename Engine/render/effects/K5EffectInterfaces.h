#pragma once
// The seven kinds of effect parameter interface. Each holds the values of one draw that the used
// mask asks for, takes its serial from a byte image of the fields listed with it, and sets the
// effect's parameters from what it holds. The object's part of a draw (its world matrix and its
// camera's, its skeleton's matrices, the lights chosen for it, its camera's depth of field) is
// gathered by the render objects, which know agents, cameras, lights and skeletons; the material,
// the textures and the debug scales are gathered here from the material queries. Agents, cameras,
// lights and skeletons are held only as identities: compared and written into the serial, never
// followed.
//
// Byte images (pointers 8 bytes, floats and ints 4): matrices 32 (camera, agent, facing type,
// object scale), skinning 32 (the key), material 32, textures 76 (seven textures, five transform
// values), lights 240 (agent, light group, ambient colour, and 52 for each of the four chosen
// lights: which light, position or direction, colour, intensity, distances, light-map flag), after
// effect 12 (camera, glow), debug 8 (two scales).
#include <cstdint>
#include <vector>

#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/effects/K5EffectParameterInterface.h"
#include "render/effects/SerialImage.h"
#include "resources/cache/HandleBase.h"

class K5Texture;
class ShaderParams;

// World, view and projection matrices and the environment axes (ids 23-29, 31, 32).
class K5EffectMatricesInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kNoAgentSerial = 0xFFFFFFFFu;
    static constexpr uint32_t kImageSize = 32;

    K5EffectMatricesInterface();
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;
    // The serial of the values held; kNoAgentSerial for a draw without an agent.
    void UpdateSerial();
    void SetNoAgentSerial() { mSerial = kNoAgentSerial; }

    // The camera and the agent of the draw (identities).
    const void* mpCamera = nullptr;
    const void* mpAgent = nullptr;
    // -1 when the object does not face the camera.
    int32_t mCamFacingType = -1;
    Vector3 mObjectScale;
    os::d3dx::D3DXMATRIX mWorld;
    // The camera's view and projection when the draw was gathered; unused without a camera.
    os::d3dx::D3DXMATRIX mView;
    os::d3dx::D3DXMATRIX mProjection;
    Vector3 mEnvMapX;
    Vector3 mEnvMapY;

private:
    SerialImage::MemoOf<kImageSize> mSerialMemo;
};

// The skinning matrices of the draw's skeleton instance, mesh palette and shader scale (id 61).
class K5EffectSkinningInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 32;

    // What the matrices were computed from. Without a skeleton instance the mesh is empty and
    // the palette 0.
    struct Key {
        // The skeleton instance (an identity).
        const void* mpSkeleton = nullptr;
        HandleBase mhMesh;
        int32_t mBonePaletteIndex = 0;
        Vector3 mShaderScale;
    };

    K5EffectSkinningInterface() : K5EffectParameterInterface(kSkinning) {}
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;
    void UpdateSerial();

    Key mKey;
    // The matrices computed for the key in the frame of the draw.
    std::vector<os::d3dx::D3DXMATRIX> mMatrices;

private:
    SerialImage::MemoOf<kImageSize> mSerialMemo;
};

// Specular exponent, intensity and colour, reflectivity and bump depth (ids 50-54).
class K5EffectMaterialInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 32;

    K5EffectMaterialInterface() : K5EffectParameterInterface(kMaterial) {}
    // Takes from the set's material queries what the used mask asks for (everything else 0), and
    // its serial.
    void Gather(const ShaderParams* set, uint64_t usedMask);
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;

    float mSpecularExponent = 0.0f;
    float mSpecularIntensity = 0.0f;
    Color mSpecularColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mReflectivity = 0.0f;
    float mBumpDepth = 0.0f;

private:
    SerialImage::MemoOf<kImageSize> mSerialMemo;
};

// The textures of the draw and the texture transform (ids 30, 33-39).
class K5EffectTexturesInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 76;

    // The diffuse texture's transform as the draw offers it.
    struct TextureTransform {
        float mXlateU = 0.0f;
        float mXlateV = 0.0f;
        float mScaleU = 0.0f;
        float mScaleV = 0.0f;
        // Degrees.
        float mRotate = 0.0f;
    };

    K5EffectTexturesInterface() : K5EffectParameterInterface(kTextures) {}
    // Takes the draw's diffuse texture and transform and the set's maps that the used mask asks
    // for (everything else cleared), and its serial. Without a set only the diffuse texture.
    void Gather(const ShaderParams* set, K5Texture* diffuse, const TextureTransform& transform,
                uint64_t usedMask);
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

private:
    SerialImage::MemoOf<kImageSize> mSerialMemo;
};

// Up to three point lights, one directional light and the ambient colour, in the object's frame
// (ids 0-22). Each chosen light keeps the id of its owner in the first object slot table (core):
// a light whose owner has gone by the time the values are set is sent as absent.
class K5EffectLightsInterface : public K5EffectParameterInterface {
public:
    // The agent, the group and the ambient colour, then each chosen light (the three point
    // lights, the directional light): which it is, its position or direction, colour,
    // intensity, distances and light-map flag.
    static constexpr uint32_t kLightImageSize = 52;
    static constexpr uint32_t kImageSize = 32 + 4 * kLightImageSize;

    // One chosen light as the effect receives it.
    struct SelectedLight {
        // Which light it is (an identity); null for none.
        const void* mpLight = nullptr;
        // The light's owner in the first object slot table.
        uint32_t mOwnerId = 0;
        // A point light: its position relative to the object, in the object's frame. The
        // directional light: the direction towards it, in the object's frame.
        Vector3 mPosition;
        // Its colour times its dimmer.
        Color mColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        float mIntensity = 0.0f;
        // As sent: raised by 0.001 when within 0.001 of the minimum distance.
        float mMaxDistance = 0.0f;
        float mMinDistance = 0.0f;
        bool mbDynamicOnLightMap = false;

        // Whether a light was chosen and its owner still lives.
        bool IsPresent() const;
        void Clear() { *this = SelectedLight(); }
    };

    K5EffectLightsInterface() : K5EffectParameterInterface(kLights) {}
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;
    void UpdateSerial();

    // How often a gather chose the lights anew (for tests and benchmarks).
    static uint64_t GetSelectionCount();
    static void CountSelection();

    // The agent of the draw and the light group it was lit by (identities).
    const void* mpAgent = nullptr;
    const void* mpLightGroup = nullptr;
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

private:
    SerialImage::MemoOf<kImageSize> mSerialMemo;
};

// Depth-of-field distances of the camera and the glow intensity (ids 55-59).
class K5EffectAfterEffectInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 12;

    K5EffectAfterEffectInterface() : K5EffectParameterInterface(kAfterEffect) {}
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;
    void UpdateSerial();

    // The camera whose depth of field is sent (an identity); none unless the used mask asks for
    // depth of field.
    const void* mpCamera = nullptr;
    // The camera's far and near focus distances and fall-offs.
    float mDOFFar = 0.0f;
    float mDOFNear = 0.0f;
    float mDOFFarRamp = 0.0f;
    float mDOFNearRamp = 0.0f;
    float mGlowIntensity = 0.0f;

private:
    SerialImage::MemoOf<kImageSize> mSerialMemo;
};

// The light scales of the render debug mode (ids 62, 63).
class K5EffectDebugInterface : public K5EffectParameterInterface {
public:
    static constexpr uint32_t kImageSize = 8;

    K5EffectDebugInterface() : K5EffectParameterInterface(kDebug) {}
    // Takes the scales of the render debug mode, and its serial.
    void Gather();
    void SetValues(K5Effect* effect, uint64_t usedMask) override;
    uint32_t WriteImage(SerialImage& image) const;

    float mSpecularScale = 0.0f;
    float mDiffuseScale = 0.0f;

private:
    SerialImage::MemoOf<kImageSize> mSerialMemo;
};
