#pragma once
// Id-slot tables give live objects 32-bit handles that stay safe after the object is gone. A
// handle is serial * 65536 + slot index; the slot's serial counts its uses, so a handle whose slot
// has been released or reused no longer resolves. 0 is the null handle: a full table answers it,
// and it never resolves.
//
// Serials are 16 bits and skip 0 when they wrap, so slot 0 never yields the null handle. A handle
// naming a slot outside the table resolves to null, and releasing such a slot, or a slot that is
// already free, changes nothing.
#include <cstdint>

template <int N>
class ObjectSlotTable {
    static_assert(N > 0 && N <= 65536, "slot indexes are 16 bits");

public:
    struct Slot {
        uint16_t mInUse = 0;
        uint16_t mSerial = 0;
        void* mpObject = nullptr;
        Slot* mpNextFree = nullptr;
    };

    static constexpr int kSlotCount = N;

    constexpr ObjectSlotTable() { Build(); }
    ObjectSlotTable(const ObjectSlotTable&) = delete;
    ObjectSlotTable& operator=(const ObjectSlotTable&) = delete;

    // Chains every slot into the free list in index order; a second build does nothing.
    constexpr void Build()
    {
        if (mbBuilt)
            return;
        for (int i = 0; i < N; ++i) {
            mSlots[i].mInUse = 0;
            mSlots[i].mSerial = 0;
            mSlots[i].mpObject = nullptr;
            mSlots[i].mpNextFree = i + 1 < N ? &mSlots[i + 1] : nullptr;
        }
        mpFreeHead = &mSlots[0];
        mbBuilt = true;
    }

    // A handle for the object, or 0 when every slot is in use. The most recently released slot
    // is reused first.
    uint32_t Acquire(void* pObject)
    {
        Slot* slot = mpFreeHead;
        if (!slot)
            return 0;
        mpFreeHead = slot->mpNextFree;
        if (++slot->mSerial == 0)
            slot->mSerial = 1;
        slot->mpObject = pObject;
        slot->mInUse = 1;
        return ((uint32_t)slot->mSerial << 16) | (uint32_t)(slot - mSlots);
    }

    // The handle's object, or null when its slot is free, reused since, or not in the table.
    void* Resolve(uint32_t handle) const
    {
        uint32_t index = handle & 0xFFFFu;
        if (index >= (uint32_t)N)
            return nullptr;
        const Slot& slot = mSlots[index];
        if (slot.mInUse != 1 || slot.mSerial != (uint16_t)(handle >> 16))
            return nullptr;
        return slot.mpObject;
    }

    // Frees the slot named by the low 16 bits (a slot index or a handle). The serial stays, so
    // the slot's old handles no longer resolve.
    void Release(uint32_t slotIndex)
    {
        uint32_t index = slotIndex & 0xFFFFu;
        if (index >= (uint32_t)N || mSlots[index].mInUse != 1)
            return;
        Slot& slot = mSlots[index];
        slot.mInUse = 0;
        slot.mpNextFree = mpFreeHead;
        mpFreeHead = &slot;
    }

    const Slot& GetSlot(int index) const { return mSlots[index]; }

private:
    Slot mSlots[N];
    Slot* mpFreeHead = nullptr;
    bool mbBuilt = false;
};

// The table of cameras.
class IdSlotTable : public ObjectSlotTable<4096> {
public:
    static IdSlotTable& Instance();
};

// The agents' table is built at compile time, so its getter is a plain address that inlines
// into every agent look-up.
extern ObjectSlotTable<4096> gObjectSlotTable1;
inline ObjectSlotTable<4096>& GetObjectSlotTable1() { return gObjectSlotTable1; }  // agents
ObjectSlotTable<4096>& GetObjectSlotTable2();  // scenes
ObjectSlotTable<4096>& GetObjectSlotTable3();  // dialog nodes and conditions
ObjectSlotTable<1024>& GetObjectSlotTable4();  // dialog node instances
ObjectSlotTable<1024>& GetObjectSlotTable5();  // dialog condition instances
ObjectSlotTable<1024>& GetObjectSlotTable6();  // further dialog run-time objects
