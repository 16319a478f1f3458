#pragma once
// Type descriptions of the container kinds and their meta operations. Each container template
// fills its own description through the filler of its kind below (from its static
// InitMetaClassDescription), so every instance has its own static records and operations compiled
// for its element types. Element work always goes through the element type's own description:
// its installed operation, else the id's default.
//
// Stored forms: a 4-byte signed count, then the elements back to back (a map writes each key,
// then its value); SArray<T,N> writes its N elements without a count. Reading appends to (or, for
// maps and sets, merges into) what the container already holds. A count read from a stream is
// checked against the bytes that remain and against a sane maximum before anything is allocated.
//
// The containers live in core and know nothing of descriptions: the registrations at the end of
// this header describe them, so every file that describes a container member includes it. Each
// filler also tells the container the descriptions of the types it holds (ContainerElementType).
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "core/container/ContainerInterface.h"
#include "meta/ElementDescription.h"
#include "meta/MetaMembers.h"
#include "meta/MetaOperations.h"

class MetaStream;

template <class T>
class DCArray;
template <class T>
class DArray;
template <class T, int N>
class SArray;
template <class T>
class List;
template <class K, class V, class Less, class Alloc>
class Map;
template <class T, class Less>
class Set;
template <class T, int N>
class LinkedList;

