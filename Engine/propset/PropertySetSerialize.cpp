// The file form of a property set, its type description and its post-load operations.
//
// Stored form: mPropVersion, mPropertyFlags and the parent list by member-wise serialisation,
// then a block of keys grouped by value type: the group count; per group the type (its Symbol,
// or in version 0 its name) and the key count; per key the key (Symbol, or name in version 0)
// and the value in the type's own stored form. In files flagged 0x400 an embedded set follows
// the groups; it is read and dropped, and never written.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/MetaOperations.h"
#include "meta/MetaShell.h"
#include "propset/PropertySet.h"
#include "propset/PropertySetPostLoadQueue.h"
#include "meta/stream/DirectValues.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "resources/files/FileInterface.h"
#include "resources/files/MetaStreamMemory.h"

namespace {

// Sets being serialised inside one another (embedded sets, sets held as key values).
int sNestedSets = 0;
struct NestedSetGuard {
    NestedSetGuard() { ++sNestedSets; }
    ~NestedSetGuard() { --sNestedSets; }
};

// The serialise operation of a type as Meta::PerformOperation finds it, looked up once for all
// the values that use it. The intrinsic forms (ints, floats, bools, texts, Symbols) are written
// and read in place, without the call through the operation.
struct SerializeOp {
    SerializeOp(MetaClassDescription* type, MetaOperation fn, Meta::DirectForm form) : mpType(type), mForm(form), mFn(fn) {}
    explicit SerializeOp(MetaClassDescription* type) : mpType(type)
    {
        mFn = type ? type->GetOperationSpecialization(eMetaOpSerialize) : nullptr;
        mForm = FormOf(type, mFn);
        if (!mFn)
            mFn = Meta::GetDefaultOperation(eMetaOpSerialize);
    }
    // The direct form of the installed operation: the last few the thread asked about are kept
    // with the operation they were found for (a set's keys have a few types, asked for set after
    // set); a type given another operation is asked about again.
    static Meta::DirectForm FormOf(MetaClassDescription* type, MetaOperation fn)
    {
        struct Known {
            MetaClassDescription* mpType;
            MetaOperation mFn;
            Meta::DirectForm mForm;
        };
        constexpr unsigned kKnown = 8;
        thread_local Known known[kKnown] = {};
        thread_local unsigned next = 0;
        for (const Known& k : known)
            if (k.mpType == type && k.mFn == fn && type)
                return k.mForm;
        const Meta::DirectForm form = Meta::GetDirectForm(type);
        known[next] = {type, fn, form};
        next = (next + 1) % kKnown;
        return form;
    }
    MetaOpResult Call(void* object, MetaStream& stream) const
    {
        return mFn ? mFn(object, mpType, nullptr, &stream) : Meta::GetDefaultResult(eMetaOpSerialize);
    }
    // A Symbol written in place does not enter its type in the stream's table: EnterType does,
    // once before the first.
    MetaOpResult Write(void* object, MetaStream& stream) const
    {
        if (mForm == Meta::DirectForm::kNone)
            return Call(object, stream);
        Meta::WriteDirect(stream, mForm, object);
        return eMetaOp_Succeed;
    }
    void EnterType(MetaStream& stream) const
    {
        if (mForm == Meta::DirectForm::kSymbol)
            stream.AddVersion(mpType->GetSerializedVersionInfo());
    }
    MetaOpResult Read(void* object, MetaStream& stream, bool debugStrings) const
    {
        return mForm == Meta::DirectForm::kNone ? Call(object, stream)
                                                : Meta::ReadDirect(stream, mForm, object, debugStrings);
    }
    MetaClassDescription* mpType;
    Meta::DirectForm mForm;
    MetaOperation mFn;
};

// ---- How a set's keys are written ----

// A set's keys are written in groups by value type: the groups in the order of their types'
// Symbols (then descriptions), each group's keys in the map's order. The layout follows from the
// types of the keys in the map's order alone (a key that is not written counts as none), so sets
// made alike share it: a save of thousands of such sets works it out once per thread.
struct KeyGroup {
    MetaClassDescription* mpType;
    uint64_t mTypeCrc;
    MetaOperation mInstalled;  // the type's own operation when the form was found (may be null)
    MetaOperation mFn;         // what is called (the default operation when it has none)
    Meta::DirectForm mForm;
    uint32_t mCount;
};

// A set with this many keys at most keeps its lists on the stack and may share the kept layout.
constexpr size_t kKeysOnStack = 32;

template <class T>
struct KeyList {
    explicit KeyList(size_t count)
    {
        if (count > kKeysOnStack) {
            onHeap.resize(count);
            data = onHeap.data();
        }
    }
    T& operator[](size_t i) { return data[i]; }
    T onStack[kKeysOnStack];
    std::vector<T> onHeap;
    T* data = onStack;
};

void FillOperation(KeyGroup& group)
{
    group.mInstalled = group.mpType->GetOperationSpecialization(eMetaOpSerialize);
    group.mForm = SerializeOp::FormOf(group.mpType, group.mInstalled);
    group.mFn = group.mInstalled ? group.mInstalled : Meta::GetDefaultOperation(eMetaOpSerialize);
}

// Whether a kept group still describes its type: the same Symbol and the same operation.
bool StillHolds(const KeyGroup& group)
{
    return group.mpType->mTypeSymbol.mCrc64 == group.mTypeCrc &&
           group.mpType->GetOperationSpecialization(eMetaOpSerialize) == group.mInstalled;
}

// The Symbol type's operation, kept per thread while the type keeps it.
SerializeOp SymbolOp()
{
    thread_local KeyGroup symbol{};
    MetaClassDescription* type = GetMetaClassDescription<Symbol>();
    if (symbol.mpType != type || !StillHolds(symbol)) {
        symbol = {type, type->mTypeSymbol.mCrc64, nullptr, nullptr, Meta::DirectForm::kNone, 0};
        FillOperation(symbol);
    }
    return SerializeOp(symbol.mpType, symbol.mFn, symbol.mForm);
}

// The layout worked out last on this thread. The caller copies it: a value written through its
// operation (a set held as a value) may work out and keep another before the caller is done.
struct KeptLayout {
    size_t mListed = 0;  // 0: none kept
    MetaClassDescription* mTypes[kKeysOnStack];
    uint32_t mGroupCount = 0;
    uint32_t mKeyCount = 0;
    KeyGroup mGroups[kKeysOnStack];
    uint32_t mKeyAt[kKeysOnStack];
};
thread_local KeptLayout tKeptLayout;

bool TakeKeptLayout(MetaClassDescription* const* types, size_t listed, KeyGroup* groups, uint32_t& groupCount,
                    uint32_t* keyAt, uint32_t& keyCount)
{
    const KeptLayout& kept = tKeptLayout;
    if (listed == 0 || kept.mListed != listed)
        return false;
    for (size_t k = 0; k < listed; ++k)
        if (kept.mTypes[k] != types[k])
            return false;
    for (uint32_t g = 0; g < kept.mGroupCount; ++g)
        if (!StillHolds(kept.mGroups[g]))
            return false;
    groupCount = kept.mGroupCount;
    keyCount = kept.mKeyCount;
    std::copy(kept.mGroups, kept.mGroups + groupCount, groups);
    std::copy(kept.mKeyAt, kept.mKeyAt + keyCount, keyAt);
    return true;
}

// Works the layout out (and keeps it when the set is small): each written key's group is the one
// of its type, found among the few made so far; keyAt[i] receives the map place of the i-th key
// written.
void MakeKeyLayout(MetaClassDescription* const* types, size_t listed, KeyGroup* groups, uint32_t& groupCount,
                   uint32_t* keyAt, uint32_t& keyCount)
{
    KeyList<KeyGroup> made(listed);
    KeyList<uint32_t> groupOfKey(listed), mapPlace(listed), order(listed), start(listed);
    groupCount = 0;
    keyCount = 0;
    for (size_t k = 0; k < listed; ++k) {
        MetaClassDescription* type = types[k];
        if (!type)
            continue;
        uint32_t group = 0;
        while (group < groupCount && made[group].mpType != type)
            ++group;
        if (group == groupCount)
            made[groupCount++] = {type, type->mTypeSymbol.mCrc64, nullptr, nullptr, Meta::DirectForm::kNone, 0};
        ++made[group].mCount;
        groupOfKey[keyCount] = group;
        mapPlace[keyCount++] = (uint32_t)k;
    }
    auto groupLess = [&](uint32_t a, uint32_t b) {
        return made[a].mTypeCrc != made[b].mTypeCrc ? made[a].mTypeCrc < made[b].mTypeCrc
                                                    : std::less<MetaClassDescription*>()(made[a].mpType, made[b].mpType);
    };
    for (uint32_t g = 0; g < groupCount; ++g) {
        uint32_t at = g;
        for (; at > 0 && groupLess(g, order[at - 1]); --at)
            order[at] = order[at - 1];
        order[at] = g;
    }
    uint32_t placed = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        start[order[g]] = placed;
        placed += made[order[g]].mCount;
        groups[g] = made[order[g]];
        FillOperation(groups[g]);
    }
    for (uint32_t i = 0; i < keyCount; ++i)
        keyAt[start[groupOfKey[i]]++] = mapPlace[i];

