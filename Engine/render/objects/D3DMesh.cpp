// The mesh record: construction, copies that share device buffers, the type descriptions of the
// mesh, its triangle sets, palette and skinning entries, the material queries of a set, the
// dependent-texture operations and the texture name lists.
#include "render/objects/D3DMesh.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <set>
#include <string>

#include "core/memory/EngineHeap.h"
#include "meta/ElementDescription.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/MetaShell.h"
#include "platform/d3d/D3DResources.h"
#include "propset/PropertySet.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5PixelShader.h"
#include "resources/cache/HandleDescriptions.h"
#include "resources/cache/HandleObjectInfo.h"
#include "script/ScriptTypeRegistration.h"

namespace {

// Scripts store the script object of a mesh cache entry into a Handle<D3DMesh> key.
ScriptHandleKeyRegistration<D3DMesh> sD3DMeshHandleKeys;

// Operation ids that the mesh's description answers by number; the table at the end of
// D3DMesh::InitMetaClassDescription ties each one to its handler. Ids 16 and 17 share a handler
// that does no work.
constexpr int32_t kOpAccepted16 = 16;
constexpr int32_t kOpAccepted17 = 17;
constexpr int32_t kOpCollectDependentNames = 37;
constexpr int32_t kOpStatistics = 39;

// Reports success without touching the object or the user data, so a caller running one of these
// operations on a mesh sees it as handled rather than failed.
MetaOpResult Accept(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// Maps a slot number to the member that holds that slot's buffer, so copying, releasing and lookup
// can loop instead of naming each buffer. The position in the table is the slot number: slot 1 is
// the positions, slot 11 the vertex alpha. Entry 0 is a null member pointer and must not be
// dereferenced, which is why the loops over this table start at 1. A new slot needs its entry here
// at the matching position.
K5VertexBuffer* D3DMesh::*const kVertexSlots[D3DMesh::kSlotCount] = {
    nullptr,
    &D3DMesh::mpPositions,
    &D3DMesh::mpNormals,
    &D3DMesh::mpSmoothNormals,
    &D3DMesh::mpBlendWeights,
    &D3DMesh::mpBlendIndices,
    &D3DMesh::mpTexCoords0,
    &D3DMesh::mpTexCoords1,
    &D3DMesh::mpTexCoords2,
    &D3DMesh::mpTexCoords3,
    &D3DMesh::mpTangents,
    &D3DMesh::mpVertexAlpha,
};

// Gives the set's map getters one rule for unset maps: an empty handle yields null and its object
// pointer is not asked for. The cast relies on the handle type, since the pointer itself comes
// back untyped.
K5Texture* TextureOf(const Handle<K5Texture>& handle)
{
    return handle.IsEmpty() ? nullptr : static_cast<K5Texture*>(handle.GetHandleObjectPointer());
}

// A buffer record sharing the other's device buffer: one more reference on it.
K5VertexBuffer* ShareVertexBuffer(const K5VertexBuffer* other)
{
    if (!other)
        return nullptr;
    // Each mesh gets a record of its own because ReleaseBuffers deletes the records it holds; only
    // the device buffer behind them is common. Vertex data written through one record is therefore
    // seen by the other mesh too.
    auto* copy = new K5VertexBuffer;
    copy->mNumVerts = other->mNumVerts;
    copy->mVertSize = other->mVertSize;
    copy->mType = other->mType;
    copy->mFlags = other->mFlags;
    copy->mpD3DBuffer = other->mpD3DBuffer;
    // Direct3D buffers are reference counted, so the second record needs its own count. Without
    // it, the first record to release the buffer could destroy it while the other still points to
    // it.
    if (copy->mpD3DBuffer)
        copy->mpD3DBuffer->AddRef();
    return copy;
}

// Lower-cased name of a handle's entry.
String LowerName(const HandleBase& handle)
{
    // Works on a copy, so the entry keeps its own spelling. Only the letters A to Z change,
    // independent of the locale; digits, punctuation and bytes above 127 stay as they are.
    String name = handle.GetObjectName();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; });
    return name;
}

