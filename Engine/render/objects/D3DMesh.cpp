#include "render/objects/D3DMesh.h"

#include "meta/MetaClassDescription.h"

void D3DMesh::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "d3dmesh"; }