    if (listed == 0 || listed > kKeysOnStack)
        return;
    KeptLayout& kept = tKeptLayout;
    kept.mListed = listed;
    std::copy(types, types + listed, kept.mTypes);
    kept.mGroupCount = groupCount;
    kept.mKeyCount = keyCount;
    std::copy(groups, groups + groupCount, kept.mGroups);
    std::copy(keyAt, keyAt + keyCount, kept.mKeyAt);
}

bool ReadWord(MetaStream& stream, uint32_t& value)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    value = 0;
    if (stream.ReadData(bytes, 4) != 4)
        return false;
    value = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 24);
    return true;
}

// The members of a set without parents (its version, its flags and the empty parent list) in
// their stored form, with the types their member-wise serialisation enters into the stream's
// table, in that order. They depend on the version and the flags alone: the serialisation itself
// makes them, once per pair, into a stream of its own; after that they are written as they are.
// A save stores thousands of runtime sets with the same few pairs.
struct StoredMembers {
    int32_t mVersion;
    uint32_t mFlags;
    uint32_t mByteCount;
    uint32_t mTypeCount;
    uint8_t mBytes[64];
    MetaStream::VersionEntry mTypes[8];
};
static_assert(std::is_trivially_destructible_v<StoredMembers>, "kept to the very end of the process");

