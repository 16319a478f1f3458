// Mounts the input as a zip file ("fuzz.zip") and reads every member it lists: whole, after
// seeks back (which open the member again) and past either end, with more members open at once
// than the handle pool holds. Folder and name lookups run on what the index gave. Nothing may
// crash, hang or read outside its buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "resources/files/DirectoryZip.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileSysBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    files.Put("fuzz.zip", fuzz::Bytes(data, data + size));

    DirectoryZip zip;
    zip.Load("\\fuzz\\fuzz.zip");

    std::vector<String> names;
    for (String name = zip.FindFirstFile("*"); !name.empty(); name = zip.FindNextFile("*"))
        names.push_back(name);
    Set<String> all;
    zip.GetResourceNames(&all, "*.*");
    for (const String& folder : zip.GetFolders())
        zip.FindDirectory(folder);

    // Every member at once: those past the pool's size find no handle.
    std::vector<FileInterface*> open;
    std::vector<uint8_t> buffer(4096);
    for (const String& name : names) {
        zip.FindFile(name);
        FileInterface* f = zip.OpenFile(name, FileInterface::kModeRead);
        if (!f)
            continue;
        open.push_back(f);
        while (f->Read(buffer.data(), 1000) > 0) {
        }
        f->Seek(f->GetSize() / 2, FileInterface::kSeekStart);
        f->Read(buffer.data(), int(buffer.size()));
        f->Seek(-5, FileInterface::kSeekCurrent);
        f->Read(buffer.data(), 7);
        f->Seek(3, FileInterface::kSeekEnd);
        f->Read(buffer.data(), int(buffer.size()));
    }
    for (FileInterface* f : open)
        FileSysBase::CloseFile(f);
    return 0;
}
