#include "lang/LanguageResProxy.h"

#include <cstddef>

#include "meta/MetaOperations.h"
#include "meta/MetaShell.h"

// No language database resolves record ids yet, so every id reads as a missing line.
String LanguageResProxy::GetText() const { return String(); }

namespace {

// The default walk over the member, answering success whatever it reported.
MetaOpResult ProxyObjectState(void* p, MetaClassDescription* d, MetaMemberDescription* m, void* u)
{
    Meta::MetaOperation_ObjectState(p, d, m, u);
    return eMetaOp_Succeed;
}

MetaOpResult ProxyToString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    if (!p || !u)
        return eMetaOp_Fail;
    *static_cast<String*>(u) = static_cast<LanguageResProxy*>(p)->GetText();
    return eMetaOp_Succeed;
}

MetaMemberDescription sIdMember;
MetaOperationDescription sOps[3];

} // namespace

void LanguageResProxy::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sIdMember, d, "mID", offsetof(LanguageResProxy, mID), &GetMetaClassDescription<unsigned long>);
    Meta::LinkMembers(d, &sIdMember, 1);
    Meta::InstallOperation(d, sOps[0], 4, &Meta::MetaOperation_SucceedNoEffect);
    Meta::InstallOperation(d, sOps[1], eMetaOpObjectState, &ProxyObjectState);
    Meta::InstallOperation(d, sOps[2], eMetaOpToString, &ProxyToString);
}
