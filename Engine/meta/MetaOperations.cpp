#include "meta/MetaOperations.h"

#include <set>

#include "core/console/ConsoleBase.h"
#include "meta/EnumBase.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/stream/MetaSerialize.h"

namespace Meta {

MetaOperation gpDefaultCollectTyped = nullptr;
MetaOpResult (*gpConvertContainers)(void*, MetaClassDescription*, MetaTypedObject*, bool*) = nullptr;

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
    case eMetaOpCollectTyped: return gpDefaultCollectTyped;
    case eMetaOpDlgWalk: return &MetaOperation_RecurseMembers31;
    default: return nullptr;
    }
}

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
    MetaOperation fn = pDesc ? pDesc->GetOperationSpecialization(id) : nullptr;
    if (!fn)
        fn = GetDefaultOperation(id);
    if (!fn)
        return GetDefaultResult(id);
    return fn(pObj, pDesc, pMember, pUserData);
}

MetaOpResult CallOperationOnMembers(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription*, int32_t id,
                                    MetaOperation defaultFn, void* pUserData)
{
    bool result = true;
    for (MetaMemberDescription* m = pDesc->mpFirstMember; m; m = m->mpNextMember) {
        MetaClassDescription* t = m->GetMemberTypeDescription();
        MetaOperation f = t ? t->GetOperationSpecialization(id) : nullptr;
        if (!f)
            f = defaultFn;
        MetaOpResult r = f ? f(static_cast<char*>(pObj) + m->mOffset, t, m, pUserData) : eMetaOp_Invalid;
        result = result && r != eMetaOp_Fail;
    }
    return result ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOpResult MetaOperation_RecurseMembers31(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                            void* pUserData)
{
    return CallOperationOnMembers(pObj, pDesc, pMember, eMetaOpDlgWalk, &MetaOperation_RecurseMembers31, pUserData);
}

String ConvertFailureText(MetaClassDescription* pFrom, MetaClassDescription* pTo)
{
    String from = pFrom ? pFrom->GetTypeName() : String();
    String to = pTo ? pTo->GetTypeName() : String();
    return String("Don't know how to convert from \"") + from + "\" to \"" + to + "\".\n";
}

MetaOpResult MetaOperation_ConvertFrom(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription*, void* pUserData)
{
    auto* src = static_cast<MetaTypedObject*>(pUserData);
    if (!src || !src->mpDesc)
        return eMetaOp_Fail;
    if (gpConvertContainers) {
        bool handled = false;
        MetaOpResult r = gpConvertContainers(pObj, pDesc, src, &handled);
        if (handled)
            return r;
    }
    if (pDesc == GetMetaClassDescription<int>() &&
        src->mpDesc->CastToBaseClass(src->mpObject, GetMetaClassDescription<EnumBase>())) {
        // An enum object starts with its int value.
        *static_cast<int*>(pObj) = *static_cast<const int*>(src->mpObject);
        return eMetaOp_Succeed;
    }
    if (pDesc == GetMetaClassDescription<short>() && src->mpDesc == GetMetaClassDescription<int>()) {
        *static_cast<short*>(pObj) = (short)(uint16_t)(*static_cast<const int*>(src->mpObject) & 0xFFFF);
        return eMetaOp_Succeed;
    }
    (void)ConvertFailureText(src->mpDesc, pDesc);
    return eMetaOp_Fail;
}

MetaOpResult MetaOperation_Equivalence(void*, MetaClassDescription* pDesc, MetaMemberDescription*, void*)
{
    static auto* sReported = new std::set<String>;
    String text = String("Need to implement MetaOperation_Equivalence for \"") + pDesc->GetTypeName() + "\"";
    if (sReported->insert(text).second)
        ConsoleOut(0) << text << "\n";
    return eMetaOp_Fail;
}

MetaOpResult MetaOperation_Interpolate(void*, MetaClassDescription* pDesc, MetaMemberDescription*, void*)
{
    ConsoleOut(0) << "Don't know how to MetaInterpolate \"" << pDesc->GetTypeName() << "\"\n";
    return eMetaOp_Fail;
}

MetaOpResult MetaOperation_ObjectState(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                       void* pUserData)
{
    auto* state = static_cast<MetaObjectState*>(pUserData);
    if ((pDesc->mFlags & MetaFlag_NoObjectState) || (pMember && (pMember->mFlags & MemberFlag_NoObjectState)))
        return eMetaOp_Succeed;
    if (state->mbTrace)
        ConsoleOut(0) << "State\n";
    bool result = true;
    for (MetaMemberDescription* n = pDesc->mpFirstMember; n; n = n->mpNextMember) {
        MetaClassDescription* t = n->GetMemberTypeDescription();
        if (!t || (t->mFlags & MetaFlag_NoObjectState) || (n->mFlags & MemberFlag_NoObjectState))
            continue;
        MetaOperation f = t->GetOperationSpecialization(eMetaOpObjectState);
        if (!f)
            f = &MetaOperation_ObjectState;
        result = result && f(static_cast<char*>(pObj) + n->mOffset, t, n, pUserData) != eMetaOp_Fail;
    }
    if (state->mbTrace) {
        ConsoleBase& c = ConsoleOut(0);
        c << "State after - " << pDesc->GetTypeName();
        if (pMember)
            c << ":" << pMember->mpName;
        c << " - " << state->mCrc << "\n";
    }
    return result ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOpResult MetaOperation_ToString(void*, MetaClassDescription* pDesc, MetaMemberDescription*, void*)
{
    ConsoleOut(0) << "Type is: " << (pDesc->mpTypeInfoName ? pDesc->mpTypeInfoName : "") << "\n";
    return eMetaOp_Fail;
}

MetaOpResult MetaOperation_GetDebugName(void*, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    if (pUserData)
        *static_cast<String*>(pUserData) = "K5 Object";
    return eMetaOp_Fail;
}

} // namespace Meta
