#pragma once
// Operating-system stand-in: files and folders by name (attributes, times, copy, delete,
// folders, the current folder, access tests, the read-only attribute, the user's documents
// folder). Paths are engine paths (see OsPath.h); failures set the last error (OsError.h).
#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// Attributes of a file or folder (OsFind.h bits), or kInvalidFileAttributes.
uint32_t GetFileAttributes(const char* path);

struct FileAttributeData {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;  // 100-nanosecond units since 1601-01-01 (UTC)
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t size = 0;
};
bool GetFileAttributesEx(const char* path, FileAttributeData* out);

// Copies a file with its read-only attribute. An existing target is replaced unless
// failIfExists; a read-only target or a folder refuses ("access denied"), as does a source or
// target that is no regular file (a FIFO or a device is never waited on).
bool CopyFile(const char* from, const char* to, bool failIfExists);
// Deletes a file; a folder or a read-only file refuses ("access denied").
bool DeleteFile(const char* path);
// Moves a file onto another name in one step, replacing an existing file there: a crash
// leaves either the old or the new file, never a part (the folder is flushed to disk after the
// rename; the caller flushed the file). A read-only or folder target refuses ("access denied").
bool ReplaceFile(const char* from, const char* to);

// Replaces the file at the path by the bytes given, in one step: they go to a fresh temporary
// file beside it (the path followed by ".tmp", created as kCreateFresh creates), are flushed to
// disk, and only then does that file take the path (ReplaceFile). On any failure the temporary
// file is removed, the file at the path is left as it was, and the answer is false.
bool ReplaceFileContents(const char* path, const void* data, size_t size);

// Creates one folder; false when it exists ("already exists") or its parent is missing.
bool MakeDirectory(const char* path);
// Deletes a folder with everything in it (links are removed, never followed). Refuses an
// empty path and the file-system root.
bool DeleteTree(const char* path);

// Identity of a file or folder on disk: its device and inode, links followed. Two paths with
// equal identities name the same folder, however many links lie between them.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator<(const FileId& a, const FileId& b)
    {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
    friend bool operator==(const FileId& a, const FileId& b) { return a.device == b.device && a.inode == b.inode; }
};
// False when nothing exists at the path.
bool GetFileId(const char* path, FileId* out);

// The process's current folder. It is meant to change only through this call, which skips the
// system call when the same absolute path is current already.
bool ChangeDirectory(const char* path);
// The current folder in engine form (backslashes), without a final separator.
std::string GetCurrentDirectory();

// Access test: mode 0 existence, 2 writing, 4 reading, 6 both. A file is readable when it
// exists and writeable unless it carries the read-only attribute.
bool Access(const char* path, int mode);

// Permission change: with kPermitWrite the read-only attribute is cleared, without it set.
constexpr int kPermitWrite = 0x80;
constexpr int kPermitRead = 0x100;
bool Chmod(const char* path, int mode);

// The user's documents folder in engine form, created when missing: the folder set with
// SetDocumentsFolder when there is one, else the setting QV_DOCUMENTS_DIR (tests, sandboxes),
// else $XDG_DOCUMENTS_DIR, else "Documents" in the user's home folder. False when none can be
// had or made.
bool GetDocumentsFolder(std::string* out);
// Sets the folder that GetDocumentsFolder answers; an empty text returns to the default.
void SetDocumentsFolder(const std::string& path);

} // namespace os