// Pairs kept for the process, at most kMaxStoredMembers (beyond them, sets go through the
// serialisation). Entries below the count are complete and never change; a new one is made under
// the lock and counted once it is complete.
constexpr uint32_t kMaxStoredMembers = 16;
StoredMembers sStoredMembers[kMaxStoredMembers];
std::atomic<uint32_t> sStoredMemberCount{0};
std::mutex sStoredMembersLock;

const StoredMembers* FindStoredMembers(PropertySet& set)
{
    const int32_t version = set.mPropVersion;
    const uint32_t flags = set.mPropertyFlags.mFlags;
    uint32_t count = sStoredMemberCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i)
        if (sStoredMembers[i].mVersion == version && sStoredMembers[i].mFlags == flags)
            return &sStoredMembers[i];
    std::lock_guard<std::mutex> lock(sStoredMembersLock);
    count = sStoredMemberCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i)
        if (sStoredMembers[i].mVersion == version && sStoredMembers[i].mFlags == flags)
            return &sStoredMembers[i];
    if (count >= kMaxStoredMembers)
        return nullptr;
    MetaStream scratch;
    MetaStreamMemory::Begin(scratch, false);
    const MetaOpResult result =
        Meta::MetaOperation_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &scratch);
    FileInterface* body = scratch.mpFile;
    scratch.mpFile = nullptr;
    StoredMembers& made = sStoredMembers[count];
    const int64_t length = body ? body->GetPosition() : -1;
    bool ok = result == eMetaOp_Succeed && !scratch.Failed() && length >= 0 &&
              length <= (int64_t)sizeof(made.mBytes) && scratch.mVersions.size() <= std::size(made.mTypes) &&
              body->Seek(0, FileInterface::kSeekStart) == 0 && body->Read(made.mBytes, (int)length) == (int)length;
    delete body;
    if (!ok)
        return nullptr;
    made.mVersion = version;
    made.mFlags = flags;
    made.mByteCount = (uint32_t)length;
    made.mTypeCount = (uint32_t)scratch.mVersions.size();
    std::copy(scratch.mVersions.begin(), scratch.mVersions.end(), made.mTypes);
    sStoredMemberCount.store(count + 1, std::memory_order_release);
    return &made;
}

