// The type description of Symbol and its operations.
#include <cstddef>

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"

namespace {

// A String source is hashed into the symbol. Other sources, and a null request, go to the default
// conversion, which does its own null checks.
MetaOpResult SymbolConvertFrom(void* p, MetaClassDescription* d, MetaMemberDescription* m, void* u)
{
    auto* src = static_cast<MetaTypedObject*>(u);
    if (src && src->mpDesc == GetMetaClassDescription<String>()) {
        *static_cast<Symbol*>(p) = Symbol(*static_cast<const String*>(src->mpObject));
        return eMetaOp_Succeed;
    }
    return Meta::MetaOperation_ConvertFrom(p, d, m, u);
}

// The text's CRC, as a conversion from String gives it.
MetaOpResult SymbolFromString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<Symbol*>(p) = Symbol(*static_cast<const String*>(u));
    return eMetaOp_Succeed;
}

// No text is recovered from the CRC: the caller's string is emptied and the answer is still
// success.
MetaOpResult SymbolToString(void*, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = String();
    return eMetaOp_Succeed;
}

MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// The description keeps pointers to these records, so they need static storage.
MetaMemberDescription sCrcMember;
MetaOperationDescription sOps[6];

} // namespace

namespace Meta {

MetaOpResult MetaOperation_SerializeSymbol(void* p, MetaClassDescription* d, MetaMemberDescription*, void* u)
{
    auto* s = static_cast<MetaStream*>(u);
    auto* sym = static_cast<Symbol*>(p);
    if (s->IsWriting()) {
        s->AddVersion(d->GetSerializedVersionInfo());
        // The low half goes first: 0x1122334455667788 is written as 0x55667788, then 0x11223344.
        // Reading joins the halves in the same order.
        uint32_t words[2] = {(uint32_t)sym->mCrc64, (uint32_t)(sym->mCrc64 >> 32)};
        s->WriteData(words, 8);
        // An empty debug string follows.
        std::string debug;
        s->SerializeStdString(debug);
        return eMetaOp_Succeed;
    }
    uint32_t words[2] = {0, 0};
    // The symbol is assigned after this check, so a short read leaves it unchanged.
    if (s->ReadData(words, 8) != 8)
        return eMetaOp_Fail;
    sym->mCrc64 = (unsigned long long)words[0] | ((unsigned long long)words[1] << 32);
    // The string is read and dropped, to move the stream past it to the next value.
    if (s->HasDebugStrings()) {
        String debug;
        s->SerializeString(debug);
    }
    return eMetaOp_Succeed;
}

} // namespace Meta

void Symbol::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= MetaFlag_NoLengthBlock;
    // These assignments set mpNext to null, so they must come before the install loop that links
    // the records into the description.
    sOps[0] = {eMetaOpConvertFrom, &SymbolConvertFrom, nullptr};
    sOps[1] = {eMetaOpFromString, &SymbolFromString, nullptr};
    sOps[2] = {eMetaOpSerialize, &Meta::MetaOperation_SerializeSymbol, nullptr};
    sOps[3] = {eMetaOpToString, &SymbolToString, nullptr};
    sOps[4] = {4, &Succeed, nullptr};
    sOps[5] = {35, &Succeed, nullptr};
    for (auto& op : sOps)
        d.InstallSpecializedMetaOperation(&op);
    sCrcMember.mpName = "mCrc64";
    sCrcMember.mOffset = offsetof(Symbol, mCrc64);
    sCrcMember.mFlags = 0;
    sCrcMember.mpHostClass = &d;
    sCrcMember.mpNextMember = nullptr;
    // The getter is stored, not called, so the member's type is looked up when it is first needed.
    sCrcMember.mpMemberType.mpGetter = &GetMetaClassDescription<unsigned long long>;
    d.mpFirstMember = &sCrcMember;
}
