#include "render/objects/RenderQueue.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "platform/d3d/D3DTypes.h"
#include "platform/os/OsCallLog.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/SkinningMatrixCache.h"

using namespace os::d3d;
using Item = RenderQueue::Item;

namespace {

// ---- The item pool ----

// A block of items from the engine heap; blocks are chained and live until the process ends.
// Its items are made when first handed out (mMade of them so far, from the start): a run that
// queues few draws never touches the rest of the block's memory.
struct ItemBlock {
    ItemBlock* mpNext;
    int mCount;
    int mMade;
    Item* Items() { return reinterpret_cast<Item*>(this + 1); }
};
static_assert(sizeof(ItemBlock) % alignof(Item) == 0, "items follow the block header");

// Plain words, so that the blocks stay reachable while static objects are destroyed at exit.
ItemBlock* sFirstBlock = nullptr;
// The block whose items are not all made yet: only the last one, since a block is added only when
// every item is made and none is free.
ItemBlock* sUnmadeBlock = nullptr;
Item* sFreeHead = nullptr;
int sCapacity = 0;
int sFreeCount = 0; // free items, made or not
int sBlockCount = 0;

} // namespace

bool RenderQueueItemPool::AddBlock(int count)
{
    void* memory = EngineHeap::Alloc(sizeof(ItemBlock) + (size_t)count * sizeof(Item));
    if (!memory)
        return false;
    auto* block = new (memory) ItemBlock{nullptr, count, 0};
    // Chained at the tail, so the pool hands out the first block's items first.
    ItemBlock** link = &sFirstBlock;
    while (*link)
        link = &(*link)->mpNext;
    *link = block;
    ++sBlockCount;
    sCapacity += count;
    // The items are made in address order as they are first handed out, after the freed ones:
    // the order a free list of all of them, pushed last to first, would give.
    sUnmadeBlock = block;
    sFreeCount += count;
    return true;
}

void RenderQueueItemPool::PushFree(Item* item)
{
    item->mpNextFree = sFreeHead;
    item->mPoolMarker = kFreeMarker;
    sFreeHead = item;
    ++sFreeCount;
}

namespace {

// ---- The queue ----

std::vector<Item*>& Queue()
{
    static std::vector<Item*> sQueue;
    return sQueue;
}

// Appended by the flush to close the last run; it is never drawn.
Item& Sentinel()
{
    static Item sSentinel;
    return sSentinel;
}

// A state no item has (bits 20-31 of a state are zero).
constexpr uint32_t kNoState = 0xFFFFFFFFu;

void Journal(const std::string& line)
{
    if (os::IsCallRecordingWanted())
        os::RecordCall(line);
}

const char* EffectName(const K5EffectInstance* effect)
{
    return effect->GetEffect() ? effect->GetEffect()->GetName().c_str() : "";
}

uint32_t SerialOf(const Item* item, int kind) { return item->mpInstance ? item->mpInstance->mSerials[kind] : 0; }

int LayerOf(const Item* item) { return item->mpObject ? item->mpObject->GetRenderLayer() : 0; }

// Depth, culling and blending of a run.
void SetRunState(uint32_t state, int kind)
{
    RenderDevice::SetRenderState(D3DRS_ZENABLE, (state & RenderQueue::kStateDepthTest) ? 1 : 0);
    RenderDevice::SetRenderState(D3DRS_ZWRITEENABLE, (state & RenderQueue::kStateDepthWrite) ? 1 : 0);
    RenderDevice::SetDepthFunction((int)(state & 0xFFu));
    DWORD cull = D3DCULL_CW;
    if (state & RenderQueue::kStateDoubleSided)
        cull = D3DCULL_NONE;
    else if (state & RenderQueue::kStateMirrored)
        cull = D3DCULL_CCW;
    RenderDevice::SetRenderState(D3DRS_CULLMODE, cull);
    RenderDevice::SetBlendMode(kind == RenderQueue::kSortedBlendNormal ? RenderDevice::kBlendNormal
                                                                       : (int)((state >> 8) & 0xFFu));
}

// Neither a pixel nor a vertex shader. The vertex shader goes through the render device with no
// variant, which always reaches the device and makes it forget its current shader: effect passes
// bind their own shaders behind its back.
void SetNoShaders()
{
    if (IDirect3DDevice9* device = render_device::CurrentDevice())
        device->SetPixelShader(nullptr);
    RenderDevice::SetVertexShader(nullptr, D3DShader::kVariantCount);
}

} // namespace

// ---- RenderQueueItemPool ----

void RenderQueueItemPool::Init(int count)
{
    if (sFirstBlock || count <= 0)
        return;
    AddBlock(count);
}

