#pragma once
// A mesh resource (type tag "d3dmesh"): the geometry of one model in device buffers, split into
// material batches (triangle sets), with the bone palettes and skinning records of deformable
// meshes, the texture name lists the mesh render object keys on, and the run-time state of the
// geometry operations (silhouette edges, outline lines, skinned positions).
//
// Stored form (.d3dmesh): the 14 described members; the index buffer when mFlags bit 0 is set;
// the vertex buffers of slots 1, 2, 4, 5, 6, 7, 8, 9, 10 when their bits are set, then slot 11
// only with mbVertexAlphaSupport and slot 3 only with mbMeshHasSmoothNormalsSupport. Mesh files
// are game data: an inconsistent file fails whole with one "Render" line naming the mesh, the
// slot or set and the reason, and nothing of it is kept.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/TypeName.h"
#include "core/container/DCArray.h"
#include "core/container/Map.h"
#include "core/container/Set.h"
#include "core/container/SArray.h"
#include "core/math/BoundingBox.h"
#include "core/math/Color.h"
#include "core/math/Sphere.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "meta/Flags.h"
#include "meta/MetaOperations.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/device/RenderLines.h"
#include "render/effects/ShaderParams.h"
#include "resources/cache/Handle.h"

class D3DShader;
class K5EffectInstance;
class K5IndexBuffer;
class K5PixelShader;
class K5Texture;
class K5VertexBuffer;
class MetaClassDescription;
class MetaStream;
class Skeleton;

// An edge of a toon mesh with the two faces that share it (silhouette search).
struct Edge {
    int32_t vert1ID = -1;
    int32_t vert2ID = -1;
    Vector3 faceNorm1;
    Vector3 faceNorm2;
    int32_t connectFace1ID1 = -1;
    int32_t connectFace1ID2 = -1;
    int32_t connectFace1ID3 = -1;
    int32_t connectFace2ID1 = -1;
    int32_t connectFace2ID2 = -1;
    int32_t connectFace2ID3 = -1;
    Color edgeColor = Color(1.0f, 1.0f, 0.0f, 1.0f);
    float edgeThikness = 1.0f;
};

class D3DMesh {
public:
    // Buffer slots, one per bit of mFlags.
    enum Slot : int {
        kSlotIndices = 0,
        kSlotPositions = 1,
        kSlotNormals = 2,
        kSlotSmoothNormals = 3,
        kSlotBlendWeights = 4,
        kSlotBlendIndices = 5,
        kSlotTexCoords0 = 6,
        kSlotTexCoords1 = 7,
        kSlotTexCoords2 = 8,
        kSlotTexCoords3 = 9,
        kSlotTangents = 10,
        kSlotVertexAlpha = 11,
        kSlotCount = 12,
    };
    // Bone matrices the old road's palette holds; a bone byte selects matrix byte / 4.
    static constexpr int kMaxPaletteMatrices = 18;

    struct PaletteEntry {
        Symbol mBoneName;
        int32_t mSkeletonIndex = -1;  // never stored: resolved against a skeleton
        static void InitMetaClassDescription(MetaClassDescription& d);
    };

    struct SkinningEntry {
        uint32_t mBoneCount = 0;
        uint32_t mNumVerts = 0;
        SArray<unsigned short, 4> mBoneIndex;
        static void InitMetaClassDescription(MetaClassDescription& d);
    };

    // One material batch: a range of the shared index buffer drawn with one set of textures and
    // shaders. Stored as its 48 members, the legacy vertex shader name and, with
    // mbHasPixelShader_RemoveMe, the legacy pixel shader name.
    class TriangleSet : public ShaderParams {
    public:
        // Blend modes (RenderDevice) and toon shade counts, stored as int32.
        enum { kNumToonShades7 = 0, kNumToonShades6, kNumToonShades5, kNumToonShades4, kNumToonShades3,
               kNumToonShades2, kNumToonShadesUseTexture };

        TriangleSet() = default;
        TriangleSet(const TriangleSet&) = default;
        TriangleSet& operator=(const TriangleSet&) = default;
        ~TriangleSet() override = default;
        // On the engine heap, as the type's New and Delete make and free them.
        static void* operator new(size_t size);
        static void* operator new(size_t, void* at) noexcept { return at; }
        static void operator delete(void* p) noexcept;
        static void operator delete(void*, void*) noexcept {}

