#pragma once
// PlaybackController: the clock under which animated values play. Controllers live in one
// fixed-size pool and in one global list; they are reference-counted by Ptr<PlaybackController>
// (and by the mixer inputs that hold one), but a pointer never deletes a controller: a controller
// whose count has fallen to 0 goes away in the next FreeUnreferenced pass.
//
// Only what other subsystems rely on is here: the count, the pool, the global list, the
// priority and time that mixers read, the flag word, the end and kill callbacks that script
// threads wait on, and the type description by which scripts hold a controller.
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "meta/function/CallbackList.h"
#include "core/memory/GPool.h"
#include "core/TypeName.h"
#include "core/string/String.h"

class MetaClassDescription;

class PlaybackController : public ListNode<PlaybackController> {
public:
    using Pool = GPool<PlaybackController, 512, 512>;

    // Bits of mFlags.
    enum : uint32_t {
        kPlaybackActive = 0x10,
        kPlaybackHasScriptObject = 0x2000,  // a script object is bound to the controller
        kPlaybackKilled = 0x4000,
        // Set on root controllers when the application's activation changes; the sound update
        // moves each sound's channel to its controller's time and clears it.
        kPlaybackRealignSound = 0x400000,
    };

    // Joins the tail of the global list.
    PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;
    // Leaves the global list; a script object bound to the controller is unbound, and the
    // callbacks of both lists are deleted.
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

    // Calls every end callback with the controller and its type description.
    void CallEndCallbacks();
    // Deactivates the controller, calls every kill callback the same way and marks it killed.
    // The end callbacks do not run.
    void Kill();

    // The topmost controller of the parent chain. Controllers have no parents yet, so each is its
    // own root.
    Ptr<PlaybackController> GetRootController();

    // No type tag; operation 18 marks the controller as held by a script object, 19 clears the
    // mark. New takes a cell from the pool.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Per frame: advances every controller by the frame time (the raw time is the frame's
    // measured time before clamping and scaling).
    static void UpdateAll(float frameTime, float rawFrameTime);
    // Ends every controller, then frees the unreferenced ones.
    static void KillAll();

    // Length in seconds and name; the time is what mixers and text objects read.
    float GetLength() const { return mLength; }
    void SetLength(float length) { mLength = length; }
    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    float GetTime() const { return mTime; }
    void SetTime(float time) { mTime = time; }

    int32_t mRefCount = 0;
    int32_t mPriority = 0;  // mixing priority, higher first
    float mTime = 0.0f;     // current time in seconds
    uint32_t mFlags = 0;
    // The scene the controller plays in, as a weak id of the scenes' slot table (0: none).
    uint32_t mSceneId = 0;
    CallbackList mEndCallbacks;
    CallbackList mKillCallbacks;
    float mLength = 0.0f;
    String mName;
};

QV_PTR_REFCOUNT_HOOK(PlaybackController, PlaybackController::ModifyRefCount);
QV_META_TYPE_NAME(PlaybackController, "class PlaybackController");
