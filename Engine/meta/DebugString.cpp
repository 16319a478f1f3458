/*
 * Supplies the operations of a text type whose content stays out of meta streams but still counts
 * in memory, for conversion and for the object state checksum. One fill function serves two
 * descriptions of the same type, each with its own three records. Both carry the same name, so a
 * lookup by symbol answers whichever stands nearer the front of the registry.
 */
#include "meta/DebugString.h"

#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"

namespace {

// Writes the empty string; reads one string and drops it.
MetaOpResult DebugStringSerialize(void*, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* s = static_cast<MetaStream*>(u);
    String text;
    s->SerializeString(text);
    // Only a failed read is reported; writing answers success.
    return (s->IsReading() && s->Failed()) ? eMetaOp_Fail : eMetaOp_Succeed;
}

MetaOpResult DebugStringConvertFrom(void* p, MetaClassDescription* d, MetaMemberDescription* m, void* u)
{
    auto* src = static_cast<MetaTypedObject*>(u);
    // Descriptions are compared by address, so only a source described as String itself is copied
    // here; everything else goes to the general conversion.
    if (src && src->mpObject && src->mpDesc == GetMetaClassDescription<String>()) {
        *static_cast<String*>(p) = *static_cast<const String*>(src->mpObject);
        return eMetaOp_Succeed;
    }
    return Meta::MetaOperation_ConvertFrom(p, d, m, u);
}

MetaOpResult DebugStringObjectState(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* state = static_cast<MetaObjectState*>(u);
    const String& text = *static_cast<String*>(p);
    // Continues from the checksum gathered so far, so the order in which objects are visited
    // matters.
    state->mCrc = ComputeCRC32(state->mCrc, text.data(), (uint32_t)text.size());
    return eMetaOp_Succeed;
}

// Each description links its own operation records.
void FillDebugString(MetaClassDescription& d, MetaOperationDescription* ops)
{
    ops[0] = {eMetaOpSerialize, &DebugStringSerialize, nullptr};
    ops[1] = {eMetaOpConvertFrom, &DebugStringConvertFrom, nullptr};
    ops[2] = {eMetaOpObjectState, &DebugStringObjectState, nullptr};
    for (int i = 0; i < 3; ++i)
        d.InstallSpecializedMetaOperation(&ops[i]);
}

// Two arrays are needed because a record has a single mpNext and can therefore sit in only one
// description's list.
MetaOperationDescription sFirstOps[3];
MetaOperationDescription sSecondOps[3];
MetaClassDescription sSecondDescription;

} // namespace

void DebugString::InitMetaClassDescription(MetaClassDescription& d) { FillDebugString(d, sFirstOps); }

namespace Meta {

MetaClassDescription* GetSecondDebugStringDescription()
{
    MetaClassDescription& d = sSecondDescription;
    // Initialize sets the flag tested here, so later calls skip the set-up and never link the
    // description twice.
    if (!d.IsInitialized()) {
        d.Initialize(MetaTypeName<DebugString>::Get());
        d.mClassSize = sizeof(DebugString);
        d.mpObjectFunctions = MetaObjectFunctionTable<DebugString>::Get();
        FillDebugString(d, sSecondOps);
    }
    return &d;
}

} // namespace Meta
