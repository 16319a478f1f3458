// The untyped handle's description and the operations every handle description shares.
#include "resources/cache/HandleDescriptions.h"

#include "core/string/Symbol.h"

namespace HandleMeta {

namespace {
// Serves typed and locking handles too: HandleBase is their first base and they add no fields, so
// the address is the same.
const HandleBase& AsHandle(const void* p) { return *static_cast<const HandleBase*>(p); }
} // namespace

// Continues the checksum passed in, so one state can run over several members. Only the name
// counts: the object is neither read nor loaded, and an empty name leaves the checksum unchanged.
MetaOpResult ObjectState(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* state = static_cast<MetaObjectState*>(u);
    const String& name = AsHandle(p).GetObjectName();
    if (!name.empty())
        state->mCrc = ComputeCRC32(state->mCrc, name.data(), (uint32_t)name.size());
    return eMetaOp_Succeed;
}

MetaOpResult ToString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = AsHandle(p).GetObjectName();
    return eMetaOp_Succeed;
}

MetaOpResult GetDebugName(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = AsHandle(p).GetObjectName();
    return eMetaOp_Succeed;
}

MetaOpResult Equivalence(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* eq = static_cast<MetaEquivalence*>(u);
    eq->mbEqual = AsHandle(p) == AsHandle(eq->mpOther);
    return eMetaOp_Succeed;
}

// Loads the object when the entry allows it and runs the object type's own operation 13 under a
// lock, so the object cannot be unloaded while its dependents load.
MetaOpResult LoadDependentResources(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    const HandleBase& h = AsHandle(p);
    HandleObjectInfo* info = h.GetHandleObjectInfo();
    if (!info)
        return eMetaOp_Fail;
    // The order matters: a usable entry skips loading, and one whose load has failed is refused
    // without another try.
    bool ready = info->IsUsable() || (!(info->mFlags & HandleObjectInfo::eLoadFailed) && info->EnsureIsLoaded());
    if (!ready)
        return eMetaOp_Fail;
    // Taken only once the entry is ready; every path from here must reach the matching unlock
    // below, or the object stays locked.
    info->ModifyLockCount(1);
    void* obj = h.GetHandleObjectPointer();
    // An entry that holds no object has nothing whose dependents could load.
    MetaOpResult r = obj ? Meta::PerformOperation(obj, info->mpObjectDescription, nullptr,
                                                  eMetaOpLoadDependentResources, u)
                         : eMetaOp_Fail;
    info->ModifyLockCount(-1);
    return r;
}

String GetSerializedName(const HandleBase& handle)
{
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // An entry made around an object from elsewhere is not purgeable, so it is written as an empty
    // name, and reading that back leaves the reader's handle untouched.
    if (info && (info->mFlags & HandleObjectInfo::ePurgeable))
        return info->mObjectName;
    return String();
}

bool ReadSerializedName(MetaStream& stream, String& name)
{
    // The string is consumed before it is judged, so even an empty name moves the stream on to the
    // next field.
    stream.SerializeString(name);
    return !name.empty() && !stream.Failed();
}

MetaOpResult SerializeUntyped(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* h = static_cast<HandleBase*>(p);
    auto* s = static_cast<MetaStream*>(u);
    String name;
    if (s->IsWriting()) {
        name = GetSerializedName(*h);
        s->SerializeString(name);
    } else if (ReadSerializedName(*s, name)) {
        h->SetObject(name, MetaClassDescription::FindByExtension(name.Extension().c_str()));
    }
    // Success is answered even when no name could be read; a caller that cares must ask the stream
    // whether it failed.
    return eMetaOp_Succeed;
}

MetaOpResult ConvertFromUntyped(void* p, MetaClassDescription* d, MetaMemberDescription* m, void* u)
{
    auto* src = static_cast<MetaTypedObject*>(u);
    if (src && src->mpDesc && (src->mpDesc->mFlags & MetaFlag_Handle)) {
        // Shares the source's entry directly instead of looking its name up, so an entry that lies
        // in no cache bucket carries over as well.
        static_cast<HandleBase*>(p)->SetObjectInfo(AsHandle(src->mpObject).GetHandleObjectInfo());
        return eMetaOp_Succeed;
    }
    // A null source, one without a description and one that is not flagged as a handle all end up
    // in the default conversion.
    return Meta::MetaOperation_ConvertFrom(p, d, m, u);
}

} // namespace HandleMeta

void HandleBase::InitMetaClassDescription(MetaClassDescription& d)
{
    // The description is given the addresses of these records, so they have static storage and
    // outlive this call.
    static MetaOperationDescription sOps[6];
    // This flag is what ConvertFromUntyped and the typed ConvertFrom test before they treat a
    // source as a HandleBase.
    d.mFlags |= MetaFlag_Handle;
    sOps[0] = {eMetaOpSerialize, &HandleMeta::SerializeUntyped, nullptr};
    sOps[1] = {eMetaOpConvertFrom, &HandleMeta::ConvertFromUntyped, nullptr};
    sOps[2] = {eMetaOpObjectState, &HandleMeta::ObjectState, nullptr};
    sOps[3] = {eMetaOpLoadDependentResources, &HandleMeta::LoadDependentResources, nullptr};
    sOps[4] = {eMetaOpGetDebugName, &HandleMeta::GetDebugName, nullptr};
    sOps[5] = {eMetaOpEquivalence, &HandleMeta::Equivalence, nullptr};
    for (auto& op : sOps)
        d.InstallSpecializedMetaOperation(&op);
}