// Writes the members of a set without parents as member-wise serialisation would, bytes and
// entered types alike.
MetaOpResult WriteMembersWithoutParents(PropertySet& set, MetaStream& stream)
{
    const StoredMembers* stored = FindStoredMembers(set);
    if (!stored)
        return Meta::MetaOperation_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &stream);
    if (Meta::gpCallLoadingCallback)
        Meta::gpCallLoadingCallback();
    for (uint32_t t = 0; t < stored->mTypeCount; ++t) {
        const MetaStream::VersionEntry& type = stored->mTypes[t];
        bool held = false;
        for (const MetaStream::VersionEntry& e : stream.mVersions)
            held = held || e.mTypeSymbol == type.mTypeSymbol;
        if (!held)
            stream.mVersions.push_back(type);
    }
    stream.WriteData(stored->mBytes, stored->mByteCount);
    return eMetaOp_Succeed;
}

// Object functions: a copy through the description is an empty set.
void* NewSet() { return TypedNew<PropertySet>(); }
void ConstructSet(void* pStorage)
{
    if (pStorage)
        new (pStorage) PropertySet();
}
void CopyConstructSet(void* pDest, const void* pSource)
{
    if (pDest)
        new (pDest) PropertySet(pSource);
}
const MetaObjectFunctions kSetFunctions = {&NewSet, &TypedDelete<PropertySet>, &ConstructSet, &CopyConstructSet,
                                           &TypedDestroy<PropertySet>, nullptr};

MetaMemberDescription sMembers[4];
MetaOperationDescription sOps[4];

} // namespace

// ---- Type description ----

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void PropertySet::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "prop";
    d.mpObjectFunctions = &kSetFunctions;
    Meta::SetMember(sMembers[0], d, "mPropVersion", offsetof(PropertySet, mPropVersion), &GetMetaClassDescription<int>);
    Meta::SetMember(sMembers[1], d, "mPropertyFlags", offsetof(PropertySet, mPropertyFlags),
                    &GetMetaClassDescription<Flags>);
    Meta::SetMember(sMembers[2], d, "mParentList", offsetof(PropertySet, mParentList),
                    &GetMetaClassDescription<List<Handle<PropertySet>>>);
    // The keys are written by the set's own Serialize.
    Meta::SetMember(sMembers[3], d, "mKeyMap", offsetof(PropertySet, mKeyMap),
                    &GetMetaClassDescription<KeyMap>, MemberFlag_NotSerialized);
    Meta::LinkMembers(d, sMembers, 4);
    sOps[0] = {eMetaOpSerialize, &PropertySet::MetaOperation_Serialize, nullptr};
    sOps[1] = {eMetaOpSetHandleObjectInfo, &PropertySet::MetaOperation_SetHandleObjectInfo, nullptr};
    sOps[2] = {eMetaOpLoad, &PropertySet::MetaOperation_Load, nullptr};
    sOps[3] = {eMetaOpSetObjectName, &Meta::MetaOperation_SucceedNoEffect, nullptr};
    Meta::InstallOperations(d, sOps, 4);
}
#pragma GCC diagnostic pop

// ---- Serialize ----

MetaOpResult PropertySet::MetaOperation_Serialize(void* pObj, MetaClassDescription*, MetaMemberDescription* pMember,
                                                  void* pUserData)
{
    auto* set = static_cast<PropertySet*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!set || !stream)
        return eMetaOp_Fail;
    return set->SerializeSet(*stream, GetMetaClassDescription<PropertySet>(), pMember, true);
}

