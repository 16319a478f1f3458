#include "platform/os/OsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>

#include "platform/os/OsError.h"
#include "platform/os/OsFileInternal.h"
#include "platform/os/OsPath.h"

namespace os {

namespace {

std::atomic<int> gOpenFiles{0};
// Counts the changes this process made to the size of any file (a write, a truncating or fresh
// open). Other processes only read files opened here, so a size known since the last change
// still holds; reads and seeks never change it.
std::atomic<uint64_t> gSizeChanges{0};

} // namespace

void internal::NoteSizeChange() { gSizeChanges.fetch_add(1, std::memory_order_acq_rel); }

using internal::NoteSizeChange;

struct FileObject {
    int fd = -1;
    // The size last seen, and the count of size changes it was seen at; answered while no change
    // happened since. Threads may share a handle: the system is asked under the lock, and the
    // size is stored before the count it belongs to, so a reader that finds the count current
    // without the lock also finds that size (or one seen later).
    std::mutex sizeLock;
    std::atomic<int64_t> knownSize{-1};
    std::atomic<uint64_t> knownAt{0};
};

namespace {

// A handle for an open descriptor. Only a regular file is kept: a folder, a FIFO, a device or a
// socket is refused ("access denied"). The descriptor was opened with `flags`, without blocking so
// that a FIFO never holds the open up; a regular file then reads and writes as usual. The status
// flags come from `flags` rather than from asking the system for them: the one change is
// O_NONBLOCK, and every call to the system costs.
FileHandle Adopt(int fd, int flags)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        internal::SetErrorFromErrno(e);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(kErrorAccessDenied);
        return nullptr;
    }
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FileObject* file = new (std::nothrow) FileObject;
    if (!file) {
        ::close(fd);
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    file->fd = fd;
    file->knownSize.store(int64_t(st.st_size), std::memory_order_relaxed);
    file->knownAt.store(gSizeChanges.load(std::memory_order_acquire), std::memory_order_relaxed);
    ++gOpenFiles;
    return file;
}

// Removes a stale file or link where a fresh file is to be created; a folder refuses.
bool RemoveStale(const std::string& osPath)
{
    struct stat st;
    if (lstat(osPath.c_str(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (::unlink(osPath.c_str()) != 0 && errno != ENOENT) {
        internal::SetErrorFromErrno(errno);
        return false;
    }
    return true;
}

// The position a seek asks for, or -1 with the last error set.
int64_t SeekTarget(FileObject* file, int64_t distance, uint32_t method)
{
    off_t base = 0;
    if (method == kFileCurrent) {
        base = ::lseek(file->fd, 0, SEEK_CUR);
    } else if (method == kFileEnd) {
        int64_t size = 0;
        if (!GetFileSizeEx(file, &size))
            return -1;
        base = off_t(size);
    } else if (method != kFileBegin) {
        SetLastError(kErrorInvalidParameter);
        return -1;
    }
    if (base < 0) {
        internal::SetErrorFromErrno(errno);
        return -1;
    }
    // Beyond any file the system can hold: refused as an invalid position, never wrapped.
    if ((distance > 0 && int64_t(base) > INT64_MAX - distance)) {
        SetLastError(kErrorInvalidParameter);
        return -1;
    }
    const int64_t target = int64_t(base) + distance;
    if (target < 0) {
        SetLastError(kErrorNegativeSeek);
        return -1;
    }
    return target;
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
    int flags = O_CLOEXEC | O_NONBLOCK;
    const bool read = (access & kGenericRead) != 0;
    const bool write = (access & kGenericWrite) != 0;
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case kOpenExisting: break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kTruncateExisting: flags |= O_TRUNC; break;
    case kCreateFresh: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
    default: SetLastError(kErrorInvalidParameter); return nullptr;
    }
    if (((flags & O_TRUNC) || disposition == kCreateFresh) && !write) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }

    // Reading a file spelled as on disk needs no resolving: open it, then refuse a folder.
    if (!write && disposition == kOpenExisting) {
        const int fd = ::open(ToOsPath(path).c_str(), flags);
        if (fd >= 0)
            return Adopt(fd, flags);
        if (errno != ENOENT && errno != ENOTDIR) {
            internal::SetPathError(errno, ToOsPath(path));
            return nullptr;
        }
    }

    const std::string osPath = ResolvePath(path);
    if (disposition == kCreateFresh) {
        if (!RemoveStale(osPath))
            return nullptr;
        const int fd = ::open(osPath.c_str(), flags, 0666);
        if (fd < 0) {
            internal::SetPathError(errno, osPath);
            return nullptr;
        }
        NoteSizeChange();
        return Adopt(fd, flags);
    }
    struct stat st;
    if (stat(osPath.c_str(), &st) == 0) {
        // A folder, FIFO or device is refused before the open could empty or wait on it.
        if (!S_ISREG(st.st_mode)) {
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
    if (flags & O_TRUNC)
        NoteSizeChange();
    return Adopt(fd, flags);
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
    uint32_t done = 0;
    const char* p = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(file->fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            if (done)
                NoteSizeChange();
            internal::SetErrorFromErrno(e);
            if (bytesWritten)
                *bytesWritten = done;
            return false;
        }
        done += uint32_t(n);
    }
    if (done)
        NoteSizeChange();
    if (bytesWritten)
        *bytesWritten = done;
    return true;
}

bool SetFilePointerEx(FileHandle file, int64_t distance, int64_t* newPosition, uint32_t method)
{
    if (internal::TakeInjectedFailure())
        return false;
    if (!file) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    const int64_t target = SeekTarget(file, distance, method);
    if (target < 0)
        return false;
    if (::lseek(file->fd, off_t(target), SEEK_SET) < 0) {
        internal::SetErrorFromErrno(errno);
        return false;
    }
    if (newPosition)
        *newPosition = target;
    return true;
}

uint32_t SetFilePointer(FileHandle file, int32_t distance, uint32_t method)
{
    int64_t position = 0;
    if (!SetFilePointerEx(file, distance, &position, method))
        return kInvalidSetFilePointer;
    return uint32_t(uint64_t(position));
}

namespace {

// The size seen at that count of changes, when the handle holds one.
bool KnownSize(const FileObject& file, uint64_t changes, int64_t* size)
{
    if (file.knownAt.load(std::memory_order_acquire) != changes)
        return false;
    const int64_t known = file.knownSize.load(std::memory_order_acquire);
    if (known < 0)
        return false;
    *size = known;
    return true;
}

} // namespace

bool GetFileSizeEx(FileHandle file, int64_t* size)
{
    if (!file || !size) {
        SetLastError(file ? kErrorInvalidParameter : kErrorInvalidHandle);
        return false;
    }
    // Read before the system is asked, so that a change made meanwhile makes the next call ask
    // again.
    const uint64_t changes = gSizeChanges.load(std::memory_order_acquire);
    if (KnownSize(*file, changes, size))
        return true;
    std::lock_guard<std::mutex> lock(file->sizeLock);
    if (KnownSize(*file, changes, size))
        return true;
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
        internal::SetErrorFromErrno(errno);
        return false;
    }
    file->knownSize.store(int64_t(st.st_size), std::memory_order_relaxed);
    file->knownAt.store(changes, std::memory_order_release);
    *size = int64_t(st.st_size);
    return true;
}

uint32_t GetFileSize(FileHandle file)
{
    int64_t size = 0;
    if (!GetFileSizeEx(file, &size))
        return kInvalidFileSize;
    return uint32_t(uint64_t(size));
}

bool FlushFileBuffers(FileHandle file)
{
    if (internal::TakeInjectedFailure())
        return false;
    if (!file) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    while (::fsync(file->fd) != 0) {
        if (errno != EINTR) {
            internal::SetErrorFromErrno(errno);
            return false;
        }
    }
    return true;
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