namespace Meta {

// Limits on a count read from a stream, besides the bytes that remain.
constexpr uint32_t kMaxContainerCount = 1u << 24;
constexpr uint64_t kMaxContainerBytes = 1ull << 28;
// Elements that may take no bytes (their stored size is not known) are bounded by the stream:
// all the counts of one stream together claim no more of them than the stream has bytes, plus
// this many, so that arrays of object pointers (stored as nothing) still read.
constexpr uint64_t kFreeUnsizedElements = 4096;
// Memory a tree or list node takes besides its element.
constexpr size_t kContainerNodeOverhead = 4 * sizeof(void*);

bool ContainerStreamIsWriting(MetaStream* pStream);
bool ContainerStreamFailed(MetaStream* pStream);
uint32_t ContainerStreamRemaining(MetaStream* pStream);
void WriteContainerCount(MetaStream* pStream, int32_t count);

// Reads the count. A negative count reads as 0. A count whose elements cannot fit the bytes that
// remain (at minElementBytes each), or beyond the limits (at elementMemoryBytes each in memory,
// the stream's own count limit, and for elements of unknown size (minElementBytes 0) the
// stream's allowance of such elements), sets the stream's failure status, logs, and answers
// false with count 0.
[[nodiscard]] bool ReadContainerCount(MetaStream* pStream, uint64_t minElementBytes, uint64_t elementMemoryBytes, int32_t& count);

// The fewest bytes an object of the type takes in the stream: exact for the intrinsic types and
// the types whose stored form is fixed, a lower bound for member-wise types whose layout the
// stream's type table lists as current, 0 where nothing is known.
uint32_t MinimumStoredSize(MetaClassDescription* pDesc, MetaStream* pStream);

// Whether a read that began with the given status should stop after an element: the stream failed
// since, or it had failed already and nothing remains, or the element (begun with remainingBefore
// bytes left) failed without taking a byte, as every further one would.
bool ContainerReadMustStop(MetaStream* pStream, bool failedAtStart, uint32_t remainingBefore, bool elementFailed);

// FromString (10) and ToString (23), one function each for all arrays.
MetaOpResult ArrayFromString(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, void* pUserData);
MetaOpResult ArrayToString(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, void* pUserData);

inline MetaOpResult RunSerialize(void* pObj, MetaClassDescription* pDesc, MetaStream* pStream)
{
    return pDesc ? PerformOperation(pObj, pDesc, nullptr, eMetaOpSerialize, pStream) : eMetaOp_Fail;
}

inline MetaOpResult RunObjectState(void* pObj, MetaClassDescription* pDesc, void* pState)
{
    return pDesc ? PerformOperation(pObj, pDesc, nullptr, eMetaOpObjectState, pState) : eMetaOp_Fail;
}

// Runs the operation on every element of the range, even after a failure; Fail when any failed.
template <class Range>
MetaOpResult RunOnEachElement(Range& range, MetaClassDescription* pDesc, int32_t id, void* pUserData)
{
    bool ok = true;
    for (auto& element : range) {
        void* p = const_cast<void*>(static_cast<const void*>(&element));
        ok = pDesc && PerformOperation(p, pDesc, nullptr, id, pUserData) != eMetaOp_Fail && ok;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The offset of the container-interface base inside a container object.
template <class C>
size_t ContainerBaseOffset(const C& probe)
{
    return (size_t)(reinterpret_cast<const char*>(static_cast<const ContainerInterface*>(&probe)) -
                    reinterpret_cast<const char*>(&probe));
}

inline MetaClassDescription* ContainerInterfaceDescription() { return GetMetaClassDescription<ContainerInterface>(); }

// Writes an element's text through its type's ToString operation (ContainerInterface's hook).
void ElementToString(void* pElement, MetaClassDescription* pDesc, String& out);

// Tells containers over T the description of T, and installs the element-text hook.
template <class T>
void BindElementType()
{
    ContainerElementType<T>::spGetDescription = &GetElementClassDescription<T>;
    ContainerInterface::spElementToString = &ElementToString;
}

// ---- Shared by the two dynamic arrays: count and elements; reading appends to the present
// elements after one growth for the whole count. An element whose stored size is not known (0)
// may take no bytes at all, so its count is not checked against the bytes that remain; such a
// count reserves the storage at once only when it is within those bytes, and otherwise the
// elements are appended with the array's usual growth, so that a short file cannot make the
// array reserve storage for elements it does not hold. ----
template <class C, class T>
struct DynamicArrayOps {
    // appendDefault(a) adds one default element and answers it (null when it cannot).
    template <class AppendFn>
    static MetaOpResult Serialize(C& a, MetaStream* s, AppendFn appendDefault)
    {
        MetaClassDescription* e = GetElementClassDescription<T>();
        bool ok = true;
        if (ContainerStreamIsWriting(s)) {
            WriteContainerCount(s, a.mSize);
            return RunOnEachElement(a, e, eMetaOpSerialize, s);
        }
        bool failedAtStart = ContainerStreamFailed(s);
        int32_t count = 0;
        const uint32_t minElementBytes = MinimumStoredSize(e, s);
        if (!ReadContainerCount(s, minElementBytes, sizeof(T), count))
            return eMetaOp_Fail;
        if (count <= 0)
            return eMetaOp_Succeed;
        if (!e || count > INT32_MAX - a.mCapacity)
            return eMetaOp_Fail;
        if (minElementBytes > 0 || (uint32_t)count <= ContainerStreamRemaining(s)) {
            a.Reallocate(a.mCapacity + count);
            if (a.mCapacity - a.mSize < count)
                return eMetaOp_Fail;
        }
        for (int32_t i = 0; i < count; ++i) {
            T* element = appendDefault(a);
            if (!element)
                return eMetaOp_Fail;
            const uint32_t before = ContainerStreamRemaining(s);
            const bool failed = RunSerialize(element, e, s) == eMetaOp_Fail;
            ok = !failed && ok;
            if (ContainerReadMustStop(s, failedAtStart, before, failed))
                return eMetaOp_Fail;
        }
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    static MetaOpResult ObjectState(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        return RunOnEachElement(*static_cast<C*>(pObj), GetElementClassDescription<T>(), eMetaOpObjectState,
                                pUserData);
    }
};

// ---- DCArray<T>: class flag 0x100; members Baseclass_ContainerInterface, mSize, mCapacity;
// operations 20, 15, 9 (compiled for T), 10 and 23 (shared). ----
template <class C, class T>
struct DCArrayDescription {
    static inline MetaMemberDescription sMembers[3];
    static inline MetaOperationDescription sOps[5];

    static void Init(MetaClassDescription& d)
    {
        BindElementType<T>();
        d.mFlags |= MetaFlag_Container;
        C probe;
        const char* base = reinterpret_cast<const char*>(&probe);
        SetMember(sMembers[0], d, "Baseclass_ContainerInterface", ContainerBaseOffset(probe),
                  &ContainerInterfaceDescription, MemberFlag_BaseClass);
        SetMember(sMembers[1], d, "mSize", (size_t)(reinterpret_cast<const char*>(&probe.mSize) - base),
                  &GetMetaClassDescription<int>);
        SetMember(sMembers[2], d, "mCapacity", (size_t)(reinterpret_cast<const char*>(&probe.mCapacity) - base),
                  &GetMetaClassDescription<int>);
        LinkMembers(d, sMembers, 3);
        sOps[0] = {eMetaOpSerialize, &Serialize, nullptr};
        sOps[1] = {eMetaOpObjectState, &ObjectState, nullptr};
        sOps[2] = {eMetaOpEquivalence, &Equivalence, nullptr};
        sOps[3] = {eMetaOpFromString, &ArrayFromString, nullptr};
        sOps[4] = {eMetaOpToString, &ArrayToString, nullptr};
        InstallOperations(d, sOps, 5);
    }

    static MetaOpResult Serialize(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        return DynamicArrayOps<C, T>::Serialize(*static_cast<C*>(pObj), static_cast<MetaStream*>(pUserData),
                                                [](C& a) { return a.AddDefaultElement(); });
    }

    static MetaOpResult ObjectState(void* pObj, MetaClassDescription* d, MetaMemberDescription* m, void* pUserData)
    {
        return DynamicArrayOps<C, T>::ObjectState(pObj, d, m, pUserData);
    }

    static MetaOpResult Equivalence(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        C& a = *static_cast<C*>(pObj);
        auto* request = static_cast<MetaEquivalence*>(pUserData);
        if (!request->mpOther)
            return eMetaOp_Fail;
        C& b = *static_cast<C*>(const_cast<void*>(request->mpOther));
        request->mbEqual = false;
        if (a.mSize != b.mSize)
            return eMetaOp_Succeed;
        MetaClassDescription* e = GetElementClassDescription<T>();
        for (int32_t i = 0; i < a.mSize; ++i) {
            MetaEquivalence element{false, &b[i]};
            if (e)
                PerformOperation(&a[i], e, nullptr, eMetaOpEquivalence, &element);
            if (!element.mbEqual)
                return eMetaOp_Succeed;
        }
        request->mbEqual = true;
        return eMetaOp_Succeed;
    }
};

// ---- DArray<T>: class flags 0; members mSize, mCapacity; operations 20, 15. ----
template <class C, class T>
struct DArrayDescription {
    static inline MetaMemberDescription sMembers[2];
    static inline MetaOperationDescription sOps[2];

    static void Init(MetaClassDescription& d)
    {
        BindElementType<T>();
        C probe;
        const char* base = reinterpret_cast<const char*>(&probe);
        SetMember(sMembers[0], d, "mSize", (size_t)(reinterpret_cast<const char*>(&probe.mSize) - base),
                  &GetMetaClassDescription<int>);
        SetMember(sMembers[1], d, "mCapacity", (size_t)(reinterpret_cast<const char*>(&probe.mCapacity) - base),
                  &GetMetaClassDescription<int>);
        LinkMembers(d, sMembers, 2);
        sOps[0] = {eMetaOpSerialize, &Serialize, nullptr};
        sOps[1] = {eMetaOpObjectState, &ObjectState, nullptr};
        InstallOperations(d, sOps, 2);
    }

    static MetaOpResult Serialize(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        // Plain records: the slot starts zeroed rather than as raw heap bytes.
        return DynamicArrayOps<C, T>::Serialize(*static_cast<C*>(pObj), static_cast<MetaStream*>(pUserData),
                                                [](C& a) -> T* {
                                                    if (a.mSize == a.mCapacity)
                                                        a.Reallocate(a.mCapacity ? a.mCapacity + a.mCapacity : 8);
                                                    if (a.mSize == a.mCapacity)
                                                        return nullptr;
                                                    T* element = new (&a.mpStorage[a.mSize]) T();
                                                    ++a.mSize;
                                                    return element;
                                                });
    }

    static MetaOpResult ObjectState(void* pObj, MetaClassDescription* d, MetaMemberDescription* m, void* pUserData)
    {
        return DynamicArrayOps<C, T>::ObjectState(pObj, d, m, pUserData);
    }
};

// ---- SArray<T,N>: class flags 0; no members; operation 20 (the N elements, no count). ----
template <class C, class T, int N>
struct SArrayDescription {
    static inline MetaOperationDescription sOps[1];

    static void Init(MetaClassDescription& d)
    {
        BindElementType<T>();
        d.mpFirstMember = nullptr;
        sOps[0] = {eMetaOpSerialize, &Serialize, nullptr};
        InstallOperations(d, sOps, 1);
    }

    static MetaOpResult Serialize(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        return RunOnEachElement(*static_cast<C*>(pObj), GetElementClassDescription<T>(), eMetaOpSerialize, pUserData);
    }
};

// ---- List<T>: class flags 0; no members; operations 20, 15. ----
template <class C, class T>
struct ListDescription {
    static inline MetaOperationDescription sOps[2];

    static void Init(MetaClassDescription& d)
    {
        BindElementType<T>();
        d.mpFirstMember = nullptr;
        sOps[0] = {eMetaOpSerialize, &Serialize, nullptr};
        sOps[1] = {eMetaOpObjectState, &ObjectState, nullptr};
        InstallOperations(d, sOps, 2);
    }

    static MetaOpResult Serialize(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        C& list = *static_cast<C*>(pObj);
        auto* s = static_cast<MetaStream*>(pUserData);
        MetaClassDescription* e = GetElementClassDescription<T>();
        bool ok = true;
        if (ContainerStreamIsWriting(s)) {
            WriteContainerCount(s, (int32_t)list.size());
            return RunOnEachElement(list, e, eMetaOpSerialize, s);
        }
        bool failedAtStart = ContainerStreamFailed(s);
        int32_t count = 0;
        if (!ReadContainerCount(s, MinimumStoredSize(e, s), sizeof(T) + kContainerNodeOverhead, count))
            return eMetaOp_Fail;
        if (count <= 0)
            return eMetaOp_Succeed;
        if (!e)
            return eMetaOp_Fail;
        for (int32_t i = 0; i < count; ++i) {
            list.emplace_back();
            const uint32_t before = ContainerStreamRemaining(s);
            const bool failed = RunSerialize(&list.back(), e, s) == eMetaOp_Fail;
            ok = !failed && ok;
            if (ContainerReadMustStop(s, failedAtStart, before, failed))
                return eMetaOp_Fail;
        }
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    static MetaOpResult ObjectState(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        return RunOnEachElement(*static_cast<C*>(pObj), GetElementClassDescription<T>(), eMetaOpObjectState,
                                pUserData);
    }
};

// ---- Map<K,V>: class flag 0x100; member Baseclass_ContainerInterface; operations 20, 15. ----
template <class C, class K, class V>
struct MapDescription {
    static inline MetaMemberDescription sMembers[1];
    static inline MetaOperationDescription sOps[2];

    static void Init(MetaClassDescription& d)
    {
        BindElementType<K>();
        BindElementType<V>();
        d.mFlags |= MetaFlag_Container;
        C probe;
        SetMember(sMembers[0], d, "Baseclass_ContainerInterface", ContainerBaseOffset(probe),
                  &ContainerInterfaceDescription, MemberFlag_BaseClass);
        LinkMembers(d, sMembers, 1);
        sOps[0] = {eMetaOpSerialize, &Serialize, nullptr};
        sOps[1] = {eMetaOpObjectState, &ObjectState, nullptr};
        InstallOperations(d, sOps, 2);
    }

    static MetaOpResult Serialize(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        C& map = *static_cast<C*>(pObj);
        auto* s = static_cast<MetaStream*>(pUserData);
        MetaClassDescription* keyDesc = GetElementClassDescription<K>();
        MetaClassDescription* valueDesc = GetElementClassDescription<V>();
        bool ok = true;
        if (ContainerStreamIsWriting(s)) {
            WriteContainerCount(s, (int32_t)map.size());
            for (auto& entry : map) {
                ok = RunSerialize(const_cast<K*>(&entry.first), keyDesc, s) != eMetaOp_Fail && ok;
                ok = RunSerialize(&entry.second, valueDesc, s) != eMetaOp_Fail && ok;
            }
            return ok ? eMetaOp_Succeed : eMetaOp_Fail;
        }
        bool failedAtStart = ContainerStreamFailed(s);
        int32_t count = 0;
        uint64_t minEntry = (uint64_t)MinimumStoredSize(keyDesc, s) + MinimumStoredSize(valueDesc, s);
        if (!ReadContainerCount(s, minEntry, sizeof(K) + sizeof(V) + kContainerNodeOverhead, count))
            return eMetaOp_Fail;
        if (count <= 0)
            return eMetaOp_Succeed;
        if (!keyDesc || !valueDesc)
            return eMetaOp_Fail;
        for (int32_t i = 0; i < count; ++i) {
            // Entries merge into the map: a key read again keeps its place, its value is read over.
            K key{};
            uint32_t before = ContainerStreamRemaining(s);
            const bool failed = RunSerialize(&key, keyDesc, s) == eMetaOp_Fail;
            ok = !failed && ok;
            if (ContainerReadMustStop(s, failedAtStart, before, failed))
                return eMetaOp_Fail;
            V& value = map[key];
            before = ContainerStreamRemaining(s);
            const bool valueFailed = RunSerialize(&value, valueDesc, s) == eMetaOp_Fail;
            ok = !valueFailed && ok;
            if (ContainerReadMustStop(s, failedAtStart, before, valueFailed))
                return eMetaOp_Fail;
        }
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    static MetaOpResult ObjectState(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        C& map = *static_cast<C*>(pObj);
        MetaClassDescription* keyDesc = GetElementClassDescription<K>();
        MetaClassDescription* valueDesc = GetElementClassDescription<V>();
        bool ok = true;
        for (auto& entry : map) {
            ok = RunObjectState(const_cast<K*>(&entry.first), keyDesc, pUserData) != eMetaOp_Fail && ok;
            ok = RunObjectState(&entry.second, valueDesc, pUserData) != eMetaOp_Fail && ok;
        }
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }
};

// ---- Set<T>: class flag 0x100; member Baseclass_ContainerInterface; operation 20. ----
template <class C, class T>
struct SetDescription {
    static inline MetaMemberDescription sMembers[1];
    static inline MetaOperationDescription sOps[1];

    static void Init(MetaClassDescription& d)
    {
        BindElementType<T>();
        d.mFlags |= MetaFlag_Container;
        C probe;
        SetMember(sMembers[0], d, "Baseclass_ContainerInterface", ContainerBaseOffset(probe),
                  &ContainerInterfaceDescription, MemberFlag_BaseClass);
        LinkMembers(d, sMembers, 1);
        sOps[0] = {eMetaOpSerialize, &Serialize, nullptr};
        InstallOperations(d, sOps, 1);
    }

    static MetaOpResult Serialize(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        C& set = *static_cast<C*>(pObj);
        auto* s = static_cast<MetaStream*>(pUserData);
        MetaClassDescription* e = GetElementClassDescription<T>();
        bool ok = true;
        if (ContainerStreamIsWriting(s)) {
            WriteContainerCount(s, (int32_t)set.size());
            return RunOnEachElement(set, e, eMetaOpSerialize, s);
        }
        bool failedAtStart = ContainerStreamFailed(s);
        int32_t count = 0;
        if (!ReadContainerCount(s, MinimumStoredSize(e, s), sizeof(T) + kContainerNodeOverhead, count))
            return eMetaOp_Fail;
        if (count <= 0)
            return eMetaOp_Succeed;
        if (!e)
            return eMetaOp_Fail;
        for (int32_t i = 0; i < count; ++i) {
            // Read into a temporary, then insert: a duplicate leaves the set as it was.
            T element{};
            const uint32_t before = ContainerStreamRemaining(s);
            const bool failed = RunSerialize(&element, e, s) == eMetaOp_Fail;
            ok = !failed && ok;
            if (ContainerReadMustStop(s, failedAtStart, before, failed))
                return eMetaOp_Fail;
            // A stored set comes in order: the end is where each element goes, found at once.
            set.insert(set.end(), std::move(element));
        }
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }
};

// ---- LinkedList<T,N>: class flag 1 (never serialised); no members; operation 15. ----
template <class C, class T>
struct LinkedListDescription {
    static inline MetaOperationDescription sOps[1];

    static void Init(MetaClassDescription& d)
    {
        BindElementType<T>();
        d.mFlags |= MetaFlag_NotSerialized;
        d.mpFirstMember = nullptr;
        sOps[0] = {eMetaOpObjectState, &ObjectState, nullptr};
        InstallOperations(d, sOps, 1);
    }

    static MetaOpResult ObjectState(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
    {
        C& list = *static_cast<C*>(pObj);
        MetaClassDescription* e = GetElementClassDescription<T>();
        bool ok = true;
        for (T* element = list.GetHead(); element; element = C::Next(element))
            ok = RunObjectState(element, e, pUserData) != eMetaOp_Fail && ok;
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }
};

} // namespace Meta

// ---- The registrations of the container kinds ----
template <class T>
struct MetaTypeRegistration<DCArray<T>> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d) { Meta::DCArrayDescription<DCArray<T>, T>::Init(d); }
};

template <class T>
struct MetaTypeRegistration<DArray<T>> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d) { Meta::DArrayDescription<DArray<T>, T>::Init(d); }
};

template <class T, int N>
struct MetaTypeRegistration<SArray<T, N>> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d) { Meta::SArrayDescription<SArray<T, N>, T, N>::Init(d); }
};

template <class T>
struct MetaTypeRegistration<List<T>> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d) { Meta::ListDescription<List<T>, T>::Init(d); }
};

template <class K, class V, class Less, class Alloc>
struct MetaTypeRegistration<Map<K, V, Less, Alloc>> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d) { Meta::MapDescription<Map<K, V, Less, Alloc>, K, V>::Init(d); }
};

template <class T, class Less>
struct MetaTypeRegistration<Set<T, Less>> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d) { Meta::SetDescription<Set<T, Less>, T>::Init(d); }
};

template <class T, int N>
struct MetaTypeRegistration<LinkedList<T, N>> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d) { Meta::LinkedListDescription<LinkedList<T, N>, T>::Init(d); }
};
