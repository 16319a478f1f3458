/*
 * Keeps one object's own state in step with a mesh that other agents may share. SetMesh drops what
 * was built for the old mesh and makes the triangle-set records; PrepareToDraw later builds the
 * texture instances, notes the mesh's id and replays the agent's keys. The override and
 * lighting-group setters do nothing before that point, so the replay is what brings their values
 * to new instances. IsPreparedToDraw compares the noted id with the mesh in memory and so starts
 * the cycle again after a reload.
 */
#include "render/objects/RenderObject_Mesh.h"

#include <cstddef>

#include "core/console/ConsoleBase.h"
#include "meta/ElementDescription.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "propset/PropertySet.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/objects/EffectParameterGather.h"
#include "resources/cache/HandleDescriptions.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"

namespace {

// Loads a texture map of a set when it is not loaded and has not failed; a map that failed is
// reported, once per preparation.
void LoadMeshMap(const Handle<K5Texture>& map, const char* word, const String& meshName)
{
    if (map.IsEmpty())
        return;
    // A map that already failed is not tried again. The second test also catches a load that
    // failed just now.
    if (!map.IsLoadFailed())
        map.GetHandleObjectPointer();
    if (map.IsLoadFailed())
        ConsoleOut() << "Mesh: \"" << meshName << "\" failed to load " << word << " \"" << map.GetObjectName()
                     << "\".\n";
}

} // namespace

RenderObject_Mesh::RenderObject_Mesh(const Ptr<Scene>& scene) : RenderObjectInterface(scene)
{
    GetList().AddTail(this);
}

RenderObject_Mesh::~RenderObject_Mesh()
{
    SetMesh(Handle<D3DMesh>());
    // The callbacks go here because the base destructor clears mpAgent, after which the set could
    // not be found. The owner is the same address that SetAgent uses, that of the whole object.
    if (PropertySet* props = LoadedAgentSet())
        props->RemoveAllCallbacks(this);
    // SetMesh returns early when the object had no mesh, so the buffers are freed here in any
    // case. A second call finds null pointers and does no harm.
    FreeAlphaBuffers();
    GetList().Remove(this);
}

LinkedList<RenderObject_Mesh>& RenderObject_Mesh::GetList()
{
    // The list is made on first use, so it is ready for the first object whenever that is
    // constructed.
    static LinkedList<RenderObject_Mesh> list;
    return list;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void RenderObject_Mesh::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaMemberDescription sMembers[20];
    using T = RenderObject_Mesh;
    // The base's place in the object: the distance between the two views of one address.
    alignas(T) static char probe[sizeof(T)];
    // No object is ever built in the probe; only its address is used, as offsetof cannot name a
    // base class.
    const size_t baseOffset = (size_t)(reinterpret_cast<char*>(static_cast<RenderObjectInterface*>(
                                           reinterpret_cast<T*>(probe))) -
                                       probe);
    MetaMemberDescription* m = sMembers;
    Meta::SetMember(m[0], d, "Baseclass_RenderObjectInterface", baseOffset,
                    &GetMetaClassDescription<RenderObjectInterface>, MemberFlag_BaseClass);
    Meta::SetMember(m[1], d, "mbDraw", offsetof(T, mbDraw), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[2], d, "mbCameraFacing", offsetof(T, mbCameraFacing), &GetMetaClassDescription<bool>);
    // The field is a plain int32_t described as CameraFacingTypes, so the two must keep the same
    // layout. The same holds for mZFunc and ZTestFunction below.
    Meta::SetMember(m[3], d, "mCamFacingType", offsetof(T, mCamFacingType), &GetMetaClassDescription<CameraFacingTypes>);
    Meta::SetMember(m[4], d, "mbZTest", offsetof(T, mbZTest), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[5], d, "mbZWrite", offsetof(T, mbZWrite), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[6], d, "mZFunc", offsetof(T, mZFunc), &GetMetaClassDescription<ZTestFunction>);
    Meta::SetMember(m[7], d, "mbColorWrite", offsetof(T, mbColorWrite), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[8], d, "mbCulling", offsetof(T, mbCulling), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[9], d, "mbShowNormals", offsetof(T, mbShowNormals), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[10], d, "mbShowTangents", offsetof(T, mbShowTangents), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[11], d, "mbShowBounds", offsetof(T, mbShowBounds), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[12], d, "mObjectScale", offsetof(T, mObjectScale), &GetMetaClassDescription<float>);
    Meta::SetMember(m[13], d, "mAxisScale", offsetof(T, mAxisScale), &GetMetaClassDescription<Vector3>);
    Meta::SetMember(m[14], d, "mhD3DMesh", offsetof(T, mhD3DMesh), &GetMetaClassDescription<Handle<D3DMesh>>);
    Meta::SetMember(m[15], d, "mSharedSkeletonAgentName", offsetof(T, mSharedSkeletonAgentName),
                    &GetMetaClassDescription<String>);
    Meta::SetMember(m[16], d, "mbShareSkeleton", offsetof(T, mbShareSkeleton), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[17], d, "mRenderMeshID", offsetof(T, mRenderMeshID), &GetMetaClassDescription<int>);
    Meta::SetMember(m[18], d, "mTextureInstances", offsetof(T, mTextureInstances),
                    &GetMetaClassDescription<DCArray<TextureInstance>>);
    Meta::SetMember(m[19], d, "mbPreparedToDraw", offsetof(T, mbPreparedToDraw), &GetMetaClassDescription<bool>);
    Meta::LinkMembers(d, m, 20);
}
#pragma GCC diagnostic pop

