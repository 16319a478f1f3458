// Reads arbitrary bytes as a property-set file, inside and outside a post-load batch, looks keys
// up through the parents it names, and writes the set back and reads it again. Nothing may
// crash, hang or read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "meta/MetaIntrinsics.h"
#include "propset/PropertySet.h"
#include "propset/PropertySetPostLoadQueue.h"
#include "meta/stream/MetaStream.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "resources/files/FileMemory.h"
#include "resources/cache/ObjCacheMgr.h"

namespace {

MetaClassDescription* SetType() { return GetMetaClassDescription<PropertySet>(); }

// Opens a stream on the bytes; the set's own types are listed whatever the table says.
bool OpenOn(MetaStream& s, const uint8_t* data, size_t size)
{
    s.mMode = eMetaStream_Read;
    auto* f = new FileMemory;
    if (size)
        f->Write(data, (int)size);
    f->Seek(0, 0);
    s.mpFile = f;
    if (!s.ReadHeader(0))
        return false;
    for (MetaClassDescription* d : {SetType(), GetMetaClassDescription<Flags>()})
        if (!s.FindVersion(d))
            s.mVersions.push_back({d->mTypeSymbol, d->GetSerializedVersionInfo()->mVersionCrc});
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ObjCacheMgr* sCache = [] {
        Meta::InstallIntrinsics();
        return new ObjCacheMgr;
    }();
    (void)sCache;

    bool batch = size > 0 && (data[0] & 1);
    if (batch)
        PropertySetPostLoadQueue::BeginBatch();
    {
        PropertySet set;
        MetaStream s;
        if (OpenOn(s, data, size)) {
            Meta::PerformOperation(&set, SetType(), nullptr, eMetaOpSerialize, &s);
            Set<Symbol> keys;
            set.GetKeys(keys, true);
            for (Symbol key : keys)
                set.GetKeyOwner(key), set.GetKeyPropertySet(key), set.GetKeyValuePtr(key, true);
            set.RemoveRedundantKeys();

            // What the engine writes it reads back.
            MetaStream out;
            out.mMode = eMetaStream_Write;
            out.mpFile = new FileMemory;
            Meta::PerformOperation(&set, SetType(), nullptr, eMetaOpSerialize, &out);
            out.mpFile->Seek(0, 0);
            PropertySet again;
            MetaStream in;
            in.mMode = eMetaStream_Read;
            in.mpFile = out.mpFile;
            out.mpFile = nullptr;
            in.mVersions = out.mVersions;
            Meta::PerformOperation(&again, SetType(), nullptr, eMetaOpSerialize, &in);
        }
    }
    if (batch)
        PropertySetPostLoadQueue::EndBatch();
    PropertySet::ProcessPendingChanges();
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}
