/*
 * Makes Direct3D 9 vertex declarations from a bit mask and keeps them for reuse.
 * SetVertexDeclarationForMask looks the mask up in the shared cache; on a miss CreateForMask picks
 * the elements of the set bits from a fixed table, and the result is stored and handed to the
 * device. ReleaseVertexDeclarations empties the cache and has to run while the device still
 * exists. There is no locking here around the cache.
 */
#include "render/device/VertexDeclarations.h"

#include "core/console/ConsoleBase.h"
#include "core/memory/ScratchPool.h"
#include "meta/MetaContainerDescriptions.h"
#include "platform/d3d/D3DDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderSettings.h"

using namespace os::d3d;

namespace {
constexpr int kMaskBits = 10;

// Indexed by mask bit; each entry's first field, the stream number, must equal its index, since
// meshes bind streams by bit.
const D3DVERTEXELEMENT9 kElements[kMaskBits] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {2, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {3, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
    {4, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
    {5, 0, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    {6, 0, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {7, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {8, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {9, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
};

// Mask 0x207 has bits 0, 1, 2 and 9, so the list gets streams 0, 1, 2 and 9 and then the end
// marker. Bits above 9 add nothing.
IDirect3DVertexDeclaration9* CreateForMask(IDirect3DDevice9* device, uint32_t mask)
{
    auto* list = static_cast<D3DVERTEXELEMENT9*>(ScratchPool::Lock());
    if (!list)
        return nullptr;
    int count = 0;
    for (int bit = 0; bit < kMaskBits; ++bit)
        if (mask & (1u << bit))
            list[count++] = kElements[bit];
    list[count] = D3DDECL_END();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device->CreateVertexDeclaration(list, &declaration)))
        declaration = nullptr;
    ScratchPool::Unlock();
    return declaration;
}
} // namespace

VertexDeclarationCache& GetVertexDeclarationCache()
{
    // Allocated once and never deleted, so no static destructor can remove it early.
    static VertexDeclarationCache* cache = [] {
        GetMetaClassDescription<VertexDeclarationCache>();
        return new VertexDeclarationCache();  // outlives static users
    }();
    return *cache;
}

// A bit outside the table gives the end marker instead of reading past it.
D3DVERTEXELEMENT9 GetMaskElement(int bit) { return bit >= 0 && bit < kMaskBits ? kElements[bit] : D3DDECL_END(); }

HRESULT SetVertexDeclarationForMask(uint32_t mask)
{
    IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    if (!device)
        return D3DERR_INVALIDCALL;
    VertexDeclarationCache& cache = GetVertexDeclarationCache();
    auto found = cache.find(mask);
    if (found == cache.end()) {
        // Only a miss needs the scratch region; a cached mask is set even while the region is
        // held. Nothing is cached on this path, so a later call can still create the declaration.
        if (ScratchPool::IsLocked()) {
            ConsoleOut(kConsoleLevelMessage, "Render")
                << "SetVertexDeclarationForMask: the scratch region is held, no declaration made\n";
            return D3DERR_INVALIDCALL;
        }
        // A null from a failed creation is stored too, and later calls find it as a hit.
        found = cache.emplace(mask, CreateForMask(device, mask)).first;
    }
    return device->SetVertexDeclaration(found->second);
}

void ReleaseVertexDeclarations()
{
    render_device::JournalStep("ReleaseVertexDeclarations");
    // Unset first, so the device no longer uses a declaration when the cache releases it.
    if (IDirect3DDevice9* device = RenderSettings::Get().mpDevice)
        device->SetVertexDeclaration(nullptr);
    VertexDeclarationCache& cache = GetVertexDeclarationCache();
    for (auto& entry : cache)
        if (entry.second)
            entry.second->Release();
    // Drops the released pointers; the next request for a mask creates its declaration anew.
    cache.clear();
}