// Adds delta to the lock count of the handle's cache entry: 1 to lock, -1 to unlock. A handle
// without an entry is skipped.
void ModifyLock(const HandleBase& handle, int delta)
{
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo())
        info->ModifyLockCount(delta);
}

// The maps whose cache entries the mesh locks while it is locked.
template <class Fn>
void ForEachLockedMap(const D3DMesh& mesh, Fn fn)
{
    // Visits five maps of each set, empty handles included, so fn must cope with those. The
    // specular colour, ambient and toon light maps are not visited and so are not locked with the
    // mesh. A texture used by two sets is visited twice; since locking and unlocking both walk
    // this way, its count goes up by two and comes back down by two.
    for (const D3DMesh::TriangleSet& set : mesh.mTriangleSets) {
        fn(set.mhDiffuseMap);
        fn(set.mhDetailMap);
        fn(set.mhLightMap);
        fn(set.mhBumpMap);
        fn(set.mhEnvMap);
    }
}

// Locks whatever maps the sets hold at this moment. Nothing records which entries were locked, so
// if a set's map is replaced before UnlockDependents runs, the old entry keeps its lock and the
// new one is unlocked without having been locked.
MetaOpResult LockDependents(void* pObj, MetaClassDescription*, MetaMemberDescription*, void*)
{
    if (pObj)
        ForEachLockedMap(*static_cast<D3DMesh*>(pObj), [](const HandleBase& h) { ModifyLock(h, 1); });
    return eMetaOp_Succeed;
}

MetaOpResult UnlockDependents(void* pObj, MetaClassDescription*, MetaMemberDescription*, void*)
{
    // A null object counts as success here, as in LockDependents, whereas the name and statistics
    // operations below report failure for it.
    if (pObj)
        ForEachLockedMap(*static_cast<D3DMesh*>(pObj), [](const HandleBase& h) { ModifyLock(h, -1); });
    return eMetaOp_Succeed;
}

// Adapter from the generic operation signature to the member function. The user data is untyped,
// so the caller must pass a Set<String>; names are added to it and those already there stay.
MetaOpResult CollectNamesOp(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    if (!pObj || !pUserData)
        return eMetaOp_Fail;
    static_cast<D3DMesh*>(pObj)->CollectDependentNames(*static_cast<Set<String>*>(pUserData));
    return eMetaOp_Succeed;
}

// Adds to a running total kept under a key. The local starts at 0, so a lookup that writes nothing
// leaves the sum starting from zero. For example, a stored 500 and an amount of 200 store 700.
void AddToIntKey(PropertySet& props, const char* key, int amount)
{
    int value = 0;
    props.GetKeyValue<int>(Symbol(key), value, false);
    props.SetKeyValue<int>(Symbol(key), value + amount);
}

// Adds this mesh to totals in the caller's PropertySet, so running it over many meshes with the
// same set sums them. Deformable and static meshes go to separate keys. A mesh without a position
// buffer is still counted as a mesh but adds no vertices.
MetaOpResult Statistics(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    if (!pObj || !pUserData)
        return eMetaOp_Fail;
    const auto& mesh = *static_cast<D3DMesh*>(pObj);
    auto& props = *static_cast<PropertySet*>(pUserData);
    AddToIntKey(props, mesh.mbDeformable ? "Number of Deformable Meshes" : "Number of Static Meshes", 1);
    if (mesh.mpPositions)
        AddToIntKey(props, mesh.mbDeformable ? "Mesh Deformable Verts" : "Mesh Verts", mesh.mpPositions->mNumVerts);
    return eMetaOp_Succeed;
}

// Filled by TriangleSet::InitMetaClassDescription. They live at file scope because the member
// descriptions keep pointers into them after that function returns.
MetaEnumDescription sBlendModeNames[10];
MetaEnumDescription sToonShadeNames[7];

// Chains the array into a list and hangs its head on the member. With 7 names, entries 0 to 5
// point to their successors and entry 6 ends the list. The count must be at least 1, because the
// last entry is written unconditionally.
void LinkNames(MetaEnumDescription* names, size_t count, MetaMemberDescription& member)
{
    for (size_t i = 0; i + 1 < count; ++i)
        names[i].mpNext = &names[i + 1];
    names[count - 1].mpNext = nullptr;
    member.mpValueDescriptions = &names[0];
}

} // namespace