D3DMesh* RenderObject_Mesh::LoadMesh() const
{
    return static_cast<D3DMesh*>(mhD3DMesh.GetHandleObjectPointer());
}

void RenderObject_Mesh::FreeAlphaBuffers()
{
    // The loop variable refers to the slot itself, so setting it to null clears the array entry
    // and GetCurrentAlphaBuffer answers null afterwards.
    for (K5VertexBuffer*& buffer : mpAlphaBuffers) {
        delete buffer;
        buffer = nullptr;
    }
    mAlphaBufferIndex = 0;
}

Vector3 RenderObject_Mesh::GetObjectScale() const
{
    // A scale of 2 with axis scales (1, 0.5, 1) gives (2, 1, 2).
    return Vector3(mObjectScale * mAxisScale.x, mObjectScale * mAxisScale.y, mObjectScale * mAxisScale.z);
}

void RenderObject_Mesh::SetMesh(const Handle<D3DMesh>& mesh)
{
    // PrepareToDraw replays the mesh key too; without this return the replay would throw away the
    // instances just built.
    if (mesh == mhD3DMesh)
        return;
    mbPreparedToDraw = false;
    mTextureInstances = DCArray<TextureInstance>();
    mhD3DMesh = mesh;
    FreeAlphaBuffers();
    // The buffers went with the old mesh: the key's value is applied again to the new one.
    mConstantAlpha = -1.0f;
    // Record i belongs to triangle set i: a mesh of three sets gives three empty records, a mesh
    // that does not load gives none.
    mTriangleSetInstances = DCArray<TriangleSetInstance>();
    if (D3DMesh* loaded = LoadMesh())
        for (int32_t i = 0; i < loaded->mTriangleSets.mSize; ++i)
            mTriangleSetInstances.AddDefaultElement();
}

bool RenderObject_Mesh::IsPreparedToDraw()
{
    if (mbPreparedToDraw) {
        // Only a mesh in memory is compared: asking must not load it.
        HandleObjectInfo* info = mhD3DMesh.GetHandleObjectInfo();
        const D3DMesh* mesh = info ? static_cast<const D3DMesh*>(info->mpObject) : nullptr;
        // A mesh that is not in memory counts as unchanged. With id 5 noted and a reloaded mesh of
        // id 6, the answer is false and the flag is cleared.
        if (!mesh || (int32_t)mesh->GetRenderMeshId() == mRenderMeshID)
            return true;
    }
    mbPreparedToDraw = false;
    return false;
}

void RenderObject_Mesh::PrepareToDraw()
{
    // The mesh is loaded before the test, because IsPreparedToDraw cannot see a new id while the
    // mesh is out of memory.
    D3DMesh* mesh = LoadMesh();
    if (!mesh || IsPreparedToDraw())
        return;
    // The mesh stays in memory while its textures load.
    HandleLock<D3DMesh> lock(mhD3DMesh);
    const String& meshName = mhD3DMesh.GetObjectName();
    for (const D3DMesh::TriangleSet& set : mesh->mTriangleSets) {
        LoadMeshMap(set.mhDiffuseMap, "diffuse map", meshName);
        LoadMeshMap(set.mhDetailMap, "detail map", meshName);
        LoadMeshMap(set.mhLightMap, "light map", meshName);
        LoadMeshMap(set.mhEnvMap, "env map", meshName);
        LoadMeshMap(set.mhBumpMap, "bump map", meshName);
    }
    // Instances are built only when there are none, so after a reload they keep their transforms
    // and animation. Instance i stands for diffuse name i, which the setters below rely on.
    if (mTextureInstances.mSize == 0)
        for (const String& name : mesh->mDiffuseTextureNames)
            if (TextureInstance* instance = mTextureInstances.AddDefaultElement())
                instance->mhTexture = Handle<K5Texture>(name);
    mRenderMeshID = (int32_t)mesh->GetRenderMeshId();
    // The id and the flag must be set before the callbacks run: ApplyTextureOverrides and
    // ApplyLightingGroups return at once on an unprepared object.
    mbPreparedToDraw = true;
    // The overrides, lighting groups and constant alpha reach the new instances.
    if (PropertySet* props = mpAgent ? PropertySet::FromHandle(mpAgent->mhProps) : nullptr)
        props->CallCallbacksOfOwner(this);
}

