#pragma once
// PlaybackController: the clock under which animated values play. Controllers live in one
// fixed-size pool and in one global list; they are reference-counted by Ptr<PlaybackController>
// (and by the mixer inputs that hold one), but a pointer never deletes a controller: a controller
// whose count has fallen to 0 goes away in the next FreeUnreferenced pass.
//
// Only what the reflection layer and the mixers rely on is here: the count, the pool, the
// global list, and the priority and time that mixers read.
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/memory/GPool.h"

class PlaybackController : public ListNode<PlaybackController> {
public:
    using Pool = GPool<PlaybackController, 512, 512>;

    // Joins the tail of the global list.
    PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;
    // Leaves the global list.
    virtual ~PlaybackController();

    // Controllers take their cells from the pool; `delete` destroys and returns the cell.
    // Without a cell `new` answers null (the allocation function is noexcept).
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t, void* pCell) noexcept { return pCell; }
    static void operator delete(void* pCell);
    static void operator delete(void*, void*) noexcept {}

    static Pool& GetPool();
    static LinkedList<PlaybackController>& GetList();

    // Deletes every controller whose mRefCount is 0, and repeats while a pass deleted any.
    static void FreeUnreferenced();

    // The Ptr hook: raises or lowers mRefCount; never deletes.
    static void ModifyRefCount(PlaybackController* pController, int delta);

    int32_t mRefCount = 0;
    int32_t mPriority = 0;  // mixing priority, higher first
    float mTime = 0.0f;     // current time in seconds
};

QV_PTR_REFCOUNT_HOOK(PlaybackController, PlaybackController::ModifyRefCount);