// ---- Construction and copies ----

D3DMesh::D3DMesh() = default;

// Values are copied member by member, so a new member of the mesh must be added to this list by
// hand or the copy silently gets its default. The buffer pointers are left out on purpose and set
// in the body, as a plain pointer copy would have both meshes delete the same records.
D3DMesh::D3DMesh(const D3DMesh& other)
    : mName(other.mName), mVersion(other.mVersion), mbDeformable(other.mbDeformable),
      mBoundingBox(other.mBoundingBox), mTriangleSets(other.mTriangleSets), mBonePalettes(other.mBonePalettes),
      mSkinningData(other.mSkinningData), mbLightmaps(other.mbLightmaps),
      mbLowQualityRender(other.mbLowQualityRender), mbVertexAlphaSupport(other.mbVertexAlphaSupport),
      mbMeshHasVertexAlpha(other.mbMeshHasVertexAlpha), mTriangleStripState(other.mTriangleStripState),
      mbMeshHasSmoothNormalsSupport(other.mbMeshHasSmoothNormalsSupport), mFlags(other.mFlags),
      mDiffuseTextureNames(other.mDiffuseTextureNames), mDetailTextureNames(other.mDetailTextureNames),
      mLightMapNames(other.mLightMapNames), mBumpMapNames(other.mBumpMapNames), mEnvMapNames(other.mEnvMapNames),
      mEdges(other.mEdges), mSilhouetteEdges(other.mSilhouetteEdges), mOutlineSegments(other.mOutlineSegments),
      mbBoneIndicesResolved(other.mbBoneIndicesResolved), mMaxBoneIndex(other.mMaxBoneIndex),
      mbShadersForNewRenderingSystem(other.mbShadersForNewRenderingSystem), mRenderMeshId(other.mRenderMeshId)
{
    // The index buffer goes through its own copy constructor, while the vertex buffers below are
    // shared through new records.
    if (other.mpIndexBuffer)
        mpIndexBuffer = new K5IndexBuffer(*other.mpIndexBuffer);
    for (int slot = 1; slot < kSlotCount; ++slot)
        this->*kVertexSlots[slot] = ShareVertexBuffer(other.*kVertexSlots[slot]);
    // The skinned positions are per mesh scratch: the copy makes its own on first use.
}

D3DMesh::~D3DMesh() { ReleaseBuffers(); }