RenderObject_Mesh::TextureInstance* RenderObject_Mesh::GetTextureInstance(int index)
{
    PrepareToDraw();
    // The pointer leads into the array, so it must not be kept past a change of mesh.
    return index >= 0 && index < mTextureInstances.mSize ? &mTextureInstances[index] : nullptr;
}

void RenderObject_Mesh::ApplyTextureOverrides(const Map<String, String>& overrides)
{
    if (!IsPreparedToDraw())
        return;
    D3DMesh* mesh = LoadMesh();
    if (!mesh)
        return;
    // Every instance first returns to the mesh's own texture and is shown again, so an override no
    // longer in the map is undone. Names and instances pair by index, hence the test for equal
    // counts.
    if (mTextureInstances.mSize == mesh->mDiffuseTextureNames.mSize) {
        for (int32_t i = 0; i < mTextureInstances.mSize; ++i) {
            mTextureInstances[i].mhTexture = Handle<K5Texture>(mesh->mDiffuseTextureNames[i]);
            mTextureInstances[i].bHide = false;
        }
    }
    for (const auto& entry : overrides) {
        TextureInstance* match = nullptr;
        for (TextureInstance& instance : mTextureInstances) {
            // The name compared is that of the texture the instance holds now, including one put
            // there by an earlier entry. Only the first match is changed.
            if (instance.mhTexture.GetObjectName().EqualsNoCase(entry.first)) {
                match = &instance;
                break;
            }
        }
        if (!match)
            continue;
        // Hiding leaves the texture in place.
        if (entry.second.empty()) {
            match->bHide = true;
            continue;
        }
        Handle<K5Texture> replacement(entry.second);
        // A replacement that does not load is dropped, and the instance goes on showing the
        // texture it had.
        if (replacement.GetHandleObjectPointer())
            match->mhTexture = replacement;
    }
}

void RenderObject_Mesh::ApplyLightingGroups(const Map<String, String>& groups)
{
    if (!IsPreparedToDraw())
        return;
    D3DMesh* mesh = LoadMesh();
    if (!mesh)
        return;
    for (int32_t i = 0; i < mTextureInstances.mSize; ++i) {
        // The default comes first, so a group taken out of the map does not linger and an instance
        // beyond the mesh's names still has one.
        mTextureInstances[i].mLightingGroup = String("default");
        if (i >= mesh->mDiffuseTextureNames.mSize)
            continue;
        if (const String* group = groups.Find(mesh->mDiffuseTextureNames[i]))
            mTextureInstances[i].mLightingGroup = *group;
    }
}

void RenderObject_Mesh::SetVertexShaderName(const String& name)
{
    // An empty name leaves the shaders as they are; it does not bring back earlier ones.
    if (name.empty())
        return;
    if (D3DMesh* mesh = LoadMesh())
        mesh->SetVertexShaderForAll(name);
}

void RenderObject_Mesh::SetSharedSkeletonAgent(const String& name)
{
    // The flag is derived from the name here, so the two change together.
    mbShareSkeleton = !name.empty();
    mSharedSkeletonAgentName = name;
}

void RenderObject_Mesh::TriangleSetInstance::BindInterface(int kind, const EffectParameterBlock& block,
                                                           uint64_t usedMask)
{
    K5EffectParameterInterface* parameters = K5EffectParameterInterface::Create(*this, kind);
    // Without an interface nothing is gathered and the kind's stored serial stays as it was.
    if (!parameters)
        return;
    GatherEffectParameters(*parameters, block, usedMask);
    // The serial is read after the gather, so it is the one the interface has with the new values
    // in it.
    mSerials[kind] = parameters->GetSerial();
}

void RenderObject_Mesh::TriangleSetInstance::BindInterfaceAll(int kind, const EffectParameterBlock& block)
{
    BindInterface(kind, block, effect_parameters::kAll);
}