        // The index positions of the set's triangle list, mStartIndex to
        // mStartIndex + 3 * mNumPrimitives, in 64 bits.
        int64_t EndIndex() const { return (int64_t)mStartIndex + 3 * (int64_t)mNumPrimitives; }
        // Whether the set draws anything: triangles or strips.
        bool Draws() const { return mNumPrimitives > 0 || mTriStrips.mSize > 1; }

        float GetBumpHeight() const override { return mfBumpHeight; }
        K5Texture* GetBumpMap() const override;
        K5Texture* GetLightMap() const override;
        float GetEccentricity() const override { return mfEccentricity; }
        Color GetSpecularColor() const override { return mSpecularColor; }
        Color GetAmbientColor() const override { return mAmbientColor; }
        bool IsSelfIlluminated() const override { return mbSelfIlluminated; }
        int GetAlphaMode() const override { return mAlphaMode; }
        K5Texture* GetEnvMap() const override;
        K5Texture* GetSpecularColorMap() const override;
        K5Texture* GetAmbientMap() const override;
        K5Texture* GetDiffuseMap() const override;
        float GetReflectivity() const override { return mfReflectivity; }
        const os::d3dx::D3DXMATRIX* GetProjectionMatrix() const override;
        const os::d3dx::D3DXMATRIX* GetViewMatrix() const override;
        const os::d3dx::D3DXMATRIX* GetWorldMatrix() const override;
        Vector3 GetBoundingBoxCenter() const override { return mBoundingBox.GetCenter(); }
        const String& GetLightingGroup() const override { return mLightingGroup; }
        K5Texture* GetToonLightQuantizedMap() const override;
        Color GetToonOutlineColor() const override { return mToonOutlineColor; }
        Color GetToonMaterialColor() const override { return mToonMaterialColor; }
        float GetToonOutlineSize() const override { return mToonOutlineSize * 0.5f; }
        Vector2 GetToonOffset() const override { return mToonOffset; }
        float GetToonMaxZConstOutlineSize() const override { return mToonMaxZConstOutlineSize; }
        float GetToonMinZConstOutlineSize() const override { return mToonMinZConstOutlineSize; }
        bool NeedSWSkinning() const override { return mNeedSWSkinning; }
        bool NeedComputeOutline() const override { return mNeedComputeOutline; }
        bool NeedRenderOutline() const override { return mNeedRenderOutline; }
        float GetGlowIntensity() const override { return mGlowIntensity; }
        bool IsBumpAsNormalMap() const override { return mbBumpAsNormalMap; }
        int GetToonNumShades() const override { return mToonNumShades; }

        // Store the shader name and the shader registered under it (null when none is); true when
        // one is. A miss names the shader, or gives the hash when only the Symbol is known.
        bool SetVertexShader(const char* name);
        bool SetPixelShader(const char* name);
        bool SetVertexShader(const Symbol& name);
        bool SetPixelShader(const Symbol& name);

        // ---- Effect road ----
        // Glow (kind 2) and depth pre-pass (kind 6) draw with their scene effects, the deformable
        // one for a skinned mesh; every other kind with the set's variant. Null when the effect
        // is not registered.
        K5EffectInstance* GetEffectForPass(int kind, bool deformable) const;
        // As GetEffectForPass for kinds 2 and 6; otherwise the variant's light variant for the
        // mask, resolved on first use, or the variant itself when it has none for that mask.
        K5EffectInstance* GetLightVariant(int kind, bool deformable, uint32_t lightMask) const;
        // Whether the set takes part in a pass of that kind; transparent sets (forced, or any
        // blend but kBlendNormal) draw in kind 1, opaque ones in 0, 3, 6 and the others, glowing
        // ones in 2, 4 and (opaque) 5.
        bool IsDrawnInPass(int kind, bool forceTransparent) const;
        // Finds or loads the variant of that name and feature bits (no light mask) and makes it
        // the set's; false, changing nothing, when there is none. mbUseEffect is kept.
        bool SetEffectVariant(const Symbol& name, uint32_t flags);

        static void InitMetaClassDescription(MetaClassDescription& d);
        static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                    MetaMemberDescription* pMember, void* pUserData);

