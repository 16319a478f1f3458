#pragma once
// RenderQueue: on the new rendering road every render object of a scene pass puts draw items into
// this one global queue instead of drawing, and the pass ends with a flush. The flush orders the
// items so that items with the same effect, render state and parameter values follow each other,
// sets the render state once per run, runs the effect's passes over each run and draws each
// triangle set from its mesh's index buffer and vertex streams. Items without an effect stand for
// render objects that draw themselves: the flush calls their Draw at their sorted place.
//
// Items come from RenderQueueItemPool: a block of 2000 at first, and another block of 2000 each
// time the free items run out, so no item is ever refused.
//
// With call recording on, the flush of a queue that holds items writes its effect steps into the
// call journal ("RenderQueue.Flush <kind> <items>", "RenderQueue.Begin <effect> <passes>",
// "RenderQueue.BeginPass <pass>", "RenderQueue.CommitChanges", "RenderQueue.EndPass",
// "RenderQueue.End"), between the device calls they cause.
#include <cstddef>
#include <cstdint>

#include "render/objects/D3DMesh.h"
#include "render/objects/RenderObject_Mesh.h"
#include "resources/cache/Handle.h"

class K5EffectInstance;
class K5VertexBuffer;
class RenderObjectInterface;

class RenderQueue {
public:
    // Queue kinds: the argument of Flush.
    enum Kind : int {
        kSorted = 0,
        kSubmissionOrder = 1,
        kSortedBlendNormal = 2,  // every run's blend mode forced to normal
    };

    // mState bits: 0-7 depth function (0-7), 8-15 blend mode (0-9), 16 depth test, 17 depth
    // write, 18 mirrored (cull counter-clockwise faces), 19 double-sided (no culling; wins over
    // 18); the rest zero.
    static constexpr uint32_t kStateDepthTest = 1u << 16;
    static constexpr uint32_t kStateDepthWrite = 1u << 17;
    static constexpr uint32_t kStateMirrored = 1u << 18;
    static constexpr uint32_t kStateDoubleSided = 1u << 19;
    static constexpr uint32_t PackState(int depthFunction, int blendMode, uint32_t flags)
    {
        return ((uint32_t)depthFunction & 0xFFu) | (((uint32_t)blendMode & 0xFFu) << 8) | flags;
    }

    // One draw item. While queued its mesh handle holds one lock on the mesh.
    struct Item {
        // The object that queued the item; its render layer is the first sort key. For an item
        // without effect, the object that draws itself.
        RenderObjectInterface* mpObject = nullptr;
        // The effect that draws the item; null for an item its object draws itself.
        K5EffectInstance* mpEffect = nullptr;
        // The parameter interfaces bound for the triangle set, and their serials.
        RenderObject_Mesh::TriangleSetInstance* mpInstance = nullptr;
        HandleLock<D3DMesh> mhMesh;
        D3DMesh::TriangleSet* mpTriangleSet = nullptr;
        // The per-object buffer bound on stream 5.
        K5VertexBuffer* mpStream5 = nullptr;
        uint32_t mState = 0;

        // The order in which the item was queued (items without effect sort by it).
        uint32_t mSubmission = 0;

    private:
        friend class RenderQueueItemPool;
        // Pool bookkeeping: the next free item and the free marker while the item is free.
        Item* mpNextFree = nullptr;
        uint32_t mPoolMarker = 0;
    };

    // A cleared item from the pool, appended to the queue; the caller fills it.
    static Item* Add();
    // Draws and empties the queue (kinds 0-2; any other behaves as 0).
    static void Flush(int kind);
    // True when a goes before b: by render layer; within a layer items without effect first,
    // among themselves in submission order; then by effect, state word, the serials of interface
    // kinds 0-5 and the mesh name. A strict weak order.
    static bool CompareItems(const Item* a, const Item* b);
    // The mesh's index buffer and vertex streams.
    static void BindMeshStreams(D3DMesh* mesh);
    // The item's triangle list, then its strips.
    static void DrawTriangleSet(const Item* item);

    // The items queued and not yet flushed.
    static size_t GetCount();
};

// The fixed pool of draw items, grown a block at a time when it runs dry.
class RenderQueueItemPool {
public:
    static constexpr int kBlockItems = 2000;
    static constexpr uint32_t kFreeMarker = 0x12345678u;

    // At start-up: the first block of `count` items when none exists yet, all of them free.
    static void Init(int count);
    // A free item (cleared when asked); when none is free another block of kBlockItems is
    // chained in, with one "Render" line.
    static RenderQueue::Item* Alloc(bool clear);
    // Clears the item (its mesh handle unlocked and released) and puts it back on the free list.
    static void Free(RenderQueue::Item* item);
    // At exit: every item still out is freed as above; answers how many were.
    static int FreeAll();

    static int GetCapacity();
    static int GetFreeCount();
    static int GetBlockCount();

private:
    static bool AddBlock(int count);
    static void PushFree(RenderQueue::Item* item);
};
