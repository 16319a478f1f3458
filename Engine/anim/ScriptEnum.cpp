#include "anim/ScriptEnum.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "anim/AnimationMixer.h"
#include "core/memory/EngineHeap.h"
#include "meta/MetaMembers.h"
#include "meta/MetaOperations.h"

namespace {

MetaMemberDescription sMembers[1];

constexpr int kOperationCount = 4;
MetaOperationDescription sScriptEnumOps[kOperationCount];

// Class flags of a named type: made on the heap, a script enumeration, and the two low flags
// the named types carry.
constexpr uint32_t kNamedTypeFlags = 0x60c;
constexpr uint32_t kNamedMemberFlags = MemberFlag_TypeResolved | MemberFlag_HeapAllocated | MemberFlag_EnumString;

MetaOpResult EnumEquivalence(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* eq = static_cast<MetaEquivalence*>(u);
    eq->mbEqual = static_cast<ScriptEnum*>(p)->mCurValue == static_cast<const ScriptEnum*>(eq->mpOther)->mCurValue;
    return eMetaOp_Succeed;
}

MetaOpResult EnumFromString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    static_cast<ScriptEnum*>(p)->mCurValue = *static_cast<String*>(u);
    return eMetaOp_Succeed;
}

MetaOpResult EnumToString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = static_cast<ScriptEnum*>(p)->mCurValue;
    return eMetaOp_Succeed;
}

void FillOperations(MetaOperationDescription* records)
{
    records[0] = {eMetaOpCreateAnimMixer, &AnimationMixer<ScriptEnum, 0>::MetaOperation_CreateAnimMixer, nullptr};
    records[1] = {eMetaOpEquivalence, &EnumEquivalence, nullptr};
    records[2] = {eMetaOpFromString, &EnumFromString, nullptr};
    records[3] = {eMetaOpToString, &EnumToString, nullptr};
}

// A zero-terminated copy from the engine heap, as the registry frees it.
char* HeapCopy(const String& text)
{
    char* copy = static_cast<char*>(EngineHeap::Alloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.c_str(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

// The operation records sit behind the description in the same block, so that freeing the
// description frees them too.
constexpr size_t kOpsOffset =
    (sizeof(MetaClassDescription) + alignof(MetaOperationDescription) - 1) / alignof(MetaOperationDescription) *
    alignof(MetaOperationDescription);

MetaEnumDescription* MakeValues(const String* values, int count)
{
    MetaEnumDescription* first = nullptr;
    MetaEnumDescription** link = &first;
    for (int i = 0; i < count; ++i) {
        void* storage = EngineHeap::Alloc(sizeof(MetaEnumDescription));
        char* name = storage ? HeapCopy(values[i]) : nullptr;
        if (!name) {
            EngineHeap::Free(storage);
            break;
        }
        auto* entry = new (storage) MetaEnumDescription;
        entry->mpEnumName = name;
        entry->mFlags = kMetaValueHeapAllocated;
        *link = entry;
        link = &entry->mpNext;
    }
    return first;
}

} // namespace

void ScriptEnum::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sMembers[0], d, "mCurValue", offsetof(ScriptEnum, mCurValue), &GetMetaClassDescription<String>);
    Meta::LinkMembers(d, sMembers, 1);
}

MetaClassDescription* ScriptEnum::CreateType(const String& typeName, const String* values, int count)
{
    MetaClassDescription* base = GetMetaClassDescription<ScriptEnum>();
    void* block = EngineHeap::Alloc(kOpsOffset + sizeof(MetaOperationDescription) * kOperationCount);
    char* name = block ? HeapCopy(typeName) : nullptr;
    void* memberStorage = name ? EngineHeap::Alloc(sizeof(MetaMemberDescription)) : nullptr;
    if (!memberStorage) {
        EngineHeap::Free(name);
        EngineHeap::Free(block);
        return nullptr;
    }

    auto* type = new (block) MetaClassDescription;
    auto* records = new (static_cast<char*>(block) + kOpsOffset) MetaOperationDescription[kOperationCount];
    // Linked into the registry under ScriptEnum's run-time type; the type name and its Symbol
    // are then the new type's, while the run-time type Symbol stays ScriptEnum's.
    type->Initialize(base->mpTypeInfoName);
    type->mpObjectFunctions = base->mpObjectFunctions;
    type->mFlags |= kNamedTypeFlags;
    type->mClassSize = sizeof(ScriptEnum);
    type->mpTypeInfoName = name;
    type->mTypeSymbol = Symbol(typeName);
    type->mpExt = "";

    auto* member = new (memberStorage) MetaMemberDescription;
    member->mpName = "mCurValue";
    member->mOffset = 0;
    member->mFlags = kNamedMemberFlags;
    member->mpHostClass = type;
    member->mpMemberType.mpDesc = GetMetaClassDescription<String>();
    member->mpValueDescriptions = MakeValues(values, count);
    type->mpFirstMember = member;

    RegisterType(type, records);
    return type;
}

void ScriptEnum::RegisterType(MetaClassDescription* type, MetaOperationDescription* records)
{
    MetaClassDescription* base = GetMetaClassDescription<ScriptEnum>();
    base->mFlags |= MetaFlag_ScriptEnum;
    // ScriptEnum's records are filled once: a record may already be linked into its list, and
    // installing an id that is there changes nothing.
    static const bool sFilled = (FillOperations(sScriptEnumOps), true);
    (void)sFilled;
    Meta::InstallOperations(*base, sScriptEnumOps, kOperationCount);
    if (type && records) {
        FillOperations(records);
        Meta::InstallOperations(*type, records, kOperationCount);
    }
}
