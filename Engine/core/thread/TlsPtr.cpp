/*
 * Keeps the live pointers in a doubly linked list: the constructor appends at the tail and the
 * destructor unlinks from any position. No lock guards the links or the count.
 */
#include "core/thread/TlsPtr.h"

namespace {
struct TlsPtrList {
    int mCount;
    TlsPtrBase* mpHead;
    TlsPtrBase* mpTail;
};
// Constant-initialised, so pointers made by static initialisers in any order find it ready.
constinit TlsPtrList sList = {0, nullptr, nullptr};
} // namespace

TlsPtrBase::TlsPtrBase()
{
    mpPrev = sList.mpTail;
    if (sList.mpTail)
        sList.mpTail->mpNext = this;
    else
        sList.mpHead = this;
    sList.mpTail = this;
    ++sList.mCount;
}

TlsPtrBase::~TlsPtrBase()
{
    // A missing neighbour means this is an end of the list, so the head or tail moves instead;
    // removing the sole entry leaves both null.
    if (mpPrev)
        mpPrev->mpNext = mpNext;
    else
        sList.mpHead = mpNext;
    if (mpNext)
        mpNext->mpPrev = mpPrev;
    else
        sList.mpTail = mpPrev;
    --sList.mCount;
}

TlsPtrBase* TlsPtrBase::GetHead() { return sList.mpHead; }
TlsPtrBase* TlsPtrBase::GetTail() { return sList.mpTail; }
int TlsPtrBase::GetCount() { return sList.mCount; }
