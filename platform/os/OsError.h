#pragma once
// Operating-system stand-in: the per-thread last error of the file layer, its codes and texts.
// Codes keep the numbers the engine tests for (media errors, "file not found" and so on).
#include <cstdint>
#include <string>

namespace os {

enum : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorNoMoreFiles = 18,
    kErrorWriteProtect = 19,
    kErrorBadUnit = 20,
    kErrorNotReady = 21,
    kErrorReadFault = 30,
    kErrorWrongDisk = 34,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorOpenFailed = 110,
    kErrorDiskFull = 112,
    kErrorInvalidName = 123,
    kErrorNegativeSeek = 131,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
    kErrorIoDevice = 1117,
};

// The calling thread's last error. Calls of the file layer set it when they fail and leave it
// alone when they succeed.
uint32_t GetLastError();
void SetLastError(uint32_t code);

// The message text of an error code, ending in a line break; empty for an unknown code.
std::string GetErrorText(uint32_t code);

// Test hook: the next `count` calls of the file layer (open, read, write, seek, find, copy,
// delete, folder calls) fail with `code` and do nothing. A count of 0 ends it.
void FailNextFileCalls(int count, uint32_t code);

} // namespace os
