#include "platform/os/OsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/os/OsError.h"
#include "platform/os/OsFileInternal.h"
#include "platform/os/OsPath.h"

namespace os {

struct FileObject {
    int fd = -1;
    // The size the open saw, answered by a GetFileSize that comes before any other call on the
    // handle (the usual open, size, read); -1 once something else happened. Other processes may
    // only read a file opened here, so nothing but this handle changes it meanwhile. Atomic, as
    // threads may share a handle.
    std::atomic<int64_t> sizeAtOpen{-1};
};

namespace {

std::atomic<int> gOpenFiles{0};

// A handle for an open descriptor; a folder opened for reading is refused.
FileHandle Adopt(int fd)
{
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(kErrorAccessDenied);
        return nullptr;
    }
    FileObject* file = new (std::nothrow) FileObject;
    if (!file) {
        ::close(fd);
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    file->fd = fd;
    file->sizeAtOpen.store(known ? int64_t(st.st_size) : -1, std::memory_order_relaxed);
    ++gOpenFiles;
    return file;
}

} // namespace

FileHandle CreateFile(const char* path, uint32_t access, uint32_t disposition)
{
    if (internal::TakeInjectedFailure())
        return nullptr;
    if (!path || !*path) {
        SetLastError(kErrorPathNotFound);
        return nullptr;
    }
    int flags = O_CLOEXEC;
    const bool read = (access & kGenericRead) != 0;
    const bool write = (access & kGenericWrite) != 0;
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case kOpenExisting: break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kTruncateExisting: flags |= O_TRUNC; break;
    default: SetLastError(kErrorInvalidParameter); return nullptr;
    }
    if ((flags & O_TRUNC) && !write) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }

    // Reading a file spelled as on disk needs no resolving: open it, then refuse a folder.
    if (!write && disposition == kOpenExisting) {
        const int fd = ::open(ToOsPath(path).c_str(), flags);
        if (fd >= 0)
            return Adopt(fd);
        if (errno != ENOENT && errno != ENOTDIR) {
            internal::SetPathError(errno, ToOsPath(path));
            return nullptr;
        }
    }

    const std::string osPath = ResolvePath(path);
    struct stat st;
    if (stat(osPath.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            SetLastError(kErrorAccessDenied);
            return nullptr;
        }
        if (disposition == kCreateNew) {
            SetLastError(kErrorFileExists);
            return nullptr;
        }
        // The read-only attribute holds for every user, the super-user included.
        if (write && (st.st_mode & S_IWUSR) == 0) {
            SetLastError(kErrorAccessDenied);
            return nullptr;
        }
    }
    const int fd = ::open(osPath.c_str(), flags, 0666);
    if (fd < 0) {
        internal::SetPathError(errno, osPath);
        return nullptr;
    }
    return Adopt(fd);
}

bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (internal::TakeInjectedFailure())
        return false;
    if (!file || (!buffer && count)) {
        SetLastError(file ? kErrorInvalidParameter : kErrorInvalidHandle);
        return false;
    }
    file->sizeAtOpen.store(-1, std::memory_order_relaxed);
    uint32_t done = 0;
    char* p = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(file->fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            internal::SetErrorFromErrno(errno);
            if (bytesRead)
                *bytesRead = done;
            return false;
        }
        if (n == 0)
            break;
        done += uint32_t(n);
    }
    if (bytesRead)
        *bytesRead = done;
    return true;
}

bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (internal::TakeInjectedFailure())
        return false;
    if (!file || (!buffer && count)) {
        SetLastError(file ? kErrorInvalidParameter : kErrorInvalidHandle);
        return false;
    }
    file->sizeAtOpen.store(-1, std::memory_order_relaxed);
    uint32_t done = 0;
    const char* p = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(file->fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            internal::SetErrorFromErrno(errno);
            if (bytesWritten)
                *bytesWritten = done;
            return false;
        }
        done += uint32_t(n);
    }
    if (bytesWritten)
        *bytesWritten = done;
    return true;
}

uint32_t SetFilePointer(FileHandle file, int32_t distance, uint32_t method)
{
    if (internal::TakeInjectedFailure())
        return kInvalidSetFilePointer;
    if (!file) {
        SetLastError(kErrorInvalidHandle);
        return kInvalidSetFilePointer;
    }
    file->sizeAtOpen.store(-1, std::memory_order_relaxed);
    off_t base = 0;
    if (method == kFileCurrent) {
        base = ::lseek(file->fd, 0, SEEK_CUR);
    } else if (method == kFileEnd) {
        struct stat st;
        base = fstat(file->fd, &st) == 0 ? st.st_size : off_t(-1);
    } else if (method != kFileBegin) {
        SetLastError(kErrorInvalidParameter);
        return kInvalidSetFilePointer;
    }
    if (base < 0) {
        internal::SetErrorFromErrno(errno);
        return kInvalidSetFilePointer;
    }
    const int64_t target = int64_t(base) + distance;
    if (target < 0) {
        SetLastError(kErrorNegativeSeek);
        return kInvalidSetFilePointer;
    }
    if (::lseek(file->fd, off_t(target), SEEK_SET) < 0) {
        internal::SetErrorFromErrno(errno);
        return kInvalidSetFilePointer;
    }
    return uint32_t(target);
}

uint32_t GetFileSize(FileHandle file)
{
    if (!file) {
        SetLastError(kErrorInvalidHandle);
        return kInvalidFileSize;
    }
    const int64_t sizeAtOpen = file->sizeAtOpen.load(std::memory_order_relaxed);
    if (sizeAtOpen >= 0)
        return uint32_t(uint64_t(sizeAtOpen));
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
        internal::SetErrorFromErrno(errno);
        return kInvalidFileSize;
    }
    return uint32_t(uint64_t(st.st_size));
}

bool CloseHandle(FileHandle file)
{
    if (!file) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    const int rc = ::close(file->fd);
    const int e = errno;
    delete file;
    --gOpenFiles;
    if (rc != 0 && e != EINTR) {
        internal::SetErrorFromErrno(e);
        return false;
    }
    return true;
}

int GetOpenFileCount() { return gOpenFiles.load(); }

} // namespace os
