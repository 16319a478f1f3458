/*
 * Answers questions about a node's mesh object through a table of function pointers, whose default
 * entries forward to the object or its mesh and whose working copy can be changed entry by entry
 * and restored.
 */
#include "render/objects/RenderObject_MeshQueries.h"

#include "render/objects/RenderObject_Mesh.h"
#include "scene/Node.h"

namespace {

RenderObject_Mesh* FindMeshObject(Node* node)
{
    return node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
}
// Like the other entries that take a mesh object, it does not check for null, so callers must test
// the result of the find entry first.
bool IsForceAlpha(RenderObject_Mesh* mesh) { return mesh->mbForceAsAlpha; }
bool HasConstantAlphaBuffer(RenderObject_Mesh* mesh) { return mesh->GetCurrentAlphaBuffer() != nullptr; }
Handle<D3DMesh> MeshHandleOf(RenderObject_Mesh* mesh) { return mesh->GetMeshHandle(); }
void SetObjectMesh(RenderObject_Mesh* mesh, const Handle<D3DMesh>& handle) { mesh->SetMesh(handle); }
int TriangleSetCount(const D3DMesh& mesh) { return mesh.mTriangleSets.mSize; }
// 0 for an index outside the sets.
int TriangleSetAlphaMode(const D3DMesh& mesh, int index)
{
    return index >= 0 && index < mesh.mTriangleSets.mSize ? mesh.mTriangleSets[index].GetAlphaMode() : 0;
}

constexpr RenderObject_MeshQueries kDefaults = {&FindMeshObject, &IsForceAlpha,     &HasConstantAlphaBuffer,
                                                &MeshHandleOf,   &SetObjectMesh,    &TriangleSetCount,
                                                &TriangleSetAlphaMode};

RenderObject_MeshQueries sQueries = kDefaults;

} // namespace

RenderObject_MeshQueries& RenderObject_MeshQueries::Get() { return sQueries; }

// Overwrites the table in place, so references obtained from Get stay valid.
void RenderObject_MeshQueries::Reset() { sQueries = kDefaults; }