Item* RenderQueueItemPool::Alloc(bool clear)
{
    if (!sFirstBlock)
        Init(kBlockItems);
    const bool unmade = sUnmadeBlock && sUnmadeBlock->mMade < sUnmadeBlock->mCount;
    if (!sFreeHead && !unmade) {
        ConsoleOut(kConsoleLevelNotice, "Render")
            << "RenderQueueItemPool::Alloc: all " << sCapacity << " draw items are queued, adding "
            << kBlockItems << " more\n";
        if (!AddBlock(kBlockItems))
            throw std::bad_alloc();
    }
    Item* item = sFreeHead;
    if (item)
        sFreeHead = item->mpNextFree;
    else
        item = new (&sUnmadeBlock->Items()[sUnmadeBlock->mMade++]) Item();
    --sFreeCount;
    item->mpNextFree = nullptr;
    item->mPoolMarker = 0;
    if (clear) {
        item->mpObject = nullptr;
        item->mpEffect = nullptr;
        item->mpInstance = nullptr;
        item->mhMesh.Clear();
        item->mpTriangleSet = nullptr;
        item->mpStream5 = nullptr;
        item->mState = 0;
        item->mSubmission = 0;
    }
    return item;
}

void RenderQueueItemPool::Free(Item* item)
{
    if (!item || item->mPoolMarker == kFreeMarker)
        return;
    item->mhMesh.Clear();
    item->mpObject = nullptr;
    item->mpEffect = nullptr;
    item->mpInstance = nullptr;
    item->mpTriangleSet = nullptr;
    item->mpStream5 = nullptr;
    item->mState = 0;
    PushFree(item);
}

int RenderQueueItemPool::FreeAll()
{
    int freed = 0;
    for (ItemBlock* block = sFirstBlock; block; block = block->mpNext) {
        for (int i = 0; i < block->mMade; ++i) {
            Item* item = &block->Items()[i];
            if (item->mPoolMarker != kFreeMarker) {
                Free(item);
                ++freed;
            }
        }
    }
    Queue().clear();
    return freed;
}

int RenderQueueItemPool::GetCapacity() { return sCapacity; }
int RenderQueueItemPool::GetFreeCount() { return sFreeCount; }
int RenderQueueItemPool::GetBlockCount() { return sBlockCount; }

// ---- RenderQueue ----

Item* RenderQueue::Add()
{
    std::vector<Item*>& queue = Queue();
    Item* item = RenderQueueItemPool::Alloc(true);
    item->mSubmission = (uint32_t)queue.size();
    queue.push_back(item);
    return item;
}

size_t RenderQueue::GetCount() { return Queue().size(); }

bool RenderQueue::CompareItems(const Item* a, const Item* b)
{
    const int layerA = LayerOf(a);
    const int layerB = LayerOf(b);
    if (layerA != layerB)
        return layerA < layerB;
    // Objects that draw themselves come first in their layer, in the order they were queued.
    if (!a->mpEffect || !b->mpEffect) {
        if (a->mpEffect)
            return false;
        if (b->mpEffect)
            return true;
        return a->mSubmission < b->mSubmission;
    }
    if (a->mpEffect != b->mpEffect)
        return std::less<const K5EffectInstance*>()(a->mpEffect, b->mpEffect);
    if (a->mState != b->mState)
        return a->mState < b->mState;
    // Matrices, skinning, material, textures, lights, after effect; debug is not compared.
    for (int kind = 0; kind <= K5EffectParameterInterface::kAfterEffect; ++kind) {
        const uint32_t serialA = SerialOf(a, kind);
        const uint32_t serialB = SerialOf(b, kind);
        if (serialA != serialB)
            return serialA < serialB;
    }
    // Items of one mesh share its cache entry, and so its name.
    if (a->mhMesh.GetHandleObjectInfo() == b->mhMesh.GetHandleObjectInfo())
        return false;
    return a->mhMesh.GetObjectName().compare(b->mhMesh.GetObjectName()) < 0;
}

void RenderQueue::BindMeshStreams(D3DMesh* mesh)
{
    if (!mesh)
        return;
    RenderDevice::SetIndices(mesh->mpIndexBuffer);
    RenderDevice::SetStreamSource(0, mesh->mpPositions);
    if (mesh->mpNormals)
        RenderDevice::SetStreamSource(2, mesh->mpNormals);
    if (mesh->mpTexCoords0)
        RenderDevice::SetStreamSource(1, mesh->mpTexCoords0);
    // The light-map coordinates, or the first set when there are none.
    if (K5VertexBuffer* lightMapCoords = mesh->mpTexCoords1 ? mesh->mpTexCoords1 : mesh->mpTexCoords0)
        RenderDevice::SetStreamSource(9, lightMapCoords);
    if (mesh->mpTangents)
        RenderDevice::SetStreamSource(7, mesh->mpTangents);
    if (mesh->mbDeformable) {
        RenderDevice::SetStreamSource(3, mesh->mpBlendWeights);
        RenderDevice::SetStreamSource(4, mesh->mpBlendIndices);
    }
}

