#pragma once
// Periodic: the base of objects that want one call per frame. Every live object is in one
// process-wide list; a new object goes to the head, so it is called first. The main loop walks
// the list from the head once per frame when time has advanced. A PeriodicCall must not destroy
// its own object or the next one in the list.
#include <cstdint>

#include "core/container/LinkedList.h"

class Periodic : public ListNode<Periodic> {
public:
    Periodic();
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;
    // Leaves the list (an object that is in no list is left alone).
    virtual ~Periodic();

    // The per-frame step; it reads the frame clock itself.
    virtual void PeriodicCall() = 0;

    static LinkedList<Periodic>& GetList();
    // Calls every object from the head, following each one's next link after its call.
    static void CallAll();
    // Counts the walks of CallAll: objects that read the same value at every call of one walk
    // (a frame clock) can read it once per walk.
    static uint32_t GetWalkCount() { return sWalkCount; }

private:
    static inline uint32_t sWalkCount = 0;
};
