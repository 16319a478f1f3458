// The shader script functions: one agent's mesh object seen from scripts. They swap, hide, move,
// scale and rotate the texture instances of the object, paint its per-vertex alpha and set the
// toon outline colours of its mesh (those change the shared mesh, so every agent showing it).
//
// Argument 1 is the agent (a name or an agent object). A missing agent, mesh object, mesh or
// required texture makes a function do nothing (the getters answer as stated); a texture is
// required to be in memory or to load. Instances are reached through GetTextureInstance, which
// prepares the object first; an instance matches a texture when their handles are equal.
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Transform.h"
#include "propset/PropertySet.h"
#include "render/device/K5Texture.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/RenderObject_Mesh.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Node.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"

namespace {

const Symbol kShaderConstantAlphaKey("Render Constant Alpha");

RenderObject_Mesh* ShaderMeshObject(Agent* agent)
{
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
}

D3DMesh* ShaderLoadedMesh(RenderObject_Mesh* object)
{
    return object ? static_cast<D3DMesh*>(object->GetMeshHandle().GetHandleObjectPointer()) : nullptr;
}

// The texture of an argument, empty unless it is in memory or loads.
Handle<K5Texture> ShaderRequiredTexture(lua_State* L, int index)
{
    Handle<K5Texture> texture = ScriptManager::GetHandleParameter<K5Texture>(L, index);
    if (texture.IsEmpty() || !texture.GetHandleObjectPointer())
        return Handle<K5Texture>();
    return texture;
}

// Calls change(instance) for every instance of the object whose texture is the given one.
template <class Change>
void ForMatchingInstances(RenderObject_Mesh* object, const Handle<K5Texture>& texture, Change change)
{
    for (int i = 0; RenderObject_Mesh::TextureInstance* instance = object->GetTextureInstance(i); ++i)
        if (instance->mhTexture == texture)
            change(*instance);
}

// The functions that set one value of every instance showing a texture (argument 2, required).
template <class Change>
int ShaderSetOnMatching(lua_State* L, Change change)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Handle<K5Texture> texture = ShaderRequiredTexture(L, 2);
    const float number = AgentArgs::Number(L, 3);
    const bool truth = AgentArgs::Truth(L, 3);
    AgentArgs::Clear(L);
    RenderObject_Mesh* object = ShaderMeshObject(agent.Get());
    if (!object || texture.IsEmpty())
        return 0;
    ForMatchingInstances(object, texture,
                         [&](RenderObject_Mesh::TextureInstance& instance) { change(instance, number, truth); });
    return 0;
}

// Walks the table at the index in the script's traversal order, calling visit(k) with the k-th
// value on top of the stack while visit answers true.
template <class Visit>
void ShaderWalkTable(lua_State* L, int index, Visit visit)
{
    if (!lua_istable(L, index))
        return;
    lua_pushnil(L);
    for (int k = 0; lua_next(L, index) != 0; ++k) {
        const bool more = visit(k);
        lua_pop(L, 1);
        if (!more) {
            lua_pop(L, 1);
            return;
        }
    }
}

} // namespace

QV_SCRIPT_FUNCTION(LightsShaders, ShaderSetMoveU)
{
    return ShaderSetOnMatching(L, [](RenderObject_Mesh::TextureInstance& i, float v, bool) { i.mXlateU = v; });
}

QV_SCRIPT_FUNCTION(LightsShaders, ShaderSetMoveV)
{
    return ShaderSetOnMatching(L, [](RenderObject_Mesh::TextureInstance& i, float v, bool) { i.mXlateV = v; });
}

QV_SCRIPT_FUNCTION(LightsShaders, ShaderSetScaleU)
{
    return ShaderSetOnMatching(L, [](RenderObject_Mesh::TextureInstance& i, float v, bool) { i.mScaleU = v; });
}

QV_SCRIPT_FUNCTION(LightsShaders, ShaderSetScaleV)
{
    return ShaderSetOnMatching(L, [](RenderObject_Mesh::TextureInstance& i, float v, bool) { i.mScaleV = v; });
}

QV_SCRIPT_FUNCTION(LightsShaders, ShaderSetRotate)
{
    return ShaderSetOnMatching(L, [](RenderObject_Mesh::TextureInstance& i, float v, bool) { i.mRotate = v; });
}

QV_SCRIPT_FUNCTION(LightsShaders, ShaderHideTexture)
{
    return ShaderSetOnMatching(L, [](RenderObject_Mesh::TextureInstance& i, float, bool hide) { i.bHide = hide; });
}