void RenderQueue::DrawTriangleSet(const Item* item)
{
    const D3DMesh::TriangleSet* set = item->mpTriangleSet;
    if (!set)
        return;
    const int minVertex = set->mMinVertIndex;
    const int vertexCount = set->mMaxVertIndex - set->mMinVertIndex + 1;
    if (set->mNumPrimitives > 0)
        RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, minVertex, vertexCount, set->mStartIndex,
                                           set->mNumPrimitives);
    // Strip start offsets with one closing entry; a strip of two indices has no triangle.
    for (int32_t i = 0; i + 1 < set->mTriStrips.mSize; ++i) {
        const int triangles = (int)set->mTriStrips[i + 1] - (int)set->mTriStrips[i] - 2;
        if (triangles > 0)
            RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, minVertex, vertexCount, set->mTriStrips[i],
                                               triangles);
    }
}

void RenderQueue::Flush(int kind)
{
    // Taken out of the global queue: anything queued while the items draw waits for the next
    // flush instead of moving the array under this one.
    std::vector<Item*> items;
    items.swap(Queue());
    if (items.empty()) {
        items.swap(Queue());
        return;
    }
    if (os::IsCallRecordingWanted())
        Journal("RenderQueue.Flush " + std::to_string(kind) + " " + std::to_string(items.size()));
    if (kind != kSubmissionOrder)
        std::sort(items.begin(), items.end(), &CompareItems);
    Item* const sentinel = &Sentinel();
    items.push_back(sentinel);
    RenderDevice::SetBlendMode(RenderDevice::kBlendNormal);

    K5EffectInstance* effect = nullptr;
    uint32_t state = kNoState;
    D3DMesh* mesh = nullptr;
    K5VertexBuffer* stream5 = nullptr;
    size_t runStart = 0;
    int pass = 0;
    int passes = 0;
    bool beginPass = false;
    for (size_t i = 0; i < items.size();) {
        Item* item = items[i];
        const bool continuesRun = item != sentinel && item->mpEffect == effect && item->mState == state;
        if (!continuesRun) {
            // The run ends: its next pass walks it again, or the effect ends. An effect that
            // could not begin drew nothing and has nothing to end.
            if (effect && passes > 0) {
                effect->EndPass();
                Journal("RenderQueue.EndPass");
                if (++pass < passes) {
                    i = runStart;
                    beginPass = true;
                    continue;
                }
                effect->End();
                Journal("RenderQueue.End");
                RenderDevice::SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            }
            if (item == sentinel)
                break;
            if (item->mpEffect) {
                SetRunState(item->mState, kind);
                runStart = i;
                pass = 0;
                passes = item->mpEffect->Begin(nullptr, String());
                if (os::IsCallRecordingWanted())
                    Journal("RenderQueue.Begin " + std::string(EffectName(item->mpEffect)) + " " +
                            std::to_string(passes));
                beginPass = true;
                mesh = nullptr;
                stream5 = nullptr;
            }
            effect = item->mpEffect;
            state = item->mState;
        }
        if (item->mpEffect) {
            D3DMesh* itemMesh = item->mhMesh.GetPtr();
            if (passes > 0 && itemMesh) {
                if (itemMesh != mesh) {
                    BindMeshStreams(itemMesh);
                    mesh = itemMesh;
                }
                if (item->mpStream5 != stream5) {
                    RenderDevice::SetStreamSource(5, item->mpStream5);
                    stream5 = item->mpStream5;
                }
                const bool changed = item->mpEffect->ApplyParameters(item->mpInstance, false);
                if (beginPass) {
                    item->mpEffect->BeginPass(pass);
                    if (os::IsCallRecordingWanted())
                        Journal("RenderQueue.BeginPass " + std::to_string(pass));
                    beginPass = false;
                } else if (changed) {
                    item->mpEffect->CommitChanges();
                    Journal("RenderQueue.CommitChanges");
                }
                DrawTriangleSet(item);
            }
        } else {
            SetNoShaders();
            if (item->mpObject)
                item->mpObject->Draw(kind);
            SetNoShaders();
            mesh = nullptr;
            stream5 = nullptr;
            // The next item always starts a run of its own.
            state = kNoState;
        }
        ++i;
    }

    items.pop_back();
    for (Item* item : items)
        RenderQueueItemPool::Free(item);
    items.clear();
    // The array keeps its capacity for the next pass unless something was queued meanwhile.
    if (Queue().empty())
        items.swap(Queue());

    SkinningMatrixCache::ReleaseAll();
    RenderDevice::SetDepthFunction(3);
    SetNoShaders();
    for (int stream = 0; stream <= 9; ++stream)
        RenderDevice::SetStreamSource(stream, nullptr);
}
