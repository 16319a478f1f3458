/*
 * Keeps the process-wide list that constructors join, destructors leave and the frame walk
 * follows.
 */
#include "core/Periodic.h"

LinkedList<Periodic>& Periodic::GetList()
{
    // Built on first use, so objects constructed during static initialisation find it ready.
    static LinkedList<Periodic> list;
    return list;
}

Periodic::Periodic() { GetList().AddHead(this); }

Periodic::~Periodic() { GetList().Remove(this); }

void Periodic::CallAll()
{
    LinkedList<Periodic>& list = GetList();
    ++sWalkCount;
    for (Periodic* p = list.GetHead(); p; p = LinkedList<Periodic>::Next(p))
        p->PeriodicCall();
}