QV_SCRIPT_FUNCTION(LightsShaders, ShaderSwapTexture)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Handle<K5Texture> oldTexture = ShaderRequiredTexture(L, 2);
    const Handle<K5Texture> newTexture = ShaderRequiredTexture(L, 3);
    AgentArgs::Clear(L);
    RenderObject_Mesh* object = ShaderMeshObject(agent.Get());
    if (!object || oldTexture.IsEmpty() || newTexture.IsEmpty())
        return 0;
    ForMatchingInstances(object, oldTexture,
                         [&](RenderObject_Mesh::TextureInstance& instance) { instance.mhTexture = newTexture; });
    return 0;
}

// The instance at the place of the texture's name among the mesh's diffuse names (the last
// place when it is there twice) takes the new texture. The names are lower case and compared
// exactly.
QV_SCRIPT_FUNCTION(LightsShaders, ShaderOverrideTexture)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Handle<K5Texture> texture = ShaderRequiredTexture(L, 2);
    const Handle<K5Texture> newTexture = ShaderRequiredTexture(L, 3);
    AgentArgs::Clear(L);
    RenderObject_Mesh* object = ShaderMeshObject(agent.Get());
    if (!object || texture.IsEmpty() || newTexture.IsEmpty())
        return 0;
    D3DMesh* mesh = ShaderLoadedMesh(object);
    if (!mesh)
        return 0;
    const String& name = texture.GetObjectName();
    int index = -1;
    for (int i = 0; i < mesh->mDiffuseTextureNames.mSize; ++i)
        if (mesh->mDiffuseTextureNames[i] == name)
            index = i;
    if (index < 0)
        return 0;
    if (RenderObject_Mesh::TextureInstance* instance = object->GetTextureInstance(index))
        instance->mhTexture = newTexture;
    return 0;
}

// Through the agent's "Render Constant Alpha" key, whose callback applies it.
QV_SCRIPT_FUNCTION(LightsShaders, ShaderSetAlphaBuffer)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const float alpha = AgentArgs::Number(L, 2);
    AgentArgs::Clear(L);
    if (!ShaderMeshObject(agent.Get()))
        return 0;
    if (PropertySet* props = PropertySet::FromHandle(agent->mhProps))
        props->SetKeyValue<float>(kShaderConstantAlphaKey, alpha);
    return 0;
}

// 0.9 without an agent or a mesh object.
QV_SCRIPT_FUNCTION(LightsShaders, ShaderGetAverageAlphaBuffer)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    RenderObject_Mesh* object = ShaderMeshObject(agent.Get());
    if (!object) {
        lua_pushnumber(L, 0.9);
        return 1;
    }
    if (!object->GetCurrentAlphaBuffer())
        object->CreateAlphaBuffers();
    lua_pushnumber(L, object->GetAverageAlpha());
    return 1;
}

// The position is in the world: it is taken into the agent node's space first.
QV_SCRIPT_FUNCTION(LightsShaders, ShaderAdjustAlphaBuffer)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    Vector3 position;
    AgentArgs::GetVector3(L, 2, position);
    const float radius = AgentArgs::Number(L, 3);
    const float amount = AgentArgs::Number(L, 4);
    AgentArgs::Clear(L);
    RenderObject_Mesh* object = ShaderMeshObject(agent.Get());
    if (!object)
        return 0;
    if (!object->GetCurrentAlphaBuffer())
        object->CreateAlphaBuffers();
    const Transform& world = agent->GetNode()->GetGlobalTransform();
    const Vector3 local = world.mRot.Conjugate() * (position - world.mTrans);
    object->AdjustAlpha(local, radius, amount);
    return 0;
}

// The texture is not required: an empty one matches the instances without a texture. A vector
// that is not one reads (0, 0, 0).
QV_SCRIPT_FUNCTION(LightsShaders, ShaderSetRenderScale)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Handle<K5Texture> texture = ScriptManager::GetHandleParameter<K5Texture>(L, 2);
    Vector3 scale;
    AgentArgs::GetVector3(L, 3, scale);
    AgentArgs::Clear(L);
    RenderObject_Mesh* object = ShaderMeshObject(agent.Get());
    D3DMesh* mesh = ShaderLoadedMesh(object);
    if (!mesh || mesh->mDiffuseTextureNames.mSize < 1)
        return 0;
    ForMatchingInstances(object, texture,
                         [&](RenderObject_Mesh::TextureInstance& instance) { instance.mShaderScale = scale; });
    return 0;
}

