#pragma once
// Shared helpers of the file layer's sources; not for the engine.
#include <cstdint>
#include <string>

namespace os::internal {

// True when a test asked the next call to fail; the last error is then already set.
bool TakeInjectedFailure();

uint32_t ErrorFromErrno(int e);
void SetErrorFromErrno(int e);

// Sets "file not found" when the folder of an OS path exists, else "path not found".
void SetMissingError(const std::string& osPath);
// The error of a failed call on an OS path: a missing (or empty) path as SetMissingError, any
// other errno as SetErrorFromErrno.
void SetPathError(int e, const std::string& osPath);

// Notes that this process changed the size of a file: open handles then ask the system for their
// size again (OsFile.cpp keeps a handle's size between changes).
void NoteSizeChange();

// Whether an existing file or folder carries the read-only attribute (no owner write bit).
bool IsReadOnly(const std::string& osPath);

} // namespace os::internal
