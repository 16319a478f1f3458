#pragma once
// Operating-system stand-in: open files. Paths are engine paths (see OsPath.h); open modes,
// seek origins and failures follow the platform's file calls. Positions and sizes are 64-bit
// (SetFilePointerEx, GetFileSizeEx); the 32-bit calls answer their low words.
#include <cstdint>

namespace os {

struct FileObject;
using FileHandle = FileObject*; // null when no file is open

// Access bits.
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;

// Creation dispositions.
constexpr uint32_t kCreateNew = 1;        // fails when the file exists
constexpr uint32_t kCreateAlways = 2;     // creates, or empties an existing file
constexpr uint32_t kOpenExisting = 3;     // fails when the file is missing
constexpr uint32_t kOpenAlways = 4;       // opens, or creates a missing file
constexpr uint32_t kTruncateExisting = 5; // empties an existing file, fails when missing
// Creates a new file for writing where a file is about to be replaced in one step: a file or a
// link already at the path is removed first, and the new file is created exclusively, never
// through a link (one planted meanwhile makes the open fail). A folder at the path refuses.
constexpr uint32_t kCreateFresh = 6;

// Seek methods.
constexpr uint32_t kFileBegin = 0;
constexpr uint32_t kFileCurrent = 1;
constexpr uint32_t kFileEnd = 2;

constexpr uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;
constexpr uint32_t kInvalidFileSize = 0xFFFFFFFFu;

// Opens a file; null on failure with the last error set: a missing file "file not found", a
// missing folder "path not found", a folder or a read-only file opened for writing "access
// denied", an unknown disposition "invalid parameter". Other processes may read meanwhile.
// Only regular files open: a FIFO, a device or a socket at the path refuses ("access denied")
// without being read or written, and opening never waits on one.
FileHandle CreateFile(const char* path, uint32_t access, uint32_t disposition);

// Reads up to count bytes; true with fewer bytes at the end of the file.
bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead);
// Writes count bytes; false (with what was written reported) when the disk fills.
bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten);
// Moves the file pointer by a signed 32-bit distance and answers the new position, or
// kInvalidSetFilePointer ("negative seek" before the start; the pointer then stays).
uint32_t SetFilePointer(FileHandle file, int32_t distance, uint32_t method);
// The size's low 32 bits, or kInvalidFileSize. Other processes only read a file opened here, so
// the size is asked of the system again only after this process changed the size of a file (a
// write, a truncating open, a copy); reads and seeks keep it.
uint32_t GetFileSize(FileHandle file);
// The 64-bit forms: the new position (may be null), and the size.
bool SetFilePointerEx(FileHandle file, int64_t distance, int64_t* newPosition, uint32_t method);
bool GetFileSizeEx(FileHandle file, int64_t* size);
// Writes what the file holds through to the disk; false when the disk refuses it.
bool FlushFileBuffers(FileHandle file);
// Closes the file and frees the handle.
bool CloseHandle(FileHandle file);

// Number of files open through this layer (for tests that look for leaks).
int GetOpenFileCount();

} // namespace os
