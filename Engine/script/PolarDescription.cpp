#include "script/PolarDescription.h"

#include <cstddef>

#include "meta/MetaMembers.h"
#include "meta/MetaOperations.h"

namespace {

MetaOpResult PolarEquivalence(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* request = static_cast<MetaEquivalence*>(u);
    if (!request->mpOther)
        return eMetaOp_Fail;
    request->mbEqual = static_cast<Polar*>(p)->IsEquivalent(*static_cast<const Polar*>(request->mpOther));
    return eMetaOp_Succeed;
}

MetaMemberDescription sMembers[3];
MetaOperationDescription sEquivalence;

} // namespace

void Polar::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sMembers[0], d, "mR", offsetof(Polar, mR), &GetMetaClassDescription<float>);
    Meta::SetMember(sMembers[1], d, "mTheta", offsetof(Polar, mTheta), &GetMetaClassDescription<float>);
    Meta::SetMember(sMembers[2], d, "mPhi", offsetof(Polar, mPhi), &GetMetaClassDescription<float>);
    Meta::LinkMembers(d, sMembers, 3);
    sEquivalence = {eMetaOpEquivalence, &PolarEquivalence, nullptr};
    d.InstallSpecializedMetaOperation(&sEquivalence);
}
