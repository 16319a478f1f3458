#pragma once
// Intrusive doubly linked lists. A class that lives in a list derives from ListNode<T, N>; N tells
// apart the lists one object can be in at the same time. LinkedList<T, N> keeps a count, a head
// and a tail and allocates nothing.
//
// Lists may change while they are walked: walk them with Walk() (or WalkBackward()), and any
// element may be removed or deleted during the walk, the current one and the next one included.
// A walk visits every element that is in the list when the walk reaches it, so elements added
// ahead of the walk are visited too.
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/TypeName.h"
#include "core/memory/EngineHeap.h"

template <class T, int N>
class LinkedList;

template <class T, int N = 0>
class ListNode {
public:
    ListNode() = default;
    // A copy starts in no list: links are never copied.
    ListNode(const ListNode&) {}
    ListNode& operator=(const ListNode&) { return *this; }

private:
    friend class LinkedList<T, N>;
    T* mpPrev = nullptr;
    T* mpNext = nullptr;
};

template <class T, int N = 0>
class LinkedList {
    using Node = ListNode<T, N>;

public:
    // A walk over the list that follows removals made while it is under way.
    class Walker {
    public:
        Walker(LinkedList& list, bool backward) : mpList(&list), mbBackward(backward)
        {
            mpNextWalker = list.mpWalkers;
            // The walker unlinks itself in its destructor; the list never keeps it longer.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
            list.mpWalkers = this;
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
        }
        ~Walker()
        {
            if (!mpList)
                return;
            for (Walker** pp = &mpList->mpWalkers; *pp; pp = &(*pp)->mpNextWalker) {
                if (*pp == this) {
                    *pp = mpNextWalker;
                    break;
                }
            }
        }
        Walker(const Walker&) = delete;
        Walker& operator=(const Walker&) = delete;

        // The next element of the walk, or null at its end.
        T* Next()
        {
            if (!mpList)
                return nullptr;
            T* pCur;
            if (!mbStarted) {
                mbStarted = true;
                pCur = mbBackward ? mpList->mpTail : mpList->mpHead;
            } else if (mbResume) {
                pCur = mpResume;
                mbResume = false;
                mpResume = nullptr;
            } else {
                pCur = mpCurrent ? Step(mpCurrent) : nullptr;
            }
            mpCurrent = pCur;
            return pCur;
        }

        struct Iterator {
            Walker* mpWalker;
            T* mpCur;
            T* operator*() const { return mpCur; }
            Iterator& operator++()
            {
                mpCur = mpWalker->Next();
                return *this;
            }
            bool operator!=(const Iterator& other) const { return mpCur != other.mpCur; }
        };
        Iterator begin() { return {this, Next()}; }
        Iterator end() { return {this, nullptr}; }

    private:
        friend class LinkedList;
        T* Step(T* p) const { return mbBackward ? LinkedList::Prev(p) : LinkedList::Next(p); }

        // Called while p is still linked, just before the list unlinks it.
        void OnRemove(T* p)
        {
            if (mbResume) {
                if (mpResume == p)
                    mpResume = Step(p);
            } else if (mpCurrent == p) {
                mpResume = Step(p);
                mbResume = true;
                mpCurrent = nullptr;
            }
        }

        LinkedList* mpList;
        Walker* mpNextWalker = nullptr;
        T* mpCurrent = nullptr;
        T* mpResume = nullptr;
        bool mbStarted = false;
        bool mbResume = false;
        bool mbBackward;
    };

    LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;
    // Walks still under way end; the elements are left as they are.
    ~LinkedList()
    {
        for (Walker* w = mpWalkers; w; w = w->mpNextWalker)
            w->mpList = nullptr;
    }

    // Never serialised; ObjectState walks the elements from the head (meta/MetaContainerDescriptions.h).
    using DescribedInMeta = LinkedList;

    int32_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    T* GetHead() const { return mpHead; }
    T* GetTail() const { return mpTail; }
    static T* Next(const T* p) { return Links(p).mpNext; }
    static T* Prev(const T* p) { return Links(p).mpPrev; }

