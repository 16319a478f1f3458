// The mesh module: the mesh object's step of the agent module chain, the 18 keys the object
// follows and the module file's writer.
#include "core/console/ConsoleBase.h"
#include "core/string/Symbol.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/function/Method1.h"
#include "propset/PropertySet.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/ModuleKeyCallback.h"
#include "resources/cache/HandleDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

namespace {

// These values index kMeshKeyNames and the symbols made from it, so both lists must keep the same
// order. A new key needs an entry here and in the names, a higher kModuleKeyCount, a default in
// AddModuleKeys and a setter in BindKeys. A name left out would compile and leave a null pointer
// at the end of the array.
enum MeshKey {
    kMeshKeyMesh,
    kMeshKeyCameraFacing,
    kMeshKeyCameraFacingType,
    kMeshKeyGlobalScale,
    kMeshKeyAxisScale,
    kMeshKeyLayer,
    kMeshKeyDepthTest,
    kMeshKeyDepthWrite,
    kMeshKeyVertexShader,
    kMeshKeyPixelShader,
    kMeshKeyTextureOverrides,
    kMeshKeyLightingGroups,
    kMeshKeyConstantAlpha,
    kMeshKeyColorWrite,
    kMeshKeyForceAsAlpha,
    kMeshKeyDepthTestFunction,
    kMeshKeyShareSkeleton,
    kMeshKeyCull,
};

// In the order of the module file and of the callbacks.
constexpr const char* kMeshKeyNames[RenderObject_Mesh::kModuleKeyCount] = {
    "D3D Mesh",
    "Camera Facing",
    "Camera Facing Type",
    "Render Global Scale",
    "Render Axis Scale",
    "Render Layer",
    "Render Depth Test",
    "Render Depth Write",
    "Render Vertex Shader",
    "Render Pixel Shader",
    "Render Texture Overrides",
    "Render Lighting Groups",
    "Render Constant Alpha",
    "Render Color Write",
    "Render Force As Alpha",
    "Render Depth Test Function",
    "Render Share Skeleton With Agent",
    "Render Cull",
};

// The symbols are made from the names on the first call and shared by all mesh objects after that.
// The key is used as an index without a check, so only MeshKey values may be passed.
const Symbol& MeshKeySymbol(MeshKey key)
{
    static const ModuleKeySymbols<RenderObject_Mesh::kModuleKeyCount> sSymbols(kMeshKeyNames);
    return sSymbols[key];
}

// Named arrays because they are passed as template arguments, which a string literal cannot be.
constexpr char kMeshOwner[] = "Mesh";
constexpr char kMeshKeyKind[] = "mesh key";

// T cannot be deduced and must be spelled out at each call. It has to agree with the type that
// AddModuleKeys stores for the same key.
template <class T, class Setter>
void BindMeshKey(PropertySet& props, RenderObject_Mesh* mesh, MeshKey key, Setter setter)
{
    BindModuleKey<T, kMeshOwner, kMeshKeyKind>(props, mesh, MeshKeySymbol(key), setter);
}

} // namespace

// Gives the agent's node a mesh object if the agent uses this module. Running it again for the
// same agent changes nothing.
void RenderObject_Mesh::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!ModulePropsOfAgent(agent, moduleProps))
        return;
    // The object is stored under the empty symbol, and the same symbol finds it here, which keeps
    // a node to one mesh object.
    if (agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false))
        return;
    auto* mesh = new RenderObject_Mesh(agent->mpScene);
    // The agent is set before the node receives the object, so it is never reachable through the
    // node without its agent.
    mesh->SetAgent(agent);
    agent->mpNode->AddObjData<RenderObject_Mesh>(mesh, Symbol());
}

