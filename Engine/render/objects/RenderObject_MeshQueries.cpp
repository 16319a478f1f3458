#include "render/objects/RenderObject_MeshQueries.h"

namespace {

RenderObject_Mesh* FindNone(Node*) { return nullptr; }
bool NoForceAlpha(RenderObject_Mesh*) { return false; }
bool NoConstantAlphaBuffer(RenderObject_Mesh*) { return false; }
Handle<D3DMesh> NoMeshHandle(RenderObject_Mesh*) { return Handle<D3DMesh>(); }
void SetNoMesh(RenderObject_Mesh*, const Handle<D3DMesh>&) {}
// A mesh holds no triangle sets until meshes are read.
int NoTriangleSets(const D3DMesh&) { return 0; }
int NoAlphaMode(const D3DMesh&, int) { return 0; }

constexpr RenderObject_MeshQueries kDefaults = {&FindNone,      &NoForceAlpha,   &NoConstantAlphaBuffer, &NoMeshHandle,
                                                &SetNoMesh,     &NoTriangleSets, &NoAlphaMode};

RenderObject_MeshQueries sQueries = kDefaults;

} // namespace

RenderObject_MeshQueries& RenderObject_MeshQueries::Get() { return sQueries; }

void RenderObject_MeshQueries::Reset() { sQueries = kDefaults; }
