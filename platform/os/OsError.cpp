/*
 * Holds each thread's last error, gives codes their texts, turns errno values into codes and lets
 * a test make coming file calls fail. File calls that take part ask TakeInjectedFailure first; if
 * it answers true, the error is already set and the call returns at once. Otherwise the errno of a
 * failed system call is mapped and stored for the calling thread. The last error belongs to one
 * thread, while the count of failures to inject is shared by all threads.
 */
#include "platform/os/OsError.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/os/OsFileInternal.h"

namespace os {

namespace {
thread_local uint32_t tLastError = 0;

std::mutex gInjectMutex;
std::atomic<int> gInjectCount{0}; // read without the lock: most calls find it 0
// Written and read only under gInjectMutex, together with the count it belongs to.
uint32_t gInjectCode = 0;

struct ErrorText {
    uint32_t code;
    const char* text;
};

const ErrorText kTexts[] = {
    {kErrorSuccess, "The operation completed.\n"},
    {kErrorFileNotFound, "No file of that name was found.\n"},
    {kErrorPathNotFound, "A folder of the path was not found.\n"},
    {kErrorTooManyOpenFiles, "Too many files are open.\n"},
    {kErrorAccessDenied, "Access was refused.\n"},
    {kErrorInvalidHandle, "The handle is not valid.\n"},
    {kErrorNotEnoughMemory, "There is not enough memory for the operation.\n"},
    {kErrorNoMoreFiles, "No more files match.\n"},
    {kErrorWriteProtect, "The medium is write-protected.\n"},
    {kErrorBadUnit, "The device cannot be found.\n"},
    {kErrorNotReady, "The device is not ready.\n"},
    {kErrorReadFault, "The device cannot be read.\n"},
    {kErrorWrongDisk, "The wrong medium is in the drive.\n"},
    {kErrorFileExists, "The file already exists.\n"},
    {kErrorInvalidParameter, "A parameter is not valid.\n"},
    {kErrorOpenFailed, "The file or device could not be opened.\n"},
    {kErrorDiskFull, "The disk is full.\n"},
    {kErrorInvalidName, "The name is not valid.\n"},
    {kErrorNegativeSeek, "The file pointer cannot move before the start of the file.\n"},
    {kErrorDirNotEmpty, "The folder is not empty.\n"},
    {kErrorAlreadyExists, "The file or folder already exists.\n"},
    {kErrorFilenameTooLong, "The name is too long.\n"},
    {kErrorIoDevice, "The device reported an input or output error.\n"},
};
} // namespace

uint32_t GetLastError() { return tLastError; }
void SetLastError(uint32_t code) { tLastError = code; }

std::string GetErrorText(uint32_t code)
{
    for (const ErrorText& t : kTexts)
        if (t.code == code)
            return t.text;
    return std::string();
}

void FailNextFileCalls(int count, uint32_t code)
{
    std::lock_guard<std::mutex> g(gInjectMutex);
    // A negative count is stored as 0, which ends the injection.
    gInjectCount = count > 0 ? count : 0;
    gInjectCode = code;
}

namespace internal {

bool TakeInjectedFailure()
{
    if (gInjectCount.load(std::memory_order_relaxed) <= 0)
        return false;
    std::lock_guard<std::mutex> g(gInjectMutex);
    // Another thread may have taken the last failure since the unlocked look, so the count is
    // tested again; with a count of 1 and two threads, one fails and the other goes on.
    if (gInjectCount <= 0)
        return false;
    --gInjectCount;
    tLastError = gInjectCode;
    return true;
}

uint32_t ErrorFromErrno(int e)
{
    switch (e) {
    case 0: return kErrorSuccess;
    // No folder is looked at here; SetPathError tells a missing file from a missing folder.
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EROFS: return kErrorWriteProtect;
    case ENODEV:
    case ENXIO: return kErrorBadUnit;
    case EEXIST: return kErrorAlreadyExists;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kErrorDiskFull;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ELOOP: return kErrorInvalidName;
    case EIO: return kErrorIoDevice;
    // An errno without a case of its own also reads as access denied.
    default: return kErrorAccessDenied;
    }
}

void SetErrorFromErrno(int e) { tLastError = ErrorFromErrno(e); }

} // namespace internal

} // namespace os
