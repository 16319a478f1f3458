#include "app/PrefsFile.h"

#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "meta/stream/MetaStream.h"

bool WritePropertySetFile(PropertySet& set, const String& path)
{
    // The stream replaces the file in one step when it closes, and only after a write that
    // fully succeeded: a set that does not serialise fails the stream and writes nothing.
    MetaStream stream;
    if (!stream.Open(path, eMetaStream_Write, 0))
        return false;
    if (Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream) !=
        eMetaOp_Succeed)
        stream.SetFailed();
    return stream.Close();
}
