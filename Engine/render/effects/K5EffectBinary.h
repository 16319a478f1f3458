#pragma once
// K5EffectBinary (type tag "k5fxb"): the precompiled data of one effect, a resource read through
// the object cache. It records the effect source and the macros the data was compiled with and
// the name the effect is registered under, and holds one compiled-data entry per platform the
// data was built for; platform 0 is what this device can create an effect from.
//
// Stored form: the four described members, then a 32-bit entry count and per entry a 32-bit
// platform, a 32-bit size and that many bytes. Binaries are game data: the count and each size
// are checked against the bytes left and a cap before anything is allocated, and a binary that
// does not read whole fails to load. Entries of a platform other than 0 and 1 are skipped with a
// warning.
#include <cstdint>
#include <vector>

#include "core/container/DCArray.h"
#include "core/container/LinkedList.h"
#include "core/string/String.h"
#include "core/TypeName.h"
#include "meta/MetaOperation.h"

class HandleObjectInfo;
class K5D3DXEffect;
class K5Effect;
class MetaClassDescription;

class K5EffectBinary {
public:
    // Data this device creates effects from; platform 1 is stored and never used here.
    static constexpr uint32_t kPlatformPC = 0;
    static constexpr uint32_t kPlatformOther = 1;
    // The most entries, and the most bytes of one entry, a binary may hold.
    static constexpr uint32_t kMaxEntries = 16;
    static constexpr uint32_t kMaxEntryBytes = 1u << 20;

    struct Entry : ListNode<Entry, 0> {
        std::vector<uint8_t> mData;
        uint32_t mPlatform = 0;
        uint32_t GetSize() const { return (uint32_t)mData.size(); }
    };

    K5EffectBinary() = default;
    // The entries are freed with the binary. A binary is never copied: its cache entry owns it.
    ~K5EffectBinary();
    K5EffectBinary(const K5EffectBinary&) = delete;
    K5EffectBinary& operator=(const K5EffectBinary&) = delete;

    // Appends an entry holding a copy of the bytes.
    void AddEntry(uint32_t platform, const void* data, uint32_t size);
    void ClearEntries();
    LinkedList<Entry, 0>& GetEntries() { return mEntries; }
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }

    // The effect already made under the effect name, else one made from the first platform-0
    // entry; none (with a console line) when there is no such entry or creation fails.
    K5Effect* GetEffect();
    // An effect from one entry; none, with a console line, for an entry of another platform,
    // without data, or whose data the effect library refuses.
    static K5D3DXEffect* CreateEffect(const String& name, const K5EffectBinary& binary, const Entry& entry);

    // Type description: tag "k5fxb", the members below; Serialize (20) reads and writes the
    // members and the entries; operation 0 keeps the cache entry.
    static void InitMetaClassDescription(MetaClassDescription& d);
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);
    static MetaOpResult MetaOperation_SetHandleObjectInfo(void* pObj, MetaClassDescription* pDesc,
                                                          MetaMemberDescription* pMember, void* pUserData);

    // ---- Described members, in stored order ----
    String mFxFileName;
    unsigned long long mFxFileTimestamp = 0;
    DCArray<String> mFlags;
    String mEffectName;

private:
    LinkedList<Entry, 0> mEntries;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

QV_META_TYPE_NAME(K5EffectBinary, "class K5EffectBinary");

// Writes the binary as a file at the path (engine form); true when the file was written whole.
// Shared by tests, seeds and tools that make effect binaries.
bool WriteEffectBinary(const String& path, K5EffectBinary& binary);
