// Activates arbitrary bytes as a resource archive and reads every entry it lists through every
// path a reader has: whole, in pieces, after seeks past either end, through clones, and through
// the file search. Nothing may crash, hang or touch memory outside its buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "resources/files/FileMemory.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"

namespace {

// A directory that serves the input as its one file, "fuzz.qvarch".
struct InputDirectory : FileSys_Directory {
    const uint8_t* mpData = nullptr;
    size_t mSize = 0;

    InputDirectory() { Initialize("\\fuzz\\", false, 0); }
    FileInterface* OpenFile(const String& name, int mode) override
    {
        if (mode != FileInterface::kModeRead || !Exists(name))
            return nullptr;
        FileMemory* f = new FileMemory();
        if (mSize)
            f->Write(mpData, int(mSize));
        f->Seek(0, FileInterface::kSeekStart);
        return f;
    }
    bool MakeCurrent() override { return true; }
    Ptr<FileSys_Directory> CreateDirectory(const String&) override { return nullptr; }
    Ptr<FileSys_Directory> FindDirectory(const String& path) override
    {
        return path.EqualsNoCase(GetPath()) ? this : nullptr;
    }
    void CopyFile(const String&, const String&) override {}
    void DeleteFile(const String&) override {}
    bool Exists(const String& name) override { return name.EqualsNoCase("fuzz.qvarch"); }
    String FindFirstDirectory(const String&) override { return String(); }
    String FindNextDirectory(const String&) override { return String(); }
    String FindFirstFile(const String&) override { return String(); }
    String FindNextFile(const String&) override { return String(); }
    int GetFileAccess(const String&) override { return 2; }
    bool SetFileAccess(const String&, int) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FileSysBase* sFileSys = new FileSysBase();
    static InputDirectory* sInput = [] {
        auto* d = new InputDirectory();
        sFileSys->SetDirectory(FileSysBase::kGameDataDirectory, d);
        sFileSys->AddDirectory(d, false);
        return d;
    }();
    sInput->mpData = data;
    sInput->mSize = size;

    QVArchive archive;
    archive.Activate("\\fuzz\\fuzz.qvarch");

    std::vector<String> names;
    for (const auto& [name, info] : archive.mEntries)
        names.push_back(name);
    std::vector<uint8_t> buffer(4096);
    for (const String& name : names) {
        FileInterface* f = archive.OpenFile(name, FileInterface::kModeRead);
        if (!f)
            continue;
        while (f->Read(buffer.data(), 1000) > 0) {
        }
        // Reads at the edges: only that they stay in bounds matters, not what they deliver.
        f->Seek(-7, FileInterface::kSeekEnd);
        (void)f->Read(buffer.data(), int(buffer.size()));
        f->Seek(-7, FileInterface::kSeekStart);
        (void)f->Read(buffer.data(), int(buffer.size()));
        f->Seek(f->GetSize() / 2, FileInterface::kSeekStart);
        if (FileInterface* clone = f->Clone()) {
            (void)clone->Read(buffer.data(), int(buffer.size()));
            sFileSys->CloseFile(clone);
        }
        f->Prefetch(0, f->GetSize(), 0);
        sFileSys->CloseFile(f);
    }
    for (String n = archive.FindFirstFile("*"); !n.empty(); n = archive.FindNextFile("*")) {
    }
    Set<String> all;
    archive.GetResourceNames(&all, "*.*");
    String resolved = "*";
    archive.ResolveFileName(resolved);
    return 0;
}
