#include "render/objects/RenderObject_MeshQueries.h"

namespace {

RenderObject_Mesh* FindNone(Node*) { return nullptr; }
bool NoForceAlpha(RenderObject_Mesh*) { return false; }
bool NoConstantAlphaBuffer(RenderObject_Mesh*) { return false; }
Handle<D3DMesh> NoMeshHandle(RenderObject_Mesh*) { return Handle<D3DMesh>(); }
void SetNoMesh(RenderObject_Mesh*, const Handle<D3DMesh>&) {}
int TriangleSetCount(const D3DMesh& mesh) { return mesh.mTriangleSets.mSize; }
// 0 for an index outside the sets.
int TriangleSetAlphaMode(const D3DMesh& mesh, int index)
{
    return index >= 0 && index < mesh.mTriangleSets.mSize ? mesh.mTriangleSets[index].GetAlphaMode() : 0;
}

constexpr RenderObject_MeshQueries kDefaults = {&FindNone,      &NoForceAlpha,   &NoConstantAlphaBuffer, &NoMeshHandle,
                                                &SetNoMesh,     &TriangleSetCount, &TriangleSetAlphaMode};

RenderObject_MeshQueries sQueries = kDefaults;

} // namespace

RenderObject_MeshQueries& RenderObject_MeshQueries::Get() { return sQueries; }

void RenderObject_MeshQueries::Reset() { sQueries = kDefaults; }