    Walker Walk() { return Walker(*this, false); }
    Walker WalkBackward() { return Walker(*this, true); }

    // Links the object in front of position; a null position appends at the tail.
    void Insert(T* pPosition, T* pObj)
    {
        if (!pObj)
            return;
        Node& n = Links(pObj);
        if (!pPosition) {
            n.mpPrev = mpTail;
            n.mpNext = nullptr;
            if (mpTail)
                Links(mpTail).mpNext = pObj;
            else
                mpHead = pObj;
            mpTail = pObj;
        } else {
            Node& pos = Links(pPosition);
            n.mpPrev = pos.mpPrev;
            n.mpNext = pPosition;
            if (pos.mpPrev)
                Links(pos.mpPrev).mpNext = pObj;
            else
                mpHead = pObj;
            pos.mpPrev = pObj;
        }
        ++mCount;
    }
    void AddTail(T* pObj) { Insert(nullptr, pObj); }
    void AddHead(T* pObj) { Insert(mpHead, pObj); }

    // Unlinks the object wherever it is and answers the object that followed it. An object that
    // is neither head nor tail and lacks a neighbour is in no list: nothing changes.
    T* Remove(T* pObj)
    {
        if (!pObj)
            return nullptr;
        if (pObj == mpHead) {
            T* pNext = Links(pObj).mpNext;
            NotifyRemove(pObj);
            mpHead = pNext;
            if (pNext)
                Links(pNext).mpPrev = nullptr;
            else
                mpTail = nullptr;
            ClearLinks(pObj);
            --mCount;
            return pNext;
        }
        if (pObj == mpTail) {
            RemoveTail();
            return nullptr;
        }
        Node& n = Links(pObj);
        if (!n.mpPrev || !n.mpNext)
            return nullptr;
        T* pNext = n.mpNext;
        NotifyRemove(pObj);
        Links(n.mpPrev).mpNext = pNext;
        Links(pNext).mpPrev = n.mpPrev;
        ClearLinks(pObj);
        --mCount;
        return pNext;
    }

    // Unlinks the tail and answers it (null for an empty list).
    T* RemoveTail()
    {
        T* pObj = mpTail;
        if (!pObj)
            return nullptr;
        NotifyRemove(pObj);
        mpTail = Links(pObj).mpPrev;
        if (mpTail)
            Links(mpTail).mpNext = nullptr;
        else
            mpHead = nullptr;
        ClearLinks(pObj);
        --mCount;
        return pObj;
    }

    // Removes every object from the head and deletes it; each object's links are null by the
    // time its destructor runs.
    void DeleteAll()
    {
        while (T* pObj = mpHead) {
            Remove(pObj);
            delete pObj;
        }
    }

    // For lists of plain records owned by the list: removes every record from the head, runs its
    // own destructor (when it has one) and returns it to the engine heap.
    void FreeAll()
    {
        while (T* pObj = mpHead) {
            Remove(pObj);
            if constexpr (!std::is_trivially_destructible_v<T>)
                pObj->~T();
            EngineHeap::Free(pObj);
        }
    }

private:
    static Node& Links(const T* p) { return *static_cast<Node*>(const_cast<T*>(p)); }
    static void ClearLinks(T* p)
    {
        Links(p).mpPrev = nullptr;
        Links(p).mpNext = nullptr;
    }
    void NotifyRemove(T* pObj)
    {
        for (Walker* w = mpWalkers; w; w = w->mpNextWalker)
            w->OnRemove(pObj);
    }

    int32_t mCount = 0;
    T* mpHead = nullptr;
    T* mpTail = nullptr;
    Walker* mpWalkers = nullptr;
};

template <class T, int N>
struct MetaTypeName<LinkedList<T, N>> {
    static const char* Get()
    {
        static const std::string sIndex = std::to_string(N);
        static const char* sName = Meta::ComposeTemplateName("class LinkedList", {MetaTypeName<T>::Get(), sIndex.c_str()});
        return sName;
    }
};
