#pragma once
// A directory of the file system whose files are byte buffers held in memory, for fuzz targets
// that read through the file system. Files are found by name without regard to case. Files of
// one extension can also be queued: each name of that extension that is asked for, and that
// holds no file yet, takes the next queued buffer, so a target can serve files whose names it
// cannot know in advance (version records) in the order the reader asks for them.
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "resources/files/FileSys_Directory.h"

namespace fuzz {

class MemoryDirectory : public FileSys_Directory {
public:
    // The directory's path is "\fuzz\".
    MemoryDirectory();

    void Put(const String& name, std::vector<uint8_t> bytes);
    void Queue(const String& extension, std::vector<std::vector<uint8_t>> files);
    // Forgets every file and the queue.
    void Reset();

    FileInterface* OpenFile(const String& name, int mode) override;
    bool MakeCurrent() override { return true; }
    Ptr<FileSys_Directory> CreateDirectory(const String&) override { return nullptr; }
    Ptr<FileSys_Directory> FindDirectory(const String& path) override;
    void CopyFile(const String&, const String&) override {}
    void DeleteFile(const String&) override {}
    bool Exists(const String& name) override;
    String FindFirstDirectory(const String&) override { return String(); }
    String FindNextDirectory(const String&) override { return String(); }
    String FindFirstFile(const String& mask) override;
    String FindNextFile(const String& mask) override;
    int GetFileAccess(const String& name) override { return Exists(name) ? 2 : 0; }
    bool SetFileAccess(const String&, int) override { return false; }
    void MountArchives() override {}

private:
    // The file of the name: held, or taken from the queue; null when there is none.
    const std::vector<uint8_t>* Find(const String& name);

    std::map<String, std::vector<uint8_t>> mFiles; // by lower-case file name
    std::map<String, std::vector<uint8_t>>::iterator mSearch;
    String mQueueExtension;
    std::deque<std::vector<uint8_t>> mQueue;
};

} // namespace fuzz
