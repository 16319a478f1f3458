#pragma once
// Vertex declarations made from a stream mask and cached for the life of the device. Each set
// bit 0-9 of the mask adds one element, alone in its own stream (the bit's number) at offset 0;
// a mesh binds its streams to those numbers.
#include <cstdint>

#include "core/TypeName.h"
#include "core/container/Map.h"
#include "platform/d3d/D3DTypes.h"

namespace os::d3d {
class IDirect3DVertexDeclaration9;
}

// Mask to declaration (one reference each). A failed creation is kept as null and not retried.
using VertexDeclarationCache = Map<unsigned long, os::d3d::IDirect3DVertexDeclaration9*>;
// The cache, made with its type description on first use, so that its container operations know
// their types: the key as text ("519" for mask 0x207) and the value type, a plain pointer
// described by its name and size alone. A value set through those operations is stored as given
// (null when none is given) and takes no reference.
VertexDeclarationCache& GetVertexDeclarationCache();

// The element of mask bit `bit` (0-9).
os::d3d::D3DVERTEXELEMENT9 GetMaskElement(int bit);

// Makes the mask's declaration current, creating and caching it first when needed. The element
// list is built in the scratch region, which no one else may hold meanwhile. Answers the
// device's SetVertexDeclaration result (D3DERR_INVALIDCALL without a device or while the scratch
// region is held).
os::d3d::HRESULT SetVertexDeclarationForMask(uint32_t mask);
// Unsets the device's declaration, releases every cached one and empties the cache (device
// shutdown).
void ReleaseVertexDeclarations();

// The pointer's name, "struct IDirect3DVertexDeclaration9 *", is composed from this one.
QV_META_TYPE_NAME(os::d3d::IDirect3DVertexDeclaration9, "struct IDirect3DVertexDeclaration9");
