#include "render/objects/D3DMesh.h"

#include "meta/MetaClassDescription.h"
#include "script/ScriptTypeRegistration.h"

void D3DMesh::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "d3dmesh"; }

namespace {
// Scripts store the script object of a mesh cache entry into a Handle<D3DMesh> key.
ScriptHandleKeyRegistration<D3DMesh> sD3DMeshHandleKeys;
} // namespace
