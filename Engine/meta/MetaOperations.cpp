/*
 * Runs an operation on an object of a described type: the function the type installed under the id
 * comes first, then the default for that id, then a fixed answer. The defaults for object state,
 * typed collection and id 31 descend through the member chain and pass the same request record
 * down, so that record gathers the result of the whole walk. Conversion between containers works
 * the other way round: it sends single keys and values back through PerformOperation, so a type's
 * own conversion also applies to elements. Answers are tested against eMetaOp_Fail, which lets
 * eMetaOp_Invalid pass as "took no part".
 */
#include "meta/MetaOperations.h"

#include <set>

#include "core/console/ConsoleBase.h"
#include "core/container/ContainerInterface.h"
#include "core/container/Set.h"
#include "core/memory/EngineHeap.h"
#include "meta/EnumBase.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/stream/MetaSerialize.h"

namespace Meta {

// A null answer is no error by itself, since PerformOperation then asks GetDefaultResult. An id
// missing from both switches, such as 4, ends as eMetaOp_Fail for a type that installs nothing
// under it.
MetaOperation GetDefaultOperation(int32_t id)
{
    switch (id) {
    case eMetaOpConvertFrom: return &MetaOperation_ConvertFrom;
    case eMetaOpEquivalence: return &MetaOperation_Equivalence;
    case eMetaOpInterpolate: return &MetaOperation_Interpolate;
    case eMetaOpObjectState: return &MetaOperation_ObjectState;
    case eMetaOpSerialize: return &MetaOperation_Serialize;
    case eMetaOpGetVersionInfo: return &MetaOperation_GetVersionInfo;
    case eMetaOpToString: return &MetaOperation_ToString;
    case eMetaOpGetDebugName: return &MetaOperation_GetDebugName;
    case eMetaOpLoad: return &MetaOperation_Load;
    case eMetaOpCollectTyped: return &MetaOperation_CollectTyped;
    case eMetaOpDlgWalk: return &MetaOperation_RecurseMembers31;
    default: return nullptr;
    }
}

// The choice matters to callers that test for eMetaOp_Fail: an id listed here counts as not
// failed, while an unlisted one such as eMetaOpDlgTextExport counts as a failure.
MetaOpResult GetDefaultResult(int32_t id)
{
    switch (id) {
    case eMetaOpSetHandleObjectInfo:
    case eMetaOpLoadDependentResources:
    case eMetaOpAddScriptRef:
    case eMetaOpRemoveScriptRef:
    case eMetaOpSetObjectName:
    case eMetaOpUnlockDependents:
    case eMetaOpLockDependents:
        return eMetaOp_Invalid;
    default:
        return eMetaOp_Fail;
    }
}

MetaOpResult PerformOperation(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, int32_t id,
                              void* pUserData)
{
    // A null description skips the lookup and goes to the default, which is handed the same null.
    MetaOperation fn = pDesc ? pDesc->GetOperationSpecialization(id) : nullptr;
    if (!fn)
        fn = GetDefaultOperation(id);
    if (!fn)
        return GetDefaultResult(id);
    return fn(pObj, pDesc, pMember, pUserData);
}

// Visits the direct members; any deeper descent comes from the function called, when it calls back
// here with the member's type. An object without members answers success.
MetaOpResult CallOperationOnMembers(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription*, int32_t id,
                                    MetaOperation defaultFn, void* pUserData)
{
    bool result = true;
    for (MetaMemberDescription* m = pDesc->mpFirstMember; m; m = m->mpNextMember) {
        MetaClassDescription* t = m->GetMemberTypeDescription();
        MetaOperation f = t ? t->GetOperationSpecialization(id) : nullptr;
        if (!f)
            f = defaultFn;
        // The call stands before the folding line so that the short-circuit of && cannot skip it.
        // Answers of 1, 2, 0, 1 run four calls and give eMetaOp_Fail; without the 0 they give
        // success, as 2 does not count against the result.
        MetaOpResult r = f ? f(static_cast<char*>(pObj) + m->mOffset, t, m, pUserData) : eMetaOp_Invalid;
        result = result && r != eMetaOp_Fail;
    }
    return result ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Names itself as the default, so the walk goes down through types that install nothing under id
// 31 and hands over to a type's own function where there is one.
MetaOpResult MetaOperation_RecurseMembers31(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                            void* pUserData)
{
    return CallOperationOnMembers(pObj, pDesc, pMember, eMetaOpDlgWalk, &MetaOperation_RecurseMembers31, pUserData);
}

// A null description appears as an empty name between the quotes.
String ConvertFailureText(MetaClassDescription* pFrom, MetaClassDescription* pTo)
{
    String from = pFrom ? pFrom->GetTypeName() : String();
    String to = pTo ? pTo->GetTypeName() : String();
    return String("Don't know how to convert from \"") + from + "\" to \"" + to + "\".\n";
}

// Element by element into the target container: keys and values whose types differ are converted
// through temporaries of the target's key and element types; each element is added to the target
// at its position in the source. A failed conversion, or an element that cannot be made (it is
// left out), makes the answer 0.
static bool ConvertElement(ContainerInterface* pTarget, int32_t position, void* key, void* value,
                           MetaClassDescription* targetKeyDesc, MetaClassDescription* sourceKeyDesc,
                           MetaClassDescription* targetDataDesc, MetaClassDescription* sourceDataDesc)
{
    bool ok = true;
    void* tempKey = nullptr;
    // Descriptions are compared by address. Equal ones, including two nulls for containers without
    // keys, pass the source pointer straight on without a temporary.
    if (targetKeyDesc != sourceKeyDesc) {
        // A source without keys gives a keyed target nothing to convert from.
        tempKey = key && sourceKeyDesc && targetKeyDesc ? targetKeyDesc->New() : nullptr;
        if (!tempKey)
            return false;
        MetaTypedObject from{key, sourceKeyDesc};
        // A failed key conversion does not stop the element: it is still added with the temporary
        // as the conversion left it, and the failure is kept in ok.
        ok = PerformOperation(tempKey, targetKeyDesc, nullptr, eMetaOpConvertFrom, &from) != eMetaOp_Fail;
        key = tempKey;
    }
    void* tempValue = nullptr;
    if (targetDataDesc != sourceDataDesc) {
        tempValue = value && sourceDataDesc && targetDataDesc ? targetDataDesc->New() : nullptr;
        if (!tempValue) {
            // This early return bypasses the deletes at the end, so the key temporary has to be
            // released here.
            if (tempKey)
                targetKeyDesc->Delete(tempKey);
            return false;
        }
        MetaTypedObject from{value, sourceDataDesc};
        // The conversion is on the left of && so that it runs even when the key has already
        // failed, and ok on the right keeps that earlier failure.
        ok = PerformOperation(tempValue, targetDataDesc, nullptr, eMetaOpConvertFrom, &from) != eMetaOp_Fail && ok;
        value = tempValue;
    }
    // Both temporaries are deleted right after this call, so the target must not hold on to their
    // addresses.
    pTarget->AddElement(position, key, value, targetDataDesc);
    if (tempValue)
        targetDataDesc->Delete(tempValue);
    if (tempKey)
        targetKeyDesc->Delete(tempKey);
    return ok;
}

// The target is not emptied first; what it already holds is left to its AddElement.
static MetaOpResult ConvertContainer(ContainerInterface* pTarget, ContainerInterface* pSource)
{
    MetaClassDescription* targetKeyDesc = pTarget->GetContainerKeyClassDescription();
    MetaClassDescription* sourceKeyDesc = pSource->GetContainerKeyClassDescription();
    MetaClassDescription* targetDataDesc = pTarget->GetContainerDataClassDescription();
    MetaClassDescription* sourceDataDesc = pSource->GetContainerDataClassDescription();
    bool ok = true;
    if (pTarget != pSource) {
        // One walk of the source.
        int32_t position = 0;
        // The position advances for elements that are left out too: if the second of three cannot
        // be made, the third is still added at position 2. Returning true after a failure lets the
        // walk go on to the rest.
        pSource->ForEachElement([&](void* key, void* value) {
            ok = ConvertElement(pTarget, position++, key, value, targetKeyDesc, sourceKeyDesc, targetDataDesc,
                                sourceDataDesc) &&
                 ok;
            return true;
        });
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    // A target that is its own source changes under the walk: it is read by position, and the
    // count is taken once, so that it does not grow without end.
    const int32_t count = pSource->GetSize();
    // With a count of 3 at most three elements are added, however far the container grows
    // meanwhile. The second test covers one that shrinks, and key and element are fetched anew
    // each round because the last addition may have moved them.
    for (int32_t i = 0; i < count && i < pSource->GetSize(); ++i)
        ok = ConvertElement(pTarget, i, pSource->GetKey(i), pSource->GetElement(i), targetKeyDesc, sourceKeyDesc,
                            targetDataDesc, sourceDataDesc) &&
             ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Tries container to container, then enum to int, then int to short. Two equal types have no copy
// case of their own; ConvertElement avoids the call when the descriptions match.
MetaOpResult MetaOperation_ConvertFrom(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription*, void* pUserData)
{
    auto* src = static_cast<MetaTypedObject*>(pUserData);
    if (!src || !src->mpDesc || !pDesc)
        return eMetaOp_Fail;
    MetaClassDescription* containerDesc = GetMetaClassDescription<ContainerInterface>();
    void* sourceContainer = src->mpObject ? src->mpDesc->CastToBaseClass(src->mpObject, containerDesc) : nullptr;
    void* targetContainer = pObj ? pDesc->CastToBaseClass(pObj, containerDesc) : nullptr;
    // Both sides have to be containers; if just one is, the scalar cases below are tried.
    if (sourceContainer && targetContainer)
        return ConvertContainer(static_cast<ContainerInterface*>(targetContainer),
                                static_cast<ContainerInterface*>(sourceContainer));
    if (pDesc == GetMetaClassDescription<int>() &&
        src->mpDesc->CastToBaseClass(src->mpObject, GetMetaClassDescription<EnumBase>())) {
        // An enum object starts with its int value.
        *static_cast<int*>(pObj) = *static_cast<const int*>(src->mpObject);
        return eMetaOp_Succeed;
    }
    // Keeps the low 16 bits without a range check: 70000 (0x11170) becomes 4464, and 40000 becomes
    // -25536.
    if (pDesc == GetMetaClassDescription<short>() && src->mpDesc == GetMetaClassDescription<int>()) {
        *static_cast<short*>(pObj) = (short)(uint16_t)(*static_cast<const int*>(src->mpObject) & 0xFFFF);
        return eMetaOp_Succeed;
    }
    (void)ConvertFailureText(src->mpDesc, pDesc);
    return eMetaOp_Fail;
}

MetaOpResult MetaOperation_CollectTyped(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                        void* pUserData)
{
    auto* request = static_cast<MetaCollectTyped*>(pUserData);
    // A match ends the descent, so a wanted object nested inside another wanted one is not looked
    // for. The set is null when its allocation failed, and the walk then succeeds without
    // collecting.
    if (pDesc == request->mpWantedType) {
        if (request->mpCollection)
            request->mpCollection->insert(pObj);
        return eMetaOp_Succeed;
    }
    return CallOperationOnMembers(pObj, pDesc, pMember, eMetaOpCollectTyped, &MetaOperation_CollectTyped, pUserData);
}

MetaOpResult MetaOperation_Equivalence(void*, MetaClassDescription* pDesc, MetaMemberDescription*, void*)
{
    // Allocated once and never deleted, so it stays usable while other static objects are being
    // destroyed.
    static auto* sReported = new std::set<String>;
    String text = String("Need to implement MetaOperation_Equivalence for \"") + pDesc->GetTypeName() + "\"";
    // The second part of the insert result is true for a new text, so a type is reported once, not
    // at each comparison. The request's mbEqual stays untouched, and the failure tells the caller
    // not to read it.
    if (sReported->insert(text).second)
        ConsoleOut(kConsoleLevelMessage) << text << "\n";
    return eMetaOp_Fail;
}

// Unlike Equivalence, this reports on each call.
MetaOpResult MetaOperation_Interpolate(void*, MetaClassDescription* pDesc, MetaMemberDescription*, void*)
{
    ConsoleOut(kConsoleLevelMessage) << "Don't know how to MetaInterpolate \"" << pDesc->GetTypeName() << "\"\n";
    return eMetaOp_Fail;
}

MetaOpResult MetaOperation_ObjectState(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                       void* pUserData)
{
    auto* state = static_cast<MetaObjectState*>(pUserData);
    // An excluded type or member answers success before any trace is printed; pMember is null for
    // an object that is not visited as a member.
    if ((pDesc->mFlags & MetaFlag_NoObjectState) || (pMember && (pMember->mFlags & MemberFlag_NoObjectState)))
        return eMetaOp_Succeed;
    if (state->mbTrace)
        ConsoleOut(kConsoleLevelMessage) << "State\n";
    bool result = true;
    for (MetaMemberDescription* n = pDesc->mpFirstMember; n; n = n->mpNextMember) {
        MetaClassDescription* t = n->GetMemberTypeDescription();
        // Tested here as well as on entry, because a member type's own function would otherwise
        // run for a member that is excluded.
        if (!t || (t->mFlags & MetaFlag_NoObjectState) || (n->mFlags & MemberFlag_NoObjectState))
            continue;
        MetaOperation f = t->GetOperationSpecialization(eMetaOpObjectState);
        if (!f)
            f = &MetaOperation_ObjectState;
        // Every member is folded in, also after one has failed.
        if (f(static_cast<char*>(pObj) + n->mOffset, t, n, pUserData) == eMetaOp_Fail)
            result = false;
    }
    // Printed after the members, so with tracing on the lines of nested objects come before their
    // owner's. This function reads mCrc but never changes it; that is left to the functions types
    // install.
    if (state->mbTrace) {
        ConsoleBase& c = ConsoleOut(kConsoleLevelMessage);
        c << "State after - " << pDesc->GetTypeName();
        if (pMember)
            c << ":" << pMember->mpName;
        c << " - " << state->mCrc << "\n";
    }
    return result ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOpResult MetaOperation_ToString(void*, MetaClassDescription* pDesc, MetaMemberDescription*, void*)
{
    // Streaming a null char pointer is undefined, hence the empty text in its place. The caller's
    // string is not written, which the failure answer signals.
    ConsoleOut(kConsoleLevelMessage) << "Type is: " << (pDesc->mpTypeInfoName ? pDesc->mpTypeInfoName : "") << "\n";
    return eMetaOp_Fail;
}

// The fixed text is written when a string is passed, yet the answer is still failure, so the
// result does not tell whether the string was set.
MetaOpResult MetaOperation_GetDebugName(void*, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    if (pUserData)
        *static_cast<String*>(pUserData) = "K5 Object";
    return eMetaOp_Fail;
}

} // namespace Meta

MetaCollectTyped::MetaCollectTyped(MetaClassDescription* pWantedType) : mpWantedType(pWantedType)
{
    using Collection = Set<void*, std::less<void*>>;
    // Memory comes from the engine heap, so construction is done in place. A failed allocation
    // leaves mpCollection null, which the collecting walk and the destructor both test.
    if (void* p = EngineHeap::Alloc(sizeof(Collection)))
        mpCollection = new (p) Collection();
}

MetaCollectTyped::~MetaCollectTyped()
{
    using Collection = Set<void*, std::less<void*>>;
    if (mpCollection) {
        // The destructor has to be called by hand before the memory goes back to the heap it came
        // from; a plain delete would not pair with EngineHeap::Alloc.
        mpCollection->~Collection();
        EngineHeap::Free(mpCollection);
    }
    mpCollection = nullptr;
}
