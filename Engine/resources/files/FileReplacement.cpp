/*
 * Carries a new file from its temporary name to its real one: Begin opens it, Commit flushes and
 * closes it, Replace renames it and Discard cleans up after a failure. No state is kept between
 * calls, so Begin and Commit must get the same folder and name.
 */
#include "resources/files/FileReplacement.h"

#include "platform/os/OsFileSystem.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/FileSys_Directory.h"

namespace FileReplacement {

String TemporaryName(const String& name) { return name + ".tmp"; }

FileInterface* Begin(FileSys_Directory& folder, const String& name)
{
    FileInterface* file = folder.OpenFile(TemporaryName(name), FileInterface::kModeWriteFresh);
    if (file)
        file->SetDirectory(&folder);
    return file;
}

bool Commit(FileSys_Directory& folder, FileInterface* file, const String& name, bool written)
{
    if (!file)
        return false;
    // A failed write skips the flush but not the close, which must come before the rename or
    // delete because Windows can refuse both on an open file.
    const bool flushed = written && file->Flush();
    const bool closed = FileSysBase::CloseFile(file);
    const String temporary = TemporaryName(name);
    if (!flushed || !closed) {
        Discard(folder, temporary);
        return false;
    }
    return Replace(folder, temporary, name);
}

bool Replace(FileSys_Directory& folder, const String& temporary, const String& name)
{
    const String path = folder.GetPath();
    if (os::ReplaceFile((path + temporary).c_str(), (path + name).c_str()))
        return true;
    Discard(folder, temporary);
    return false;
}

void Discard(FileSys_Directory& folder, const String& temporary)
{
    if (folder.Exists(temporary))
        folder.DeleteFile(temporary);
}

} // namespace FileReplacement