// Pairs each key with the setter that takes its value. The pairing goes by symbol, so a wrong enum
// value here would send one key's value to another key's setter wherever the types agree.
void RenderObject_Mesh::BindKeys(PropertySet& props)
{
    using M = RenderObject_Mesh;
    BindMeshKey<Handle<D3DMesh>>(props, this, kMeshKeyMesh, &M::SetMesh);
    BindMeshKey<bool>(props, this, kMeshKeyCameraFacing, &M::SetCameraFacing);
    BindMeshKey<CameraFacingTypes>(props, this, kMeshKeyCameraFacingType, &M::SetCamFacingType);
    BindMeshKey<float>(props, this, kMeshKeyGlobalScale, &M::SetObjectScale);
    BindMeshKey<Vector3>(props, this, kMeshKeyAxisScale, &M::SetAxisScale);
    BindMeshKey<int>(props, this, kMeshKeyLayer, &M::SetRenderLayerKey);
    BindMeshKey<bool>(props, this, kMeshKeyDepthTest, &M::SetZTest);
    BindMeshKey<bool>(props, this, kMeshKeyDepthWrite, &M::SetZWrite);
    BindMeshKey<String>(props, this, kMeshKeyVertexShader, &M::SetVertexShaderName);
    BindMeshKey<String>(props, this, kMeshKeyPixelShader, &M::SetPixelShaderName);
    BindMeshKey<Map<String, String>>(props, this, kMeshKeyTextureOverrides, &M::ApplyTextureOverrides);
    BindMeshKey<Map<String, String>>(props, this, kMeshKeyLightingGroups, &M::ApplyLightingGroups);
    BindMeshKey<float>(props, this, kMeshKeyConstantAlpha, &M::SetConstantAlpha);
    BindMeshKey<bool>(props, this, kMeshKeyColorWrite, &M::SetColorWrite);
    BindMeshKey<bool>(props, this, kMeshKeyForceAsAlpha, &M::SetForceAsAlpha);
    BindMeshKey<ZTestFunction>(props, this, kMeshKeyDepthTestFunction, &M::SetZFunc);
    BindMeshKey<String>(props, this, kMeshKeyShareSkeleton, &M::SetSharedSkeletonAgent);
    BindMeshKey<bool>(props, this, kMeshKeyCull, &M::SetCulling);
}

// Writes the default of each key, with the same types that BindKeys names. A type changed in one
// of the two must be changed in the other.
void RenderObject_Mesh::AddModuleKeys(PropertySet& set)
{
    set.SetKeyValue<Handle<D3DMesh>>(MeshKeySymbol(kMeshKeyMesh), Handle<D3DMesh>());
    set.SetKeyValue<bool>(MeshKeySymbol(kMeshKeyCameraFacing), false);
    set.SetKeyValue<CameraFacingTypes>(MeshKeySymbol(kMeshKeyCameraFacingType), CameraFacingTypes());
    // Scales of one are neutral: they leave the sign and size of the product in IsMirrored
    // unchanged.
    set.SetKeyValue<float>(MeshKeySymbol(kMeshKeyGlobalScale), 1.0f);
    set.SetKeyValue<Vector3>(MeshKeySymbol(kMeshKeyAxisScale), Vector3(1.0f, 1.0f, 1.0f));
    set.SetKeyValue<int>(MeshKeySymbol(kMeshKeyLayer), 0);
    set.SetKeyValue<bool>(MeshKeySymbol(kMeshKeyDepthTest), true);
    set.SetKeyValue<bool>(MeshKeySymbol(kMeshKeyDepthWrite), true);
    set.SetKeyValue<String>(MeshKeySymbol(kMeshKeyVertexShader), String());
    set.SetKeyValue<String>(MeshKeySymbol(kMeshKeyPixelShader), String());
    set.SetKeyValue<Map<String, String>>(MeshKeySymbol(kMeshKeyTextureOverrides), Map<String, String>());
    set.SetKeyValue<Map<String, String>>(MeshKeySymbol(kMeshKeyLightingGroups), Map<String, String>());
    // Minus one lies outside the 0 to 1 range of a real alpha.
    set.SetKeyValue<float>(MeshKeySymbol(kMeshKeyConstantAlpha), -1.0f);
    set.SetKeyValue<bool>(MeshKeySymbol(kMeshKeyColorWrite), true);
    set.SetKeyValue<bool>(MeshKeySymbol(kMeshKeyForceAsAlpha), false);
    set.SetKeyValue<ZTestFunction>(MeshKeySymbol(kMeshKeyDepthTestFunction), ZTestFunction());
    set.SetKeyValue<String>(MeshKeySymbol(kMeshKeyShareSkeleton), String());
    set.SetKeyValue<bool>(MeshKeySymbol(kMeshKeyCull), true);
}

// Index 17 gives "Render Cull", while 18 or -1 gives an empty string, so the caller never gets
// null for a bad index.
const char* RenderObject_Mesh::GetModuleKeyName(int index)
{
    return index >= 0 && index < kModuleKeyCount ? kMeshKeyNames[index] : "";
}

// The set is local and holds only the defaults, so the file written does not depend on any object
// or agent.
void RenderObject_Mesh::CreateModuleProps()
{
    PropertySet set;
    AddModuleKeys(set);
    WriteModuleFile(String("module_renderable.prop"), set);
}