        // ---- Described members, in stored order ----
        Symbol mVertexShaderName;
        Symbol mPixelShaderName;
        D3DShader* mpVertexShader = nullptr;
        int32_t mBonePaletteIndex = -1;
        int32_t mGeometryFormat = 0;
        int32_t mMinVertIndex = 0;
        int32_t mMaxVertIndex = 0;
        int32_t mStartIndex = 0;
        int32_t mNumPrimitives = 0;
        String mLightingGroup = String("default");
        BoundingBox mBoundingBox;
        Sphere mBoundingSphere;
        Handle<K5Texture> mhDiffuseMap;
        Handle<K5Texture> mhSpecularColorMap;
        Handle<K5Texture> mhDetailMap;
        Handle<K5Texture> mhLightMap;
        Handle<K5Texture> mhBumpMap;
        Handle<K5Texture> mhAmbientMap;
        Handle<K5Texture> mhToonLightQuantized;
        K5PixelShader* mpPixelShader = nullptr;
        bool mbHasPixelShader_RemoveMe = false;
        DCArray<unsigned short> mTriStrips;
        int32_t mNumTotalIndices = 0;
        bool mbDoubleSided = false;
        bool mbBumpEffectsSpecular = true;
        float mfBumpHeight = 1.0f;
        bool mbBumpAsNormalMap = false;
        Handle<K5Texture> mhEnvMap;
        float mfEccentricity = 0.0f;
        Color mSpecularColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        Color mAmbientColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        bool mbSelfIlluminated = false;
        Color mToonMaterialColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        Color mToonOutlineColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
        float mToonOutlineSize = 3.0f;
        Vector2 mToonOffset;
        bool mToonEnvLighting = false;
        bool mToonNoNormalDeform = false;
        bool mNeedSWSkinning = false;
        bool mNeedComputeOutline = false;
        bool mNeedRenderOutline = false;
        float mToonMaxZConstOutlineSize = 5.0f;
        float mToonMinZConstOutlineSize = 2.0f;
        float mGlowIntensity = 0.0f;
        int32_t mAlphaMode = 3;  // RenderDevice::kBlendAlphaTest
        float mfReflectivity = 0.0f;
        int32_t mToonNumShades = kNumToonShades4;
        bool mbToonRendering = false;