// Every set of the shared mesh drawn with the texture takes the colour.
QV_SCRIPT_FUNCTION(LightsShaders, ShaderSetToonOutlineColor)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Handle<K5Texture> texture = ShaderRequiredTexture(L, 2);
    const Color color = ScriptManager::GetColorArgument(L, 3);
    AgentArgs::Clear(L);
    D3DMesh* mesh = ShaderLoadedMesh(ShaderMeshObject(agent.Get()));
    if (!mesh || texture.IsEmpty())
        return 0;
    const K5Texture* object = static_cast<const K5Texture*>(texture.GetHandleObjectPointer());
    for (D3DMesh::TriangleSet& set : mesh->mTriangleSets)
        if (set.GetDiffuseMap() == object)
            set.mToonOutlineColor = color;
    return 0;
}

// Answers a table of the sets' previous colours by set number from 1, empty when nothing changed.
QV_SCRIPT_FUNCTION(LightsShaders, ShaderOverrideAllToonOutlineColors)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Color color = ScriptManager::GetColorArgument(L, 2);
    AgentArgs::Clear(L);
    lua_newtable(L);
    const int table = lua_gettop(L);
    D3DMesh* mesh = ShaderLoadedMesh(ShaderMeshObject(agent.Get()));
    if (!mesh)
        return 1;
    for (int i = 0; i < mesh->mTriangleSets.mSize; ++i) {
        D3DMesh::TriangleSet& set = mesh->mTriangleSets[i];
        lua_pushnumber(L, i + 1);
        ScriptManager::PushColor(L, set.mToonOutlineColor);
        lua_settable(L, table);
        set.mToonOutlineColor = color;
    }
    return 1;
}

// The k-th value of the table, in traversal order, goes to set k; the walk stops at the smaller
// count.
QV_SCRIPT_FUNCTION(LightsShaders, ShaderRestoreAllToonOutlineColorsFromTable)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    D3DMesh* mesh = ShaderLoadedMesh(ShaderMeshObject(agent.Get()));
    if (mesh && AgentArgs::Has(L, 2)) {
        ShaderWalkTable(L, 2, [&](int k) {
            if (k >= mesh->mTriangleSets.mSize)
                return false;
            mesh->mTriangleSets[k].mToonOutlineColor = ScriptManager::GetColorArgument(L, lua_gettop(L));
            return true;
        });
    }
    AgentArgs::Clear(L);
    return 0;
}

// Answers a table of the mesh's diffuse names from 1, in every case.
QV_SCRIPT_FUNCTION(LightsShaders, ShaderOverrideAllTextures)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Handle<K5Texture> texture = ShaderRequiredTexture(L, 2);
    AgentArgs::Clear(L);
    lua_newtable(L);
    const int table = lua_gettop(L);
    RenderObject_Mesh* object = ShaderMeshObject(agent.Get());
    D3DMesh* mesh = ShaderLoadedMesh(object);
    if (!mesh || texture.IsEmpty())
        return 1;
    for (int i = 0; i < mesh->mDiffuseTextureNames.mSize; ++i) {
        lua_pushnumber(L, i + 1);
        lua_pushstring(L, mesh->mDiffuseTextureNames[i].c_str());
        lua_settable(L, table);
        if (RenderObject_Mesh::TextureInstance* instance = object->GetTextureInstance(i))
            instance->mhTexture = texture;
    }
    return 1;
}

// The k-th value of the table, in traversal order, is the texture of instance k (a value that
// names no texture empties it); the walk stops at the smaller count.
QV_SCRIPT_FUNCTION(LightsShaders, ShaderRestoreAllTexturesFromTable)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    RenderObject_Mesh* object = ShaderMeshObject(agent.Get());
    D3DMesh* mesh = ShaderLoadedMesh(object);
    if (mesh && AgentArgs::Has(L, 2)) {
        ShaderWalkTable(L, 2, [&](int k) {
            if (k >= mesh->mDiffuseTextureNames.mSize)
                return false;
            const Handle<K5Texture> texture = ScriptManager::GetHandleParameter<K5Texture>(L, lua_gettop(L));
            if (RenderObject_Mesh::TextureInstance* instance = object->GetTextureInstance(k))
                instance->mhTexture = texture;
            return true;
        });
    }
    AgentArgs::Clear(L);
    return 0;
}
