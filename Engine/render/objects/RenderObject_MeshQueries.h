#pragma once
// What the agent script functions ask of an agent's mesh render object, and the rebinding of its
// mesh. The default entries ask the mesh object attached to the node; each entry is a plain
// function so tests can install recording ones.
#include "render/objects/D3DMesh.h"
#include "resources/cache/Handle.h"

class Node;
class RenderObject_Mesh;

struct RenderObject_MeshQueries {
    // The mesh render object attached to the node under the empty name, or null (never made).
    RenderObject_Mesh* (*mpFind)(Node* node);
    // Its "Render Force As Alpha" flag.
    bool (*mpIsForceAlpha)(RenderObject_Mesh* mesh);
    // Whether the current one of its two constant-alpha vertex buffers exists (a "Render
    // Constant Alpha" of 0 or more was applied).
    bool (*mpHasConstantAlphaBuffer)(RenderObject_Mesh* mesh);
    // The handle of the mesh it draws.
    Handle<D3DMesh> (*mpGetMeshHandle)(RenderObject_Mesh* mesh);
    // Binds the mesh: nothing when it is the current one; else the per-triangle-set state is
    // dropped and built again for the new mesh.
    void (*mpSetMesh)(RenderObject_Mesh* mesh, const Handle<D3DMesh>& handle);
    // The loaded mesh's triangle sets, in order, and the alpha mode of one of them (a render
    // device blend mode; 1 is alpha blending).
    int (*mpGetTriangleSetCount)(const D3DMesh& mesh);
    int (*mpGetTriangleSetAlphaMode)(const D3DMesh& mesh, int index);

    // The entries in use; tests replace them and put the defaults back with Reset.
    static RenderObject_MeshQueries& Get();
    static void Reset();
};