        // ---- Run-time fields, not stored ----
        int32_t mDiffuseTextureIndex = -1;
        bool mbUseEffect = false;
        K5EffectInstance* mpEffectInstance = nullptr;
        Symbol mEffectVariantName;
    };

    D3DMesh();
    // Copies every member and run-time list; the copy's buffer records share the device buffers,
    // one reference each, so either mesh may go first.
    D3DMesh(const D3DMesh& other);
    D3DMesh& operator=(const D3DMesh&) = delete;
    virtual ~D3DMesh();
    // On the engine heap, as the type's New and Delete make and free them.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* at) noexcept { return at; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // ---- Buffers ----
    K5VertexBuffer* GetVertexBuffer(int slot) const;
    K5VertexBuffer*& VertexSlot(int slot);
    // Releases every buffer record and the skinned positions.
    void ReleaseBuffers();
    // mNumVerts of the positions; 0 without positions.
    int32_t GetVertexCount() const;

    // ---- After a read or write ----
    void BuildTextureNameLists();
    // Chooses the set's road and what draws it: a variant of the mesh effect for its material on
    // the new rendering system (never for toon sets), else a vertex and pixel shader pair.
    void ChooseShaders(TriangleSet& set);
    // Chooses again for every set when the rendering system or the low-quality state differs
    // from the one the mesh's shaders were chosen for, with the line "Updating shaders: <name>".
    void UpdateShaders();
    // Every set of the mesh takes the vertex shader of that name (none when it is not registered).
    void SetVertexShaderForAll(const String& name);

    // ---- Geometry operations ----
    void ComputeBoundingVolumes();
    void CreateVertexAlphaBuffer();
    // 1 for a mesh without vertices (nothing to fade).
    float GetAverageVertexAlpha();
    void AdjustVertexAlpha(const Vector3& centre, float radius, float amount);
    // 1.0 without an alpha buffer or for a vertex outside it.
    float GetVertexAlpha(int32_t vertex);
    // Skins the positions of the set's vertices with the given matrices; a bone byte whose
    // matrix lies beyond the `matrixCount` given takes the identity.
    void SkinPositions(const os::d3dx::D3DXMATRIX* matrices, int matrixCount, const TriangleSet& set);
    void ResolvePaletteBoneIndices(const Handle<Skeleton>& skeleton);
    bool ComputeFaceNormal(int32_t i1, int32_t i2, int32_t i3, Vector3& out) const;
    void FindSilhouetteEdges();
    void BuildOutlineSegments();
    void SubmitOutlineSegments();
    // One three-index strip per triangle, into a new 16-bit index buffer holding the sets'
    // indices; false, changing nothing, when an index or strip offset exceeds 65535.
    bool GenerateTriStrips();
    int32_t GetMaxBoneIndex();
    bool AreTangentsUsable();
    bool IsTriangleBackFacing(const os::d3dx::D3DXMATRIX& m, int32_t i1, int32_t i2, int32_t i3);
    void CollectBumpHeights(Map<String, float>& heights) const;
    void CollectTextureNamesByAlphaMode(Set<String>& names) const;
    void CollectDependentNames(Set<String>& names) const;

    // The process-wide render-mesh id the last completed read took (0 before any read).
    uint32_t GetRenderMeshId() const { return mRenderMeshId; }

    // ---- Type description and stored form ----
    static void InitMetaClassDescription(MetaClassDescription& d);
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);

    // ---- Described members, in stored order ----
    String mName;
    int32_t mVersion = 0;
    bool mbDeformable = false;
    BoundingBox mBoundingBox;
    DCArray<TriangleSet> mTriangleSets;
    DCArray<DCArray<PaletteEntry>> mBonePalettes;
    DCArray<SkinningEntry> mSkinningData;
    bool mbLightmaps = false;
    bool mbLowQualityRender = false;
    bool mbVertexAlphaSupport = false;
    bool mbMeshHasVertexAlpha = false;
    int32_t mTriangleStripState = 1;
    bool mbMeshHasSmoothNormalsSupport = false;
    Flags mFlags;

    // ---- Buffer slots (owned) ----
    K5IndexBuffer* mpIndexBuffer = nullptr;
    K5VertexBuffer* mpPositions = nullptr;
    K5VertexBuffer* mpNormals = nullptr;
    K5VertexBuffer* mpSmoothNormals = nullptr;
    K5VertexBuffer* mpBlendWeights = nullptr;
    K5VertexBuffer* mpBlendIndices = nullptr;
    K5VertexBuffer* mpTexCoords0 = nullptr;
    K5VertexBuffer* mpTexCoords1 = nullptr;
    K5VertexBuffer* mpTexCoords2 = nullptr;
    K5VertexBuffer* mpTexCoords3 = nullptr;
    K5VertexBuffer* mpTangents = nullptr;
    K5VertexBuffer* mpVertexAlpha = nullptr;

    // ---- Run-time fields, not stored ----
    DCArray<String> mDiffuseTextureNames;
    DCArray<String> mDetailTextureNames;
    DCArray<String> mLightMapNames;
    DCArray<String> mBumpMapNames;
    DCArray<String> mEnvMapNames;
    DCArray<Edge> mEdges;
    DCArray<int32_t> mSilhouetteEdges;
    DCArray<RenderLine> mOutlineSegments;
    Vector3* mpSkinnedPositions = nullptr;
    bool mbBoneIndicesResolved = false;
    int32_t mMaxBoneIndex = -1;
    bool mbShadersForNewRenderingSystem = true;
    uint32_t mRenderMeshId = 0;
    // Faults of the file reported once per mesh: a set without its vertex shader, a bone
    // palette longer than the plain road's matrices.
    bool mbMissingShaderReported = false;
    bool mbLongPaletteReported = false;

private:
    bool ReadBody(MetaStream* stream, MetaClassDescription* pDesc, MetaMemberDescription* pMember);
    bool WriteBody(MetaStream* stream, MetaClassDescription* pDesc, MetaMemberDescription* pMember);
    void AfterSerialize(bool reading);
};

// The reference angles compressed directions decode against, one (theta, phi) per vertex: the
// averaged face normals of each vertex's triangles, and the tangents from positions and texture
// coordinates 0 made orthogonal to the normals. The mesh's indices must have been checked.
std::vector<Vector2> PredictNormalAngles(const D3DMesh& mesh);
std::vector<Vector2> PredictTangentAngles(const D3DMesh& mesh);

QV_META_TYPE_NAME(D3DMesh, "class D3DMesh");
QV_META_TYPE_NAME(D3DMesh::TriangleSet, "struct D3DMesh::TriangleSet");
QV_META_TYPE_NAME(D3DMesh::PaletteEntry, "struct D3DMesh::PaletteEntry");
QV_META_TYPE_NAME(D3DMesh::SkinningEntry, "struct D3DMesh::SkinningEntry");