MetaOpResult PropertySet::SerializeSet(MetaStream& stream, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                       bool postLoadStep)
{
    if (mPropertyFlags.IsSet(eCannotSerialize)) {
        ConsoleOut(kConsoleLevelMessage) << "Cannot serialize \"" << GetHandle().GetObjectName() << "\".\n";
        return eMetaOp_Invalid;
    }
    if (sNestedSets >= kMaxNestedSets) {
        ConsoleOut(kConsoleLevelMessage) << "PropertySet::Serialize: (\"" << stream.mName << "\") property sets are nested more than "
                      << kMaxNestedSets << " deep.\n";
        stream.SetFailed();
        return eMetaOp_Fail;
    }
    NestedSetGuard guard;

    bool writing = stream.IsWriting();
    if (writing) {
        if (mPropVersion == 0)
            mPropVersion = 1;
        // No embedded set is ever written, so the file must not announce one.
        mPropertyFlags.Clear(eEmbeddedSetFollows);
    } else {
        mPropVersion = 0;
    }

    // The run-time bits never reach a file, and a read leaves them as they were.
    uint32_t runTimeBits = mPropertyFlags.mFlags & eRunTimeOnlyFlags;
    mPropertyFlags.Clear(eRunTimeOnlyFlags);
    // A set without parents, written on its own, is the common case of a save's thousands.
    const bool plainMembers =
        writing && !pMember && pDesc == GetMetaClassDescription<PropertySet>() && mParentList.empty();
    MetaOpResult members = plainMembers ? WriteMembersWithoutParents(*this, stream)
                                        : Meta::MetaOperation_Serialize(this, pDesc, pMember, &stream);
    mPropertyFlags.mFlags = (mPropertyFlags.mFlags & ~eRunTimeOnlyFlags) | runTimeBits;

    stream.BeginBlock();
    MetaOpResult keys = writing ? WriteKeys(stream) : ReadKeys(stream);
    // Closing the block also skips whatever a failed read left in it.
    stream.EndBlock();

    if (postLoadStep)
        PostLoadStep();
    return members == eMetaOp_Succeed && keys == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOpResult PropertySet::WriteKeys(MetaStream& stream)
{
    // A set holds a few keys of a few types: the lists are on the stack unless there are many.
    const size_t mapped = mKeyMap.size();
    KeyList<KeyInfo*> keys(mapped);
    KeyList<MetaClassDescription*> types(mapped);
    KeyList<KeyGroup> groups(mapped);
    KeyList<uint32_t> keyAt(mapped);
    // The key records lie apart from the map's nodes: all are asked for before the first is read,
    // so that their waits on memory overlap.
    size_t listed = 0;
    for (auto& item : mKeyMap) {
        __builtin_prefetch(item.second);
        __builtin_prefetch(reinterpret_cast<const char*>(item.second) + sizeof(KeyInfo) - 1);
        keys[listed++] = item.second;
    }
    // A key marked removed waits only for the pending-changes step to be erased: it is not written.
    for (size_t k = 0; k < listed; ++k) {
        const KeyInfo* info = keys[k];
        types[k] = !info->GetValuePtr() || (info->mFlags & KeyInfo::eRemoved) ? nullptr : info->GetValueType();
    }
    uint32_t groupCount = 0, keyCount = 0;
    if (!TakeKeptLayout(types.data, listed, groups.data, groupCount, keyAt.data, keyCount))
        MakeKeyLayout(types.data, listed, groups.data, groupCount, keyAt.data, keyCount);

    // The bytes go to the stream a run at a time, gathered here; a value through its operation
    // writes to the stream itself, after what was gathered. Room for the fixed-size pieces of a
    // group's head or of a key is made once, before they are placed.
    uint8_t run[512];
    size_t fill = 0;
    bool ok = true;
    auto flush = [&] {
        if (fill != 0)
            ok = stream.WriteData(run, (uint32_t)fill) == fill && ok;
        fill = 0;
    };
    auto room = [&](size_t count) {
        if (count > sizeof(run) - fill)
            flush();
    };
    auto place = [&](const void* bytes, size_t count) {
        std::memcpy(run + fill, bytes, count);
        fill += count;
    };
    auto placeWord = [&](uint32_t value) {
        const uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
        place(bytes, 4);
    };
    // Bytes of any length.
    auto put = [&](const void* bytes, size_t count) {
        room(count);
        if (count > sizeof(run)) {
            ok = stream.WriteData(bytes, (uint32_t)count) == count && ok;
            return;
        }
        place(bytes, count);
    };
    // A Symbol as its operation stores it: the CRC as two words, then an empty debug text.
    auto placeSymbol = [&](const Symbol& symbol) {
        const uint64_t crc = symbol.mCrc64;
        const uint32_t words[3] = {(uint32_t)crc, (uint32_t)(crc >> 32), 0};
        place(words, 12);
    };
    // The most a group's head or a key puts in fixed-size pieces: two Symbols.
    constexpr size_t kFixedRoom = 24;

    const SerializeOp serializeSymbol = SymbolOp();
    const bool directSymbols = serializeSymbol.mForm == Meta::DirectForm::kSymbol;
    room(4);
    placeWord(groupCount);
    // The stream's type table takes its types in the order the operations would enter them.
    if (keyCount != 0)
        serializeSymbol.EnterType(stream);
    auto writeSymbol = [&](Symbol symbol) {
        if (directSymbols) {
            placeSymbol(symbol);
        } else {
            flush();
            ok = serializeSymbol.Write(&symbol, stream) == eMetaOp_Succeed && ok;
        }
    };
    size_t next = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const KeyGroup& group = groups[g];
        const SerializeOp serializeValue(group.mpType, group.mFn, group.mForm);
        room(kFixedRoom);
        writeSymbol(group.mpType->mTypeSymbol);
        placeWord(group.mCount);
        for (size_t end = next + group.mCount; next < end; ++next) {
            KeyInfo* info = keys[keyAt[next]];
            room(kFixedRoom);
            writeSymbol(info->mKeyName);
            if (next + group.mCount == end)
                serializeValue.EnterType(stream);
            void* value = info->GetValuePtr();
            switch (serializeValue.mForm) {
            case Meta::DirectForm::kWord:
                place(value, 4);
                break;
            case Meta::DirectForm::kBool: {
                const char c = *static_cast<const bool*>(value) ? '1' : '0';
                place(&c, 1);
                break;
            }
            case Meta::DirectForm::kString: {
                const String& text = *static_cast<const String*>(value);
                placeWord((uint32_t)text.size());
                put(text.data(), text.size());
                break;
            }
            case Meta::DirectForm::kSymbol:
                placeSymbol(*static_cast<const Symbol*>(value));
                break;
            case Meta::DirectForm::kNone:
                flush();
                ok = serializeValue.Call(value, stream) == eMetaOp_Succeed && ok;
                break;
            }
        }
    }
    flush();
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOpResult PropertySet::ReadKeys(MetaStream& stream)
{
    // A count that cannot be read, or is not above 0, gives no groups.
    uint32_t groupCount = 0;
    if (!ReadWord(stream, groupCount) || (int32_t)groupCount < 0)
        groupCount = 0;

    bool names = mPropVersion < 1;
    bool ok = true;
    const SerializeOp serializeSymbol(GetMetaClassDescription<Symbol>());
    const bool debugStrings = stream.HasDebugStrings();
    for (uint32_t g = 0; g < groupCount; ++g) {
        Symbol typeSymbol;
        if (names) {
            String typeName;
            stream.SerializeString(typeName);
            typeSymbol = Symbol(Meta::ConvertLegacyTypeName(typeName));
        } else {
            serializeSymbol.Read(&typeSymbol, stream, debugStrings);
        }
        uint32_t keyCount = 0;
        ReadWord(stream, keyCount);
        if (stream.Failed())
            return eMetaOp_Fail;

        MetaClassDescription* type = MetaClassDescription::FindBySymbol(typeSymbol);
        if (!type || !ValueHolder::CanHold(type)) {
            ConsoleOut(kConsoleLevelMessage) << "PropertySet::Serialize: (\"" << stream.mName
                          << "\") unknown value type; the remaining keys are skipped.\n";
            return eMetaOp_Fail;
        }
        // Every key takes at least its name's length word or its Symbol's 8 bytes.
        if ((uint64_t)keyCount * (names ? 4u : 8u) > stream.GetRemainingBytes()) {
            ConsoleOut(kConsoleLevelMessage) << "PropertySet::Serialize: (\"" << stream.mName << "\") key count " << keyCount
                          << " exceeds the data.\n";
            stream.SetFailed();
            return eMetaOp_Fail;
        }

        const SerializeOp serializeValue(type);
        for (uint32_t k = 0; k < keyCount; ++k) {
            Symbol key;
            if (names) {
                String keyName;
                stream.SerializeString(keyName);
                key = Symbol(keyName);
            } else {
                serializeSymbol.Read(&key, stream, debugStrings);
            }
            if (stream.Failed())
                return eMetaOp_Fail;

            // A key that holds a value of another type takes the stored type: the value that
            // follows has that type's form.
            KeyInfo** local = mKeyMap.Find(key);
            if (local && !(*local)->mValue.IsEmpty() && (*local)->GetValueType() != type) {
                (*local)->mValue.Clear();
                (*local)->mpDataDescription = type;
            }
            KeyInfo* info = GetKeyInfo(key, true, false);
            if (!info)
                return eMetaOp_Fail;
            if (!info->SetValue(nullptr, type) || info->GetValueType() != type) {
                stream.SetFailed();
                return eMetaOp_Fail;
            }
            // A failed value spoils the result, but reading goes on with the next key.
            ok = serializeValue.Read(info->GetValuePtr(), stream, debugStrings) != eMetaOp_Fail && ok;
            if (stream.Failed())
                return eMetaOp_Fail;
        }
    }

    if (mPropertyFlags.IsSet(eEmbeddedSetFollows)) {
        // Read into a set of its own and dropped; it joins no batch and no parent.
        PropertySet embedded;
        ok = embedded.SerializeSet(stream, GetMetaClassDescription<PropertySet>(), nullptr, false) == eMetaOp_Succeed &&
             ok;
        embedded.Clear();
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Post-load ----

void PropertySet::PostLoadStep()
{
    if (PropertySetPostLoadQueue::GetDepth() == 0) {
        AttachToParents();
        return;
    }
    if (mPropertyFlags.IsSet(eWaitsForPostLoad))
        return;
    mPropertyFlags.Set(eWaitsForPostLoad);
    PropertySetPostLoadQueue::Append(this);
}

MetaOpResult PropertySet::MetaOperation_SetHandleObjectInfo(void* pObj, MetaClassDescription*, MetaMemberDescription*,
                                                            void* pUserData)
{
    auto* set = static_cast<PropertySet*>(pObj);
    if (!set)
        return eMetaOp_Fail;
    set->SetHandleObjectInfo(static_cast<HandleObjectInfo*>(pUserData));
    // A set that waits for its batch keeps its entry locked, so the cache cannot unload it.
    if (set->mPropertyFlags.IsSet(eWaitsForPostLoad) && !set->mPropertyFlags.IsSet(eLockedForPostLoad) &&
        set->mpHandleObjectInfo) {
        set->mPropertyFlags.Set(eLockedForPostLoad);
        set->mpHandleObjectInfo->ModifyLockCount(1);
    }
    return eMetaOp_Succeed;
}

MetaOpResult PropertySet::MetaOperation_Load(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                             void* pUserData)
{
    PropertySetPostLoadQueue::BeginBatch();
    Meta::MetaOperation_Load(pObj, pDesc, pMember, pUserData);
    auto* request = static_cast<MetaLoadRequest*>(pUserData);
    // The set knows the entry it is being loaded into before it is attached, so that parents
    // naming that entry are seen as this set.
    if (request && request->mbLoaded && request->mpObject && ObjCacheMgr::Get()) {
        HandleObjectInfo* entry = ObjCacheMgr::Get()->FindCachedObject(request->mName);
        if (entry && (entry->mFlags & HandleObjectInfo::eLoading) && !entry->mpObject &&
            entry->mpObjectDescription == GetMetaClassDescription<PropertySet>())
            static_cast<PropertySet*>(request->mpObject)->SetHandleObjectInfo(entry);
    }
    PropertySetPostLoadQueue::EndBatch();
    return eMetaOp_Succeed;
}
