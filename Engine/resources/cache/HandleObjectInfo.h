#pragma once
// The object cache's entry for one named resource. It holds the object once loaded, the type
// description that loads, saves and deletes it, state flags, the frame of last use, and two
// counts: the handles (and script references) that refer to it and the locks that keep its
// object in memory. Entries come from a pool, sit in one global list and are freed in a batch
// once no handle refers to them.
//
// The entries that the cache may flush (purgeable, neither loaded nor non-purgeable, held only by
// the cache) are noted as they become so, in the order of the global list, so that a flush pass
// visits those instead of every entry. Likewise the entries whose handle count is 0 (made, or
// fallen to 0) are kept in a second list, so that freeing the unreferenced entries visits those.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/memory/GPool.h"
#include "core/string/String.h"
#include "meta/MetaOperations.h"
#include "core/TypeName.h"

class MetaClassDescription;

class HandleObjectInfo : public ListNode<HandleObjectInfo, 0>, public ListNode<HandleObjectInfo, 1> {
public:
    enum : uint32_t {
        eNonPurgeable = 0x1,    // never unloaded or flushed by the cache
        ePurgeable = 0x2,       // belongs to the cache (sits in a bucket)
        eLoadPending = 0x1000,  // loaded on the next access
        eLoadFailed = 0x2000,   // every later load fails at once until the state is reset
        eLoaded = 0x4000,
        eUnloaded = 0x8000,     // unloaded by the cache (set with load pending)
        eLoading = 0x10000,     // the type's Load operation is running
        eLoadStateMask = eLoadPending | eLoadFailed | eLoaded | eUnloaded,
        eBucketMask = 0xFF000000u,
    };
    static constexpr int kBucketShift = 24;

    // The user data of the Load meta operation: file name, succeeded, object.
    using LoadRequest = MetaLoadRequest;

    using Pool = GPool<HandleObjectInfo, 5120, 1024>;
    static Pool& GetPool();

    HandleObjectInfo() = default;
    HandleObjectInfo(const String& name, MetaClassDescription* type, void* object);
    ~HandleObjectInfo()
    {
        ForgetNotedFlushable();
        ForgetUnreferencedCandidate();
    }
    HandleObjectInfo(const HandleObjectInfo&) = delete;
    HandleObjectInfo& operator=(const HandleObjectInfo&) = delete;

    // A new entry from the pool, appended to the global list. Its counts start at 0.
    static Ptr<HandleObjectInfo> Create(const String& name, MetaClassDescription* type, void* object);

    // The bucket of a name as stored: the top 8 bits of its CRC-32.
    static uint32_t GetBucketIndex(const String& name) { return name.CRC32(true) >> kBucketShift; }
    uint32_t GetBucketIndex() const { return mFlags >> kBucketShift; }

    // Loads the object unless it is loaded or has failed; an empty file name means the entry's.
    bool EnsureIsLoaded(const String& fileName = String());
    // Resets the load state and loads again.
    bool Reload(const String& fileName = String());
    bool Unload();
    bool QuickSave();

    void SetHandleObjectPointer(void* object);
    void ModifyHandleCount(int delta);
    void ModifyLockCount(int delta);
    void ResetLoadState();
    void SetNonPurgeable(bool on);
    void SetPurgeable(bool on);

    // Usable: not failed, and either not owned by the cache or loaded.
    bool IsUsable() const
    {
        return !(mFlags & eLoadFailed) && (!(mFlags & ePurgeable) || (mFlags & eLoaded));
    }
    // Owned by the cache, neither non-purgeable nor locked, and holding an object.
    bool IsUnloadable() const
    {
        return !(mFlags & eNonPurgeable) && (mFlags & ePurgeable) && mLockCount <= 0 && mpObject;
    }
    // Owned by the cache, neither loaded nor non-purgeable, and held by nothing but the cache:
    // an entry whose object is gone and that no one else refers to.
    bool IsFlushableUnloaded() const
    {
        return (mFlags & ePurgeable) && !(mFlags & (eLoaded | eNonPurgeable)) && mHandleCount == 1;
    }

    // Takes the noted entry that comes first in the global list at or after the position, and
    // moves the position past it; null when there is none. Every entry that is flushable has been
    // noted (a noted entry may have stopped being flushable since). Entries noted while a caller
    // steps through them are found when they lie ahead of its position, as a walk of the global
    // list would find them.
    static HandleObjectInfo* TakeNextNotedFlushable(uint64_t& position);
    // True once, after noting an entry failed for want of memory: the caller then walks the whole
    // global list instead.
    static bool TakeNotedFlushablesIncomplete();

    // Moves the unloadable entries to the head of the global list, least recently used first;
    // with a type, entries of other types go to the tail instead. The others keep their order.
    static void SortByLastUse(MetaClassDescription* type);

    // Frees every entry whose handle count is 0, when any count has dropped to 0 since the last
    // pass. Objects still held by such entries are not deleted.
    static void DeleteUnreferenced();
    static int32_t GetUnreferencedCount();
    static LinkedList<HandleObjectInfo, 0>& GetGlobalList();

    // The shared entry of the empty name: no type, no object, non-purgeable and load failed.
    static void CreateEmptyNameEntry();
    static void ReleaseEmptyNameEntry();
    static HandleObjectInfo* GetEmptyNameEntry();

    static void InitMetaClassDescription(MetaClassDescription& d);

    // What every handle access reads lies beside the list links, ahead of the name.
    void* mpObject = nullptr;
    MetaClassDescription* mpObjectDescription = nullptr;
    uint32_t mFlags = 0;
    int32_t mLastUsedFrame = -1;
    int32_t mHandleCount = 0;
    int32_t mLockCount = 0;
    String mObjectName;

private:
    // Detaches the held object and deletes it through the type.
    void DeleteObject();
    // Notes the entry when it is flushable and not noted yet. Called wherever an entry can become
    // flushable: its handle count falling to 1, purgeable set, loaded or non-purgeable cleared.
    void NoteIfFlushable();
    void ForgetNotedFlushable();
    // Keeps the entry in the list of entries that may have no handle, while its count is 0.
    void NoteUnreferencedCandidate();
    void ForgetUnreferencedCandidate();

    // The entry's position in the global list: higher for entries further back.
    uint64_t mListOrder = 0;
    bool mbNotedFlushable = false;
    bool mbUnreferencedCandidate = false;
};

QV_META_TYPE_NAME(HandleObjectInfo, "class HandleObjectInfo");
