#include "script/ScriptMemoryPool.h"

#include <algorithm>
#include <cstring>

#include "core/memory/EngineHeap.h"
#include "core/memory/Tlsf.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptSandbox.h"

namespace {

struct PoolState {
    char* mpRegion = nullptr;
    tlsf_pool mAllocator = nullptr;
    size_t mSize = ScriptMemoryPool::kRegionSize;
    size_t mBytesInUse = 0;
    size_t mPeakBytesInUse = 0;

    // The program's end frees the region.
    ~PoolState() { ScriptMemoryPool::Destroy(); }
};

PoolState sPool;

void CountBlock(size_t oldBytes, size_t newBytes)
{
    sPool.mBytesInUse = sPool.mBytesInUse - oldBytes + newBytes;
    if (sPool.mBytesInUse > sPool.mPeakBytesInUse)
        sPool.mPeakBytesInUse = sPool.mBytesInUse;
}

} // namespace

void ScriptMemoryPool::Create()
{
    if (sPool.mpRegion)
        return;
    char* region = static_cast<char*>(EngineHeap::Alloc(kRegionSize));
    if (!region)
        return;
    tlsf_pool allocator = tlsf_create(region, kRegionSize);
    if (!allocator) {
        EngineHeap::Free(region);
        return;
    }
    sPool.mpRegion = region;
    sPool.mAllocator = allocator;
    sPool.mBytesInUse = 0;
}

void ScriptMemoryPool::Destroy()
{
    if (!sPool.mpRegion || sPool.mBytesInUse != 0)
        return;
    tlsf_destroy(sPool.mAllocator);
    EngineHeap::Free(sPool.mpRegion);
    sPool.mpRegion = nullptr;
    sPool.mAllocator = nullptr;
}

bool ScriptMemoryPool::Exists() { return sPool.mpRegion != nullptr; }

bool ScriptMemoryPool::Owns(const void* block)
{
    const char* p = static_cast<const char*>(block);
    return sPool.mpRegion && p >= sPool.mpRegion && p < sPool.mpRegion + sPool.mSize;
}

void* ScriptMemoryPool::Realloc(void* block, size_t size)
{
    if (!sPool.mAllocator)
        return nullptr;
    const size_t oldBytes = tlsf_block_size(block);
    void* result = tlsf_realloc(sPool.mAllocator, block, size);
    // A failed resize leaves the old block; a size of 0 frees it.
    if (result || size == 0)
        CountBlock(oldBytes, tlsf_block_size(result));
    return result;
}

void ScriptMemoryPool::Free(void* block)
{
    if (!block || !sPool.mAllocator)
        return;
    CountBlock(tlsf_block_size(block), 0);
    tlsf_free(sPool.mAllocator, block);
}

size_t ScriptMemoryPool::GetBlockSize(const void* block) { return tlsf_block_size(const_cast<void*>(block)); }

size_t ScriptMemoryPool::GetSize() { return sPool.mSize; }

size_t ScriptMemoryPool::GetBytesInUse() { return sPool.mBytesInUse; }

size_t ScriptMemoryPool::GetPeakBytesInUse() { return sPool.mPeakBytesInUse; }

// ---------------------------------------------------------------------------------------------
// The script state's allocation hooks and the collector threshold

namespace {
// Blocks of this size and more go to the engine heap.
constexpr size_t kLargeBlock = 4096;
} // namespace

void* ScriptManager::ScriptRealloc(void* block, size_t size)
{
    if (size == 0) {
        ScriptFree(block);
        return nullptr;
    }
    // A block in the engine heap stays there.
    if (block && !ScriptMemoryPool::Owns(block))
        return EngineHeap::Realloc(block, size);
    if (size < kLargeBlock) {
        if (void* result = ScriptMemoryPool::Realloc(block, size))
            return result;
    }
    // Large, or the pool is full: the block moves to the engine heap with its contents.
    void* result = EngineHeap::Alloc(size);
    if (!result)
        return nullptr;
    if (block) {
        std::memcpy(result, block, std::min(ScriptMemoryPool::GetBlockSize(block), size));
        ScriptMemoryPool::Free(block);
    }
    return result;
}

void ScriptManager::ScriptFree(void* block)
{
    if (!block)
        return;
    if (ScriptMemoryPool::Owns(block))
        ScriptMemoryPool::Free(block);
    else
        EngineHeap::Free(block);
}

// Whether a script is running: the main state has a call in progress (every script runs inside
// a call the engine made on it). The engine's own pushes between calls are not held to the cap,
// so that an allocation the engine makes outside a protected call never fails on its account.
static bool IsScriptRunning()
{
    lua_State* main = GetScriptManagerState().mpMainState;
    lua_Debug ar;
    return main && lua_getstack(main, 0, &ar) != 0;
}

void* ScriptManager::Alloc(void*, void* block, size_t oldSize, size_t newSize)
{
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        ScriptFree(block);
        ScriptSandbox::CountScriptBytes(held, 0);
        return nullptr;
    }
    // Past the cap the library reports "not enough memory" to the script.
    if (newSize > held && !ScriptSandbox::FitsUnderCap(newSize - held) && IsScriptRunning())
        return nullptr;
    void* result = ScriptRealloc(block, newSize);
    if (result)
        ScriptSandbox::CountScriptBytes(held, newSize);
    return result;
}

int ScriptManager::GetCollectThresholdKb() { return (int)(ScriptMemoryPool::GetSize() / 1024) - 1024; }

void ScriptManager::GarbageCollect(bool now)
{
    lua_State* L = GetState();
    if (!L)
        return;
    if (now)
        Lua50::SetGCThreshold(L, 0);
    else
        Lua50::HoldGCBudget(L, GetCollectThresholdKb());
}
