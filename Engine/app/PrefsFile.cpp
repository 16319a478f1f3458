#include "app/PrefsFile.h"

#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "meta/stream/MetaStream.h"
#include "platform/os/OsFileSystem.h"

bool WritePropertySetFile(PropertySet& set, const String& path)
{
    const String temporary = path + ".tmp";
    MetaStream stream;
    if (!stream.Open(temporary, eMetaStream_Write, 0))
        return false;
    const MetaOpResult written =
        Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    const bool closed = stream.Close();
    if (written != eMetaOp_Succeed || !closed || !os::ReplaceFile(temporary.c_str(), path.c_str())) {
        os::DeleteFile(temporary.c_str());
        return false;
    }
    return true;
}
