/*
 * Describes Polar to the meta system, so that code holding only a type description can compare,
 * print and parse one. InitMetaClassDescription fills the static member and operation tables and
 * ties them to the description; the handlers are reached through it, with the object as p and the
 * operation's input or output as u.
 */
#include "script/PolarDescription.h"

#include <cstddef>

#include "core/math/FloatFields.h"
#include "meta/MetaMembers.h"
#include "meta/MetaOperations.h"

namespace {

MetaOpResult PolarEquivalence(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* request = static_cast<MetaEquivalence*>(u);
    // With nothing to compare against, mbEqual keeps its old value, so callers must look at the
    // result first.
    if (!request->mpOther)
        return eMetaOp_Fail;
    request->mbEqual = static_cast<Polar*>(p)->IsEquivalent(*static_cast<const Polar*>(request->mpOther));
    return eMetaOp_Succeed;
}

// The text form of the value types: "%f" of mR, mTheta and mPhi, separated by ",".
MetaOpResult PolarToString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    const auto* polar = static_cast<const Polar*>(p);
    const float values[3] = {polar->mR, polar->mTheta, polar->mPhi};
    *static_cast<String*>(u) = FloatFields::Format(values, 3);
    return eMetaOp_Succeed;
}

// Reads the fields in the order PolarToString writes them; change both together.
MetaOpResult PolarFromString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    float values[3];
    FloatFields::Parse(static_cast<const String*>(u)->c_str(), values, 3);
    *static_cast<Polar*>(p) = Polar(values[0], values[1], values[2]);
    return eMetaOp_Succeed;
}

// Static because the description is handed their addresses.
MetaMemberDescription sMembers[3];
MetaOperationDescription sOps[3];

} // namespace

void Polar::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sMembers[0], d, "mR", offsetof(Polar, mR), &GetMetaClassDescription<float>);
    Meta::SetMember(sMembers[1], d, "mTheta", offsetof(Polar, mTheta), &GetMetaClassDescription<float>);
    Meta::SetMember(sMembers[2], d, "mPhi", offsetof(Polar, mPhi), &GetMetaClassDescription<float>);
    Meta::LinkMembers(d, sMembers, 3);
    sOps[0] = {eMetaOpEquivalence, &PolarEquivalence, nullptr};
    sOps[1] = {eMetaOpToString, &PolarToString, nullptr};
    sOps[2] = {eMetaOpFromString, &PolarFromString, nullptr};
    for (auto& op : sOps)
        d.InstallSpecializedMetaOperation(&op);
}
