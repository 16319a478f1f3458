/*
 * Serves byte buffers from a map keyed by lower-cased file name. Opening and existence checks
 * share one lookup, which may move a queued buffer into the map. The file search walks the map
 * alone, with a single cursor, so a new search or an added file ends the walk in progress.
 */
#include "MemoryDirectory.h"

#include "resources/files/FileMemory.h"

namespace fuzz {

MemoryDirectory::MemoryDirectory() : mSearch(mFiles.end()) { Initialize("\\fuzz\\", false, 0); }

void MemoryDirectory::Put(const String& name, std::vector<uint8_t> bytes)
{
    mFiles[name.FileName().LowerCaseCopy()] = std::move(bytes);
    mSearch = mFiles.end();
}

void MemoryDirectory::Queue(const String& extension, std::vector<std::vector<uint8_t>> files)
{
    mQueueExtension = extension.LowerCaseCopy();
    // Replaces what an earlier call left queued.
    mQueue.assign(std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
}

void MemoryDirectory::Reset()
{
    mFiles.clear();
    // Clearing frees the entry the cursor may stand on, so it must not be kept.
    mSearch = mFiles.end();
    mQueue.clear();
    mQueueExtension.clear();
}

const std::vector<uint8_t>* MemoryDirectory::Find(const String& name)
{
    String key = name.FileName().LowerCaseCopy();
    auto found = mFiles.find(key);
    if (found != mFiles.end())
        return &found->second;
    if (mQueue.empty() || mQueueExtension.empty() || key.Extension() != mQueueExtension)
        return nullptr;
    // The buffer stays under this name from now on: an existence check may take it, and a later
    // open then finds the same bytes instead of using up the next one.
    std::vector<uint8_t>& taken = mFiles[key];
    taken = std::move(mQueue.front());
    mQueue.pop_front();
    mSearch = mFiles.end();
    return &taken;
}

FileInterface* MemoryDirectory::OpenFile(const String& name, int mode)
{
    if (mode != FileInterface::kModeRead)
        return nullptr;
    const std::vector<uint8_t>* bytes = Find(name);
    if (!bytes)
        return nullptr;
    auto* file = new FileMemory();
    if (!bytes->empty())
        file->Write(bytes->data(), int(bytes->size()));
    file->Seek(0, FileInterface::kSeekStart);
    return file;
}

Ptr<FileSys_Directory> MemoryDirectory::FindDirectory(const String& path)
{
    return path.EqualsNoCase(GetPath()) || path.EqualsNoCase("\\fuzz") ? this : nullptr;
}

bool MemoryDirectory::Exists(const String& name) { return Find(name) != nullptr; }

String MemoryDirectory::FindFirstFile(const String& mask)
{
    mSearch = mFiles.begin();
    return FindNextFile(mask);
}

String MemoryDirectory::FindNextFile(const String& mask)
{
    const String lowerMask = mask.LowerCaseCopy();
    while (mSearch != mFiles.end()) {
        const String& name = mSearch->first;
        // Advanced before the test, so the next call resumes behind the name returned.
        ++mSearch;
        if (lowerMask.MatchSearchMask(name))
            return name;
    }
    return String();
}

} // namespace fuzz
