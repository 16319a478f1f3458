/*
 * Saves one module's property set: the file is made writeable, the set is serialised into a
 * stream, and the file is made read-only again. The result is what closing the stream answers, so
 * a serialise failure has to be marked on the stream before Close.
 */
#include "propset/ModulePropertyFile.h"

#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "propset/ModulePropertyNames.h"
#include "propset/PropertySet.h"
#include "resources/files/FileSysBase.h"

namespace {
// FileSysBase::SetWriteable access values.
constexpr int kAccessWriteable = 1;
constexpr int kAccessReadOnly = 2;
} // namespace

bool WriteModulePropertyFile(const String& fileName, PropertySet& set)
{
    FileSysBase* fs = FileSysBase::Get();
    if (!fs)
        return false;
    fs->SetWriteable(fileName, kAccessWriteable);
    bool written = false;
    MetaStream stream;
    const String path = fs->GetDirectoryPath(FileSysBase::kGameDataDirectory) + ModulePropertiesFolder + fileName;
    if (stream.Open(path, eMetaStream_Write, 0)) {
        // The installed serialise operation when the type has one, else the member-wise one.
        if (Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                   &stream) != eMetaOp_Succeed)
            stream.SetFailed();
        written = stream.Close();
    }
    // Runs whether or not the stream opened, so a failed open does not leave the file writeable.
    fs->SetWriteable(fileName, kAccessReadOnly);
    return written;
}
