#pragma once
// Registry stand-in: a small store of keys and typed values of our own. Two parts:
// - the machine-wide part, read-only, seeded from the file "machine.registry" beside the program
//   (another file can be set);
// - the per-user part, kept in memory and written to its file (in the user folder, set by the
//   engine) when a key with changes is flushed or closed.
// Key paths and value names are compared without regard to case and keep the spelling they
// were first given. Values hold text, a 32-bit word or bytes. Calls answer the platform's error
// codes. Both files are plain text (see Registry.cpp); a damaged line is skipped, never trusted.
#include <cstdint>
#include <string>
#include <vector>

namespace reg {

enum Root : int32_t {
    kLocalMachine = 0,
    kCurrentUser = 1,
};

// Value types.
constexpr uint32_t kTypeString = 1; // text, stored with its terminating zero
constexpr uint32_t kTypeBinary = 3; // bytes
constexpr uint32_t kTypeDword = 4;  // a 32-bit word, little-endian

// Access rights. Any right beyond reading asks for writing.
constexpr uint32_t kAccessQueryValue = 0x1;
constexpr uint32_t kAccessSetValue = 0x2;
constexpr uint32_t kAccessCreateSubKey = 0x4;
constexpr uint32_t kAccessRead = 0x20019;
constexpr uint32_t kAccessWrite = 0x20006;

// Results.
constexpr int32_t kSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorInvalidHandle = 6;
constexpr int32_t kErrorWriteFault = 29;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorMoreData = 234;
constexpr int32_t kErrorNotEnoughQuota = 1816; // the per-user file would grow past kMaxStoreFileSize

// Limits on what the store keeps and reads.
constexpr uint32_t kMaxValueSize = 1u << 20;
constexpr uint32_t kMaxPathLength = 1024;
constexpr uint64_t kMaxStoreFileSize = 16u << 20;

struct KeyObject;
using Key = KeyObject*;

// Opens an existing key (a key exists when it or a key below it was created). The machine part
// refuses any access beyond reading.
int32_t OpenKey(Root root, const char* path, uint32_t access, Key* out);
// Opens a key of the per-user part, creating it (and the keys above it) when missing. The
// machine part refuses; so does the per-user part when the new key would make its file larger
// than kMaxStoreFileSize, which reading accepts.
int32_t CreateKey(Root root, const char* path, uint32_t access, Key* out);
// Reads a value. With data null only its size is answered. A buffer too small answers
// kErrorMoreData with the size needed. Either of type and size may be null when data is.
int32_t QueryValue(Key key, const char* name, uint32_t* type, void* data, uint32_t* size);
// Writes a value through a key opened for writing. A text gets its terminating zero when the
// data lacks it; a word must be 4 bytes. A value that would make the part's file larger than
// kMaxStoreFileSize is refused (kErrorNotEnoughQuota) and changes nothing: a key that the
// same handle created for it goes again, so the file stays one that reading accepts.
int32_t SetValue(Key key, const char* name, uint32_t type, const void* data, uint32_t size);
int32_t DeleteValue(Key key, const char* name);
// Writes the per-user part to its file when it changed (through a temporary file and a rename).
int32_t FlushKey(Key key);
// Closes the key; a key of the per-user part with unsaved changes is flushed first.
int32_t CloseKey(Key key);

// Settings: the files of the two parts, as engine or host paths. Setting a file makes the part
// read from it again at its next use; changes of the per-user part still unsaved are written to
// the old file first.
void SetMachineStoreFile(const std::string& path);
std::string GetMachineStoreFile();
void SetUserStoreFile(const std::string& path);
std::string GetUserStoreFile();

// ---- Test API ----
// Forgets both parts and every open key; the machine part starts empty (no file is read until a
// file is set), the per-user part has no file.
void ResetForTests();
// Puts a value into the machine part, which the engine cannot write.
void SeedMachineValue(const char* path, const char* name, uint32_t type, const void* data, uint32_t size);
void SeedMachineString(const char* path, const char* name, const char* text);
// A value as stored, or false.
bool InspectValue(Root root, const char* path, const char* name, uint32_t* type, std::vector<uint8_t>* data);
int GetOpenKeyCount();

} // namespace reg
