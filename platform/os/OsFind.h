#pragma once
// Operating-system stand-in: searching a folder for names that match a mask.
//
// A pattern is a folder path and a mask as its last component ("pack\\*.qvarch"); the folder
// is matched case-insensitively like every path (OsPath.h). The mask compares without regard
// to case; '*' matches any run of characters, '?' any one character, and a mask ending in
// ".*" also matches the name without that ending ("*.*" matches every name). The folder's
// entries are read when the search begins and come back sorted by name: "." and ".." first
// (as the platform lists them), then the others compared without regard to case. A mask
// without wildcards that names an entry in exactly its spelling answers that entry alone,
// without reading the folder; other spellings are found by the full search.
#include <cstdint>
#include <string>

namespace os {

// Attribute bits.
constexpr uint32_t kAttributeReadOnly = 0x1;   // no owner write bit
constexpr uint32_t kAttributeHidden = 0x2;     // the name begins with '.' (not "." or "..")
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeNormal = 0x80;    // a file with no other attribute
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

struct FindData {
    std::string name; // the entry's own name, no path
    uint32_t attributes = 0;
};

struct FindObject;
using FindHandle = FindObject*; // null when no search is open

// Begins a search and gives its first entry; null when nothing matches ("file not found") or
// the folder is missing ("path not found").
FindHandle FindFirstFile(const char* pattern, FindData* out);
// Whether FindFirstFile would find anything, without a search to close. A name without
// wildcards is answered from its folder's index where that is certain (OsFolderIndex.h).
bool FindExists(const char* pattern);
// The next entry; false with "no more files" at the end (the search stays open).
bool FindNextFile(FindHandle search, FindData* out);
bool FindClose(FindHandle search);

// Number of searches open (for tests that look for leaks).
int GetOpenFindCount();

// The mask rule above.
bool MatchFindMask(const std::string& mask, const std::string& name);

// One open search at a time: beginning a new search closes the one it replaces, and the
// search closes when the object goes.
class FindSearch {
public:
    FindSearch() = default;
    ~FindSearch() { Close(); }
    FindSearch(const FindSearch&) = delete;
    FindSearch& operator=(const FindSearch&) = delete;

    bool First(const char* pattern, FindData* out);
    bool Next(FindData* out);
    void Close();
    bool IsOpen() const { return mHandle != nullptr; }

private:
    FindHandle mHandle = nullptr;
};

} // namespace os