void* D3DMesh::operator new(size_t size)
{
    void* p = EngineHeap::Alloc(size);
    // An operator new that may throw must not return null, since the compiler constructs the
    // object without checking the result. A failed allocation therefore has to become an exception
    // here.
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Must stay paired with operator new above: memory taken from EngineHeap has to go back to it.
void D3DMesh::operator delete(void* p) noexcept { EngineHeap::Free(p); }

void* D3DMesh::TriangleSet::operator new(size_t size)
{
    void* p = EngineHeap::Alloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void D3DMesh::TriangleSet::operator delete(void* p) noexcept { EngineHeap::Free(p); }

// Slot 0 and numbers outside the table give null, the same answer as a valid slot that has no
// buffer, so a caller cannot tell the two apart.
K5VertexBuffer* D3DMesh::GetVertexBuffer(int slot) const
{
    return slot > 0 && slot < kSlotCount ? this->*kVertexSlots[slot] : nullptr;
}

// Returns the member itself so that a caller can install a buffer. Assigning through it does not
// delete the record already there; the caller has to do that first. An invalid slot, such as 0 or
// kSlotCount, falls back to slot 1, so a wrong number reads or replaces the positions.
K5VertexBuffer*& D3DMesh::VertexSlot(int slot) { return this->*kVertexSlots[slot > 0 && slot < kSlotCount ? slot : 1]; }

// Pointers are set to null after deletion, so calling this again, or destroying the mesh
// afterwards, deletes nothing twice. Slots that are already null need no test, as deleting null
// does nothing.
void D3DMesh::ReleaseBuffers()
{
    delete mpIndexBuffer;
    mpIndexBuffer = nullptr;
    for (int slot = 1; slot < kSlotCount; ++slot) {
        delete (this->*kVertexSlots[slot]);
        this->*kVertexSlots[slot] = nullptr;
    }
    delete[] mpSkinnedPositions;
    mpSkinnedPositions = nullptr;
}

// The position buffer alone decides the count; a mesh without one reports 0 even if other vertex
// buffers exist.
int32_t D3DMesh::GetVertexCount() const { return mpPositions ? mpPositions->mNumVerts : 0; }

// The name is recorded before the lookup and is kept even when no shader is found. In that case
// the set's shader pointer becomes null, replacing any earlier shader, and the result is false.
bool D3DMesh::TriangleSet::SetVertexShader(const char* name)
{
    mVertexShaderName = Symbol(name ? name : "");
    mpVertexShader = D3DShader::FindShader(name);
    return mpVertexShader != nullptr;
}

bool D3DMesh::TriangleSet::SetPixelShader(const char* name)
{
    mPixelShaderName = Symbol(name ? name : "");
    mpPixelShader = K5PixelShader::FindShader(name);
    return mpPixelShader != nullptr;
}

bool D3DMesh::TriangleSet::SetVertexShader(const Symbol& name)
{
    mVertexShaderName = name;
    mpVertexShader = D3DShader::FindShader(name);
    return mpVertexShader != nullptr;
}

bool D3DMesh::TriangleSet::SetPixelShader(const Symbol& name)
{
    mPixelShaderName = name;
    mpPixelShader = K5PixelShader::FindShader(name);
    return mpPixelShader != nullptr;
}

// The result of each lookup is dropped, so an unknown name leaves every set with a null vertex
// shader and the caller is not told.
void D3DMesh::SetVertexShaderForAll(const String& name)
{
    for (TriangleSet& set : mTriangleSets)
        set.SetVertexShader(name.c_str());
}

// ---- Texture names ----

void D3DMesh::BuildTextureNameLists()
{
    // Ordered sets remove duplicates and sort the names, so the lists depend only on which
    // textures are used and not on the order of the triangle sets.
    std::set<std::string> diffuse, detail, light, bump, env;
    auto add = [](std::set<std::string>& names, const Handle<K5Texture>& h) {
        if (!h.IsEmpty())
            names.insert(std::string(LowerName(h).c_str()));
    };
    for (const TriangleSet& set : mTriangleSets) {
        // The diffuse name is added even when the handle is empty, unlike the other four maps.
        // That way the index lookup at the end has an entry to find for each set.
        diffuse.insert(std::string(LowerName(set.mhDiffuseMap).c_str()));
        add(detail, set.mhDetailMap);
        add(light, set.mhLightMap);
        add(bump, set.mhBumpMap);
        add(env, set.mhEnvMap);
    }
    auto fill = [](DCArray<String>& list, const std::set<std::string>& names) {
        // Starts from an empty list, so rebuilding replaces the earlier names instead of appending
        // to them.
        list = DCArray<String>();
        for (const std::string& name : names)
            list.Add(String(name.c_str()));
    };
    fill(mDiffuseTextureNames, diffuse);
    fill(mDetailTextureNames, detail);
    fill(mLightMapNames, light);
    fill(mBumpMapNames, bump);
    fill(mEnvMapNames, env);
    // Needs the finished diffuse list, hence a second pass over the sets. The name is lowered the
    // same way as when it was inserted, or mixed-case names would not match. For example, diffuse
    // maps B, a and b give the list a, b and the indices 1, 0, 1.
    for (TriangleSet& set : mTriangleSets) {
        const String name = LowerName(set.mhDiffuseMap);
        set.mDiffuseTextureIndex = mDiffuseTextureNames.IndexOf(name);
    }
}

// Covers the five maps that are locked with the mesh plus the toon light map; the specular colour
// and ambient maps are not reported. Names are lowered, so spellings that differ only in case come
// out as one.
void D3DMesh::CollectDependentNames(Set<String>& names) const
{
    for (const TriangleSet& set : mTriangleSets) {
        for (const Handle<K5Texture>* h : {&set.mhDiffuseMap, &set.mhDetailMap, &set.mhLightMap, &set.mhBumpMap,
                                           &set.mhEnvMap, &set.mhToonLightQuantized})
            if (!h->IsEmpty())
                names.insert(LowerName(*h));
    }
}

// Keyed by the entry's name without lowering it. If several sets use the same bump map with
// different heights, the last set in order wins.
void D3DMesh::CollectBumpHeights(Map<String, float>& heights) const
{
    for (const TriangleSet& set : mTriangleSets)
        if (!set.mhBumpMap.IsEmpty())
            heights[set.mhBumpMap.GetObjectName()] = set.mfBumpHeight;
}

void D3DMesh::CollectTextureNamesByAlphaMode(Set<String>& names) const
{
    for (const TriangleSet& set : mTriangleSets) {
        const int mode = set.mAlphaMode;
        // By the blend names in TriangleSet::InitMetaClassDescription, these are the alpha, alpha
        // test, inverse alpha test, alpha add and alpha subtract modes. Modes 0 and 5 to 7
        // (normal, add, multiply, inverse multiply) leave the diffuse name out. The bump and light
        // map names are added whatever the mode.
        if ((mode >= 1 && mode <= 4) || mode == 8 || mode == 9)
            names.insert(set.mhDiffuseMap.GetObjectName());
        names.insert(set.mhBumpMap.GetObjectName());
        names.insert(set.mhLightMap.GetObjectName());
    }
}

// ---- Material queries of a set ----

K5Texture* D3DMesh::TriangleSet::GetBumpMap() const { return TextureOf(mhBumpMap); }
K5Texture* D3DMesh::TriangleSet::GetLightMap() const { return TextureOf(mhLightMap); }
K5Texture* D3DMesh::TriangleSet::GetEnvMap() const { return TextureOf(mhEnvMap); }
K5Texture* D3DMesh::TriangleSet::GetSpecularColorMap() const { return TextureOf(mhSpecularColorMap); }
K5Texture* D3DMesh::TriangleSet::GetAmbientMap() const { return TextureOf(mhAmbientMap); }
K5Texture* D3DMesh::TriangleSet::GetDiffuseMap() const { return TextureOf(mhDiffuseMap); }
K5Texture* D3DMesh::TriangleSet::GetToonLightQuantizedMap() const { return TextureOf(mhToonLightQuantized); }

// The matrix belongs to the render device and not to the set, so every set returns the same
// address. The view and world getters below work the same way.
const os::d3dx::D3DXMATRIX* D3DMesh::TriangleSet::GetProjectionMatrix() const
{
    return &RenderDevice::GetProjectionMatrix();
}
const os::d3dx::D3DXMATRIX* D3DMesh::TriangleSet::GetViewMatrix() const { return &RenderDevice::GetViewMatrix(); }
const os::d3dx::D3DXMATRIX* D3DMesh::TriangleSet::GetWorldMatrix() const { return &RenderDevice::GetWorldMatrix(); }

// ---- Type descriptions ----

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void D3DMesh::PaletteEntry::InitMetaClassDescription(MetaClassDescription& d)
{
    // The member records are static because the class description links to them and outlives this
    // call.
    static MetaMemberDescription sMembers[2];
    Meta::SetMember(sMembers[0], d, "mBoneName", offsetof(PaletteEntry, mBoneName), &GetMetaClassDescription<Symbol>);
    // The bone's name is stored but its index is not, so reading a stored palette does not bring
    // the index back.
    Meta::SetMember(sMembers[1], d, "mSkeletonIndex", offsetof(PaletteEntry, mSkeletonIndex),
                    &GetMetaClassDescription<int>, MemberFlag_NotSerialized);
    Meta::LinkMembers(d, sMembers, 2);
}

void D3DMesh::SkinningEntry::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaMemberDescription sMembers[3];
    Meta::SetMember(sMembers[0], d, "mBoneCount", offsetof(SkinningEntry, mBoneCount),
                    &GetMetaClassDescription<unsigned int>);
    Meta::SetMember(sMembers[1], d, "mNumVerts", offsetof(SkinningEntry, mNumVerts),
                    &GetMetaClassDescription<unsigned int>);
    Meta::SetMember(sMembers[2], d, "mBoneIndex", offsetof(SkinningEntry, mBoneIndex),
                    &GetMetaClassDescription<SArray<unsigned short, 4>>);
    Meta::LinkMembers(d, sMembers, 3);
}

void D3DMesh::TriangleSet::InitMetaClassDescription(MetaClassDescription& d)
{
    using T = TriangleSet;
    static MetaMemberDescription sMembers[48];
    static MetaOperationDescription sSerialize;
    int i = 0;
    // Each call fills the next record, so the order of the calls below fixes the index of each
    // member. The enum names further down are attached by index, and the total must match both the
    // array size and the count given to LinkMembers.
    auto member = [&](const char* name, size_t offset, MetaClassDescriptionGetter type, uint32_t flags = 0) {
        Meta::SetMember(sMembers[i++], d, name, offset, type, flags);
    };
    const MetaClassDescriptionGetter texture = &GetMetaClassDescription<Handle<K5Texture>>;
    const MetaClassDescriptionGetter pointer = &GetMetaClassDescription<Ptr<PtrBase>>;
    member("mVertexShaderName", offsetof(T, mVertexShaderName), &GetMetaClassDescription<Symbol>);
    member("mPixelShaderName", offsetof(T, mPixelShaderName), &GetMetaClassDescription<Symbol>);
    // A shader pointer has meaning only in the running process, so it is left out of stored data,
    // as is the pixel shader pointer below. The two shader names above are stored.
    member("mpVertexShader", offsetof(T, mpVertexShader), pointer, MemberFlag_NotSerialized);
    member("mBonePaletteIndex", offsetof(T, mBonePaletteIndex), &GetMetaClassDescription<int>);
    member("mGeometryFormat", offsetof(T, mGeometryFormat), &GetMetaClassDescription<int>);
    member("mMinVertIndex", offsetof(T, mMinVertIndex), &GetMetaClassDescription<int>);
    member("mMaxVertIndex", offsetof(T, mMaxVertIndex), &GetMetaClassDescription<int>);
    member("mStartIndex", offsetof(T, mStartIndex), &GetMetaClassDescription<int>);
    member("mNumPrimitives", offsetof(T, mNumPrimitives), &GetMetaClassDescription<int>);
    member("mLightingGroup", offsetof(T, mLightingGroup), &GetMetaClassDescription<String>);
    member("mBoundingBox", offsetof(T, mBoundingBox), &GetMetaClassDescription<BoundingBox>);
    member("mBoundingSphere", offsetof(T, mBoundingSphere), &GetMetaClassDescription<Sphere>);
    member("mhDiffuseMap", offsetof(T, mhDiffuseMap), texture);
    member("mhSpecularColorMap", offsetof(T, mhSpecularColorMap), texture);
    member("mhDetailMap", offsetof(T, mhDetailMap), texture);
    member("mhLightMap", offsetof(T, mhLightMap), texture);
    member("mhBumpMap", offsetof(T, mhBumpMap), texture);
    member("mhAmbientMap", offsetof(T, mhAmbientMap), texture);
    member("mhToonLightQuantized", offsetof(T, mhToonLightQuantized), texture);
    member("mpPixelShader", offsetof(T, mpPixelShader), pointer, MemberFlag_NotSerialized);
    member("mbHasPixelShader_RemoveMe", offsetof(T, mbHasPixelShader_RemoveMe), &GetMetaClassDescription<bool>);
    member("mTriStrips", offsetof(T, mTriStrips), &GetMetaClassDescription<DCArray<unsigned short>>);
    member("mNumTotalIndices", offsetof(T, mNumTotalIndices), &GetMetaClassDescription<int>);
    member("mbDoubleSided", offsetof(T, mbDoubleSided), &GetMetaClassDescription<bool>);
    member("mbBumpEffectsSpecular", offsetof(T, mbBumpEffectsSpecular), &GetMetaClassDescription<bool>);
    member("mfBumpHeight", offsetof(T, mfBumpHeight), &GetMetaClassDescription<float>);
    member("mbBumpAsNormalMap", offsetof(T, mbBumpAsNormalMap), &GetMetaClassDescription<bool>);
    member("mhEnvMap", offsetof(T, mhEnvMap), texture);
    member("mfEccentricity", offsetof(T, mfEccentricity), &GetMetaClassDescription<float>);
    member("mSpecularColor", offsetof(T, mSpecularColor), &GetMetaClassDescription<Color>);
    member("mAmbientColor", offsetof(T, mAmbientColor), &GetMetaClassDescription<Color>);
    member("mbSelfIlluminated", offsetof(T, mbSelfIlluminated), &GetMetaClassDescription<bool>);
    member("mToonMaterialColor", offsetof(T, mToonMaterialColor), &GetMetaClassDescription<Color>);
    member("mToonOutlineColor", offsetof(T, mToonOutlineColor), &GetMetaClassDescription<Color>);
    member("mToonOutlineSize", offsetof(T, mToonOutlineSize), &GetMetaClassDescription<float>);
    member("mToonOffset", offsetof(T, mToonOffset), &GetMetaClassDescription<Vector2>);
    member("mToonEnvLighting", offsetof(T, mToonEnvLighting), &GetMetaClassDescription<bool>);
    member("mToonNoNormalDeform", offsetof(T, mToonNoNormalDeform), &GetMetaClassDescription<bool>);
    member("mNeedSWSkinning", offsetof(T, mNeedSWSkinning), &GetMetaClassDescription<bool>);
    member("mNeedComputeOutline", offsetof(T, mNeedComputeOutline), &GetMetaClassDescription<bool>);
    member("mNeedRenderOutline", offsetof(T, mNeedRenderOutline), &GetMetaClassDescription<bool>);
    member("mToonMaxZConstOutlineSize", offsetof(T, mToonMaxZConstOutlineSize), &GetMetaClassDescription<float>);
    member("mToonMinZConstOutlineSize", offsetof(T, mToonMinZConstOutlineSize), &GetMetaClassDescription<float>);
    member("mGlowIntensity", offsetof(T, mGlowIntensity), &GetMetaClassDescription<float>);
    // Lands at index 44, where the blend names are attached below. Adding or removing a member
    // before this line shifts it and mToonNumShades, at index 46, so both numbers must then be
    // changed.
    member("mAlphaMode", offsetof(T, mAlphaMode), &GetMetaClassDescription<int>, MemberFlag_EnumInt);
    member("mfReflectivity", offsetof(T, mfReflectivity), &GetMetaClassDescription<float>);
    member("mToonNumShades", offsetof(T, mToonNumShades), &GetMetaClassDescription<int>, MemberFlag_EnumInt);
    member("mbToonRendering", offsetof(T, mbToonRendering), &GetMetaClassDescription<bool>);
    Meta::LinkMembers(d, sMembers, 48);

    static const char* const kBlendNames[10] = {
        "RenderDevice::kBlendNormal",       "RenderDevice::kBlendAlpha",       "RenderDevice::kBlendAlphaAlphaTest",
        "RenderDevice::kBlendAlphaTest",    "RenderDevice::kBlendInvAlphaTest", "RenderDevice::kBlendAdd",
        "RenderDevice::kBlendMultiply",     "RenderDevice::kBlendInvMultiply", "RenderDevice::kBlendAlphaAdd",
        "RenderDevice::kBlendAlphaSubtract"};
    // The position of a name in the table is the value it stands for: an mAlphaMode of 5 is
    // kBlendAdd. Reordering the table would change what already stored integers are shown as.
    for (int k = 0; k < 10; ++k)
        sBlendModeNames[k] = {kBlendNames[k], 0, k, nullptr};
    LinkNames(sBlendModeNames, 10, sMembers[44]);
    static const char* const kToonNames[7] = {
        "TriangleSet::kNumToonShades7", "TriangleSet::kNumToonShades6", "TriangleSet::kNumToonShades5",
        "TriangleSet::kNumToonShades4", "TriangleSet::kNumToonShades3", "TriangleSet::kNumToonShades2",
        "TriangleSet::kNumToonShadesUseTexture"};
    // Here the value is not the number of shades: value 0 means seven shades, value 5 means two,
    // and value 6 takes them from a texture.
    for (int k = 0; k < 7; ++k)
        sToonShadeNames[k] = {kToonNames[k], 0, k, nullptr};
    LinkNames(sToonShadeNames, 7, sMembers[46]);

    Meta::InstallOperation(d, sSerialize, eMetaOpSerialize, &TriangleSet::MetaOperation_Serialize);
}

void D3DMesh::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaMemberDescription sMembers[14];
    static MetaOperationDescription sOps[7];
    d.mpExt = "d3dmesh";
    int i = 0;
    // Unlike the lambda for triangle sets, this one passes no flags. The device buffers, texture
    // name lists and edge data of the mesh are not listed below, so code that walks the described
    // members does not see them.
    auto member = [&](const char* name, size_t offset, MetaClassDescriptionGetter type) {
        Meta::SetMember(sMembers[i++], d, name, offset, type);
    };
    member("mName", offsetof(D3DMesh, mName), &GetMetaClassDescription<String>);
    member("mVersion", offsetof(D3DMesh, mVersion), &GetMetaClassDescription<int>);
    member("mbDeformable", offsetof(D3DMesh, mbDeformable), &GetMetaClassDescription<bool>);
    member("mBoundingBox", offsetof(D3DMesh, mBoundingBox), &GetMetaClassDescription<BoundingBox>);
    member("mTriangleSets", offsetof(D3DMesh, mTriangleSets), &GetMetaClassDescription<DCArray<TriangleSet>>);
    member("mBonePalettes", offsetof(D3DMesh, mBonePalettes),
           &GetMetaClassDescription<DCArray<DCArray<PaletteEntry>>>);
    member("mSkinningData", offsetof(D3DMesh, mSkinningData), &GetMetaClassDescription<DCArray<SkinningEntry>>);
    member("mbLightmaps", offsetof(D3DMesh, mbLightmaps), &GetMetaClassDescription<bool>);
    member("mbLowQualityRender", offsetof(D3DMesh, mbLowQualityRender), &GetMetaClassDescription<bool>);
    member("mbVertexAlphaSupport", offsetof(D3DMesh, mbVertexAlphaSupport), &GetMetaClassDescription<bool>);
    member("mbMeshHasVertexAlpha", offsetof(D3DMesh, mbMeshHasVertexAlpha), &GetMetaClassDescription<bool>);
    member("mTriangleStripState", offsetof(D3DMesh, mTriangleStripState), &GetMetaClassDescription<int>);
    member("mbMeshHasSmoothNormalsSupport", offsetof(D3DMesh, mbMeshHasSmoothNormalsSupport),
           &GetMetaClassDescription<bool>);
    member("mFlags", offsetof(D3DMesh, mFlags), &GetMetaClassDescription<Flags>);
    Meta::LinkMembers(d, sMembers, 14);

    // Each entry pairs an operation id with its handler. The handlers cast their untyped user data
    // without checking it: the name operation expects a Set<String> and the statistics operation a
    // PropertySet. The array is static because the class description refers to it after this call,
    // and the count passed below must match its size.
    sOps[0] = {eMetaOpSerialize, &D3DMesh::MetaOperation_Serialize, nullptr};
    sOps[1] = {eMetaOpLockDependents, &LockDependents, nullptr};
    sOps[2] = {eMetaOpUnlockDependents, &UnlockDependents, nullptr};
    sOps[3] = {kOpCollectDependentNames, &CollectNamesOp, nullptr};
    sOps[4] = {kOpStatistics, &Statistics, nullptr};
    sOps[5] = {kOpAccepted16, &Accept, nullptr};
    sOps[6] = {kOpAccepted17, &Accept, nullptr};
    Meta::InstallOperations(d, sOps, 7);
}
#pragma GCC diagnostic pop
