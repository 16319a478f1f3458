// The mesh script functions: the vertex count of a mesh resource, the blend mode of its triangle
// sets and its diffuse texture. They change the shared resource, so every agent showing the mesh
// sees the change. The mesh is argument 1, a resource name or a mesh object; a mesh that cannot
// be loaded makes the getters answer 0 or nil and the setters do nothing. Numbers go through the
// checked float-to-int step (1.7 reads 1, NaN reads 0).
#include "render/device/K5Texture.h"
#include "render/objects/D3DMesh.h"
#include "scene/AgentScriptArgs.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"

namespace {

// The blend modes a set may hold (kBlendNormal to kBlendAlphaSubtract).
constexpr int kLastBlendMode = 9;

D3DMesh* MeshAt1(lua_State* L)
{
    const Handle<D3DMesh> mesh = ScriptManager::GetHandleParameter<D3DMesh>(L, 1);
    return mesh.IsEmpty() ? nullptr : static_cast<D3DMesh*>(mesh.GetHandleObjectPointer());
}

} // namespace

// The positions' vertex count; 0 for a mesh without positions.
QV_SCRIPT_FUNCTION(Meshes, MeshGetVertCount)
{
    D3DMesh* mesh = MeshAt1(L);
    AgentArgs::Clear(L);
    lua_pushnumber(L, mesh ? mesh->GetVertexCount() : 0);
    return lua_gettop(L);
}

// The blend mode of the set at the index (from 0); nil for an index outside the sets.
QV_SCRIPT_FUNCTION(Meshes, MeshGetAlphaMode)
{
    D3DMesh* mesh = MeshAt1(L);
    const int index = AgentArgs::Int(L, 2);
    AgentArgs::Clear(L);
    if (mesh && index >= 0 && index < mesh->mTriangleSets.mSize)
        lua_pushnumber(L, mesh->mTriangleSets[index].GetAlphaMode());
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

// Every set takes the mode (argument 2 when exactly two are given, else kBlendNormal). A mode
// outside 0-9 is no blend mode: nothing changes and one line says so.
QV_SCRIPT_FUNCTION(Meshes, MeshSetAlphaMode)
{
    D3DMesh* mesh = MeshAt1(L);
    const int mode = AgentArgs::Count(L) == 2 ? AgentArgs::Int(L, 2) : 0;
    AgentArgs::Clear(L);
    if (mode < 0 || mode > kLastBlendMode) {
        AgentArgs::ErrorLine() << "MeshSetAlphaMode: blend mode " << mode << " is not 0-9\n";
        return lua_gettop(L);
    }
    if (mesh)
        for (D3DMesh::TriangleSet& set : mesh->mTriangleSets)
            set.mAlphaMode = mode;
    return lua_gettop(L);
}

// Every set's diffuse map becomes the texture when it loads. The name lists and texture indices
// stay, so render objects keep their texture instances.
QV_SCRIPT_FUNCTION(Meshes, MeshSetDiffuseTexture)
{
    D3DMesh* mesh = MeshAt1(L);
    const Handle<K5Texture> texture = ScriptManager::GetHandleParameter<K5Texture>(L, 2);
    AgentArgs::Clear(L);
    if (mesh && !texture.IsEmpty() && texture.GetHandleObjectPointer())
        for (D3DMesh::TriangleSet& set : mesh->mTriangleSets)
            set.mhDiffuseMap = texture;
    return lua_gettop(L);
}

// The first set's diffuse texture object; nil when the mesh has no sets or the texture does not
// load, nothing when the texture has no script object.
QV_SCRIPT_FUNCTION(Meshes, MeshGetDiffuseTexture)
{
    D3DMesh* mesh = MeshAt1(L);
    AgentArgs::Clear(L);
    if (mesh && mesh->mTriangleSets.mSize > 0) {
        const Handle<K5Texture>& texture = mesh->mTriangleSets[0].mhDiffuseMap;
        if (!texture.IsEmpty() && texture.GetHandleObjectPointer()) {
            ScriptManager::PushScriptObject(L, texture);
            return lua_gettop(L);
        }
    }
    lua_pushnil(L);
    return lua_gettop(L);
}
