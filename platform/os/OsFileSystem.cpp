/*
 * Examines, copies, replaces, creates and deletes files and folders, on paths that are first
 * resolved to their spelling on disk. Calls on an existing path go through StatResolved, and those
 * that change a file refuse what its type or read-only attribute forbids before touching the disk.
 * Failed system calls reach the thread's last error through SetPathError or SetErrorFromErrno.
 * ReplaceFileContents builds on the open-file calls and keeps a fixed order: temporary file,
 * flush, close, rename, folder flush. The remembered current folder and the documents override are
 * shared by all threads, each under its own mutex.
 */
#include "platform/os/OsFileSystem.h"

#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/os/OsError.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsFileInternal.h"
#include "platform/os/OsFind.h"
#include "platform/os/OsPath.h"

namespace os {

namespace internal {

// Judges by the parent folder: the part after the last slash is cut off and the rest is tested.
// "/a/b/" tests "/a", "/a" tests "/", and a bare "b" or an empty path tests ".".
void SetMissingError(const std::string& osPath)
{
    std::string folder = osPath;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
    struct stat st;
    const bool folderExists = stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    SetLastError(folderExists ? kErrorFileNotFound : kErrorPathNotFound);
}

void SetPathError(int e, const std::string& osPath)
{
    // errno is not looked at for an empty path, because no system call may have set it.
    if (e == ENOENT || osPath.empty())
        SetMissingError(osPath);
    else
        SetErrorFromErrno(e);
}

bool IsReadOnly(const std::string& osPath)
{
    struct stat st;
    return stat(osPath.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

} // namespace internal

namespace {

// The folder last made current through ChangeDirectory, as an absolute path, with the path it
// was asked for as given (both empty when unknown), so that making it current again costs no call:
// the file layer names its folders in lower case and makes the folder of every file it opens
// current. The process's current folder is changed only through this layer; deleting a folder
// tree through it forgets the entry, as the folder may come back as another one under the same
// path.
struct CurrentFolder {
    std::string folder;
    std::string request;

    bool Answers(const std::string& path) const { return path == folder || path == request; }
    void Set(const std::string& path, const std::string& resolved)
    {
        // A relative path means another folder once the current one changes, so unless both
        // spellings are absolute the entry is emptied rather than filled.
        const bool absolute = !path.empty() && path[0] == '/' && !resolved.empty() && resolved[0] == '/';
        folder = absolute ? resolved : std::string();
        request = absolute ? path : std::string();
    }
};
std::mutex gCurrentMutex;
CurrentFolder& Current()
{
    // Never deleted, so calls made while static objects are destroyed still find it.
    static CurrentFolder* s = new CurrentFolder;
    return *s;
}

std::mutex gDocumentsMutex;
std::string& DocumentsOverride()
{
    static std::string* s = new std::string;
    return *s;
}

// Seconds and nanoseconds since 1970 as 100-nanosecond units since 1601.
uint64_t ToFileTime(const struct timespec& ts)
{
    constexpr uint64_t kEpochDifference = 11644473600ull; // seconds from 1601 to 1970
    if (ts.tv_sec < 0)
        return 0;
    // At 0 seconds and 250 nanoseconds this gives 116444736000000000 + 2, as the division drops
    // the last 50 nanoseconds.
    return (uint64_t(ts.tv_sec) + kEpochDifference) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

// Resolves a path and examines what it leads to, following links. Null is treated as an empty
// path; on failure the last error is set and st must not be read.
bool StatResolved(const char* path, std::string* osPath, struct stat* st)
{
    *osPath = ResolvePath(path ? path : "");
    if (osPath->empty() || stat(osPath->c_str(), st) != 0) {
        internal::SetPathError(errno, *osPath);
        return false;
    }
    return true;
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Called by nftw once for each entry. FTW_DP marks a folder whose contents were already visited,
// so rmdir finds it empty. A result other than 0 stops the walk and becomes the result of nftw,
// which carries the errno out to DeleteTree.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    const int rc = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    return rc == 0 ? 0 : errno;
}

} // namespace

uint32_t GetFileAttributes(const char* path)
{
    FileAttributeData data;
    return GetFileAttributesEx(path, &data) ? data.attributes : kInvalidFileAttributes;
}

bool GetFileAttributesEx(const char* path, FileAttributeData* out)
{
    if (internal::TakeInjectedFailure())
        return false;
    std::string osPath;
    struct stat st;
    if (!StatResolved(path, &osPath, &st))
        return false;
    if (!out)
        return true;
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= kAttributeDirectory;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes |= kAttributeReadOnly;
    // A path without a slash works too: rfind gives npos, and npos + 1 wraps to 0, so the whole
    // path is the name.
    const std::string name = WithoutTrailingSlash(osPath).substr(WithoutTrailingSlash(osPath).rfind('/') + 1);
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= kAttributeHidden;
    out->attributes = attributes ? attributes : kAttributeNormal;
    out->lastWriteTime = ToFileTime(st.st_mtim);
    out->lastAccessTime = ToFileTime(st.st_atim);
    // Linux keeps no creation time everywhere; the birth time when the file system has one.
    out->creationTime = out->lastWriteTime;
    struct statx sx;
    if (statx(AT_FDCWD, osPath.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        struct timespec birth{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
        out->creationTime = ToFileTime(birth);
    }
    out->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    return true;
}

bool CopyFile(const char* from, const char* to, bool failIfExists)
{
    if (internal::TakeInjectedFailure())
        return false;
    std::string source;
    struct stat st;
    if (!StatResolved(from, &source, &st))
        return false;
    // Only regular files are copied: a FIFO or a device would be waited on or read forever.
    if (!S_ISREG(st.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    const std::string target = ResolvePath(to ? to : "");
    struct stat tst;
    if (!target.empty() && stat(target.c_str(), &tst) == 0) {
        if (failIfExists) {
            SetLastError(kErrorFileExists);
            return false;
        }
        if (!S_ISREG(tst.st_mode) || (tst.st_mode & S_IWUSR) == 0) {
            SetLastError(kErrorAccessDenied);
            return false;
        }
        // The same device and inode mean one file under two spellings or hard links; opening it
        // with O_TRUNC would empty the source before it is read.
        if (tst.st_dev == st.st_dev && tst.st_ino == st.st_ino)
            return true; // a file copied onto itself stays as it is
    }
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        internal::SetErrorFromErrno(errno);
        return false;
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        internal::SetPathError(errno, target);
        ::close(in);
        return false;
    }
    // The open has emptied the target, so its size may have changed even if the copying then
    // fails.
    internal::NoteSizeChange();
    std::vector<char> buffer(65536);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0) {
                internal::SetErrorFromErrno(errno);
                ok = false;
            }
            break;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                internal::SetErrorFromErrno(errno);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    internal::NoteSizeChange();
    if (::close(out) != 0 && ok) {
        internal::SetErrorFromErrno(errno);
        ok = false;
    }
    // The permission bits come last and include the read-only attribute, so a copy of a read-only
    // file refuses to be overwritten by the next copy.
    if (ok)
        ::chmod(target.c_str(), st.st_mode & 07777);
    return ok;
}

bool DeleteFile(const char* path)
{
    if (internal::TakeInjectedFailure())
        return false;
    std::string osPath;
    struct stat st;
    if (!StatResolved(path, &osPath, &st))
        return false;
    // unlink asks for write permission on the folder, not the file, so the read-only attribute has
    // to be checked here.
    if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (::unlink(osPath.c_str()) != 0) {
        internal::SetErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool MakeDirectory(const char* path)
{
    if (internal::TakeInjectedFailure())
        return false;
    const std::string osPath = WithoutTrailingSlash(ResolvePath(path ? path : ""));
    if (osPath.empty()) {
        SetLastError(kErrorPathNotFound);
        return false;
    }
    if (::mkdir(osPath.c_str(), 0777) != 0) {
        internal::SetPathError(errno, osPath);
        return false;
    }
    return true;
}

bool DeleteTree(const char* path)
{
    if (internal::TakeInjectedFailure())
        return false;
    const std::string osPath = WithoutTrailingSlash(ResolvePath(path ? path : ""));
    if (osPath.empty() || osPath == "/" || osPath == "." || osPath == "..") {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    struct stat st;
    if (lstat(osPath.c_str(), &st) != 0) {
        internal::SetMissingError(osPath);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(gCurrentMutex);
        Current().Set(std::string(), std::string());
    }
    // FTW_DEPTH visits contents before their folder, and FTW_PHYS does not follow links, so a link
    // is removed while the tree it points to stays. The walk holds at most 16 descriptors open at
    // once.
    const int rc = nftw(osPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (rc != 0) {
        // A positive result is the errno from RemoveEntry; -1 is a failure of nftw itself, which
        // leaves its reason in errno.
        internal::SetErrorFromErrno(rc > 0 ? rc : errno);
        return false;
    }
    return true;
}

bool ChangeDirectory(const char* path)
{
    if (internal::TakeInjectedFailure())
        return false;
    const std::string direct = ToOsPath(path ? path : "");
    // Held across chdir as well, so no other ChangeDirectory can come between the move and the
    // note of it.
    std::lock_guard<std::mutex> g(gCurrentMutex);
    // The file system makes the folder of every file it opens current: mostly the one that
    // already is.
    if (!direct.empty() && direct[0] == '/' && Current().Answers(direct))
        return true;
    // A folder spelled as on disk needs no resolving.
    if (!direct.empty() && ::chdir(direct.c_str()) == 0) {
        Current().Set(direct, direct);
        return true;
    }
    const std::string osPath = ResolvePath(direct);
    if (osPath.empty() || ::chdir(osPath.c_str()) != 0) {
        internal::SetPathError(errno, osPath);
        return false;
    }
    Current().Set(direct, osPath);
    return true;
}

std::string GetCurrentDirectory()
{
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        // The buffer doubles from 4096 bytes while it is too small; at 1048576 it may double once
        // more, and a failure at 2097152 ends the search.
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            internal::SetErrorFromErrno(errno);
            return std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
    return ToEnginePath(buffer.data());
}

// Only the write bit, 2, is tested; with other modes an existing path is enough. The owner's write
// bit decides, so a read-only file refuses the super-user too.
bool Access(const char* path, int mode)
{
    std::string osPath;
    struct stat st;
    if (!StatResolved(path, &osPath, &st))
        return false;
    if ((mode & 2) && (st.st_mode & S_IWUSR) == 0) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    return true;
}

// Without kPermitWrite everyone loses the write bit, with it only the owner gains one: 0664
// becomes 0444 and then 0644.
bool Chmod(const char* path, int mode)
{
    std::string osPath;
    struct stat st;
    if (!StatResolved(path, &osPath, &st))
        return false;
    mode_t bits = st.st_mode & 07777;
    if (mode & kPermitWrite)
        bits |= S_IWUSR;
    else
        bits &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    if (::chmod(osPath.c_str(), bits) != 0) {
        internal::SetErrorFromErrno(errno);
        return false;
    }
    return true;
}

namespace {

// Writes the folder entry of a file through to the disk, so that a rename survives a crash.
bool SyncFolderOf(const std::string& osPath)
{
    const size_t slash = osPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : osPath.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        internal::SetErrorFromErrno(errno);
        return false;
    }
    int rc;
    while ((rc = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    const int e = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename stands there as it can.
    if (rc != 0 && e != EINVAL && e != EROFS) {
        internal::SetErrorFromErrno(e);
        return false;
    }
    return true;
}

} // namespace

// Puts one file in the place of another by rename, so the target name holds either the old file or
// the new one, never a part. A false from the folder flush comes after the rename, when the new
// file is already in place.
bool ReplaceFile(const char* from, const char* to)
{
    if (internal::TakeInjectedFailure())
        return false;
    std::string source;
    struct stat st;
    if (!StatResolved(from, &source, &st))
        return false;
    const std::string target = ResolvePath(to ? to : "");
    struct stat tst;
    if (S_ISDIR(st.st_mode) ||
        (!target.empty() && stat(target.c_str(), &tst) == 0 && (S_ISDIR(tst.st_mode) || (tst.st_mode & S_IWUSR) == 0))) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (::rename(source.c_str(), target.c_str()) != 0) {
        internal::SetPathError(errno, target);
        return false;
    }
    return SyncFolderOf(target);
}

// Writes the data to a temporary file beside the target and renames it over the target only when
// the write, flush and close all succeeded. Until the rename the old contents stay untouched.
bool ReplaceFileContents(const char* path, const void* data, size_t size)
{
    if (!path || !*path || (!data && size)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const std::string temporary = std::string(path) + ".tmp";
    FileHandle file = CreateFile(temporary.c_str(), kGenericWrite, kCreateFresh);
    if (!file)
        return false;
    bool ok = true;
    const char* p = static_cast<const char*>(data);
    for (size_t done = 0; ok && done < size;) {
        // WriteFile takes a 32-bit count, so large data goes out in steps of at most 1 GiB: 2.5
        // GiB takes steps of 1, 1 and 0.5.
        const uint32_t step = uint32_t(std::min<size_t>(size - done, 1u << 30));
        uint32_t written = 0;
        ok = WriteFile(file, p + done, step, &written) && written == step;
        done += written;
    }
    ok = ok && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    if (ok && ReplaceFile(temporary.c_str(), path))
        return true;
    // The cleanup may disturb the last error, so the reason for the failure is kept and put back.
    const uint32_t error = GetLastError();
    ::unlink(ResolvePath(temporary).c_str());
    SetLastError(error);
    return false;
}

// Takes the first folder named by the override, QV_DOCUMENTS_DIR, XDG_DOCUMENTS_DIR and the home
// folder's Documents, in that order.
bool GetDocumentsFolder(std::string* out)
{
    std::string folder;
    {
        std::lock_guard<std::mutex> g(gDocumentsMutex);
        folder = DocumentsOverride();
    }
    for (const char* setting : {"QV_DOCUMENTS_DIR", "XDG_DOCUMENTS_DIR"}) {
        const char* value = std::getenv(setting);
        if (folder.empty() && value && *value)
            folder = value;
    }
    if (folder.empty()) {
        const char* home = std::getenv("HOME");
        std::string homeDir = home ? home : "";
        if (homeDir.empty()) {
            if (const passwd* pw = getpwuid(getuid()))
                homeDir = pw->pw_dir ? pw->pw_dir : "";
        }
        if (homeDir.empty()) {
            SetLastError(kErrorPathNotFound);
            return false;
        }
        folder = WithoutTrailingSlash(homeDir) + "/Documents";
    }
    const std::string osPath = WithoutTrailingSlash(ResolvePath(folder));
    struct stat st;
    if (stat(osPath.c_str(), &st) != 0 && ::mkdir(osPath.c_str(), 0777) != 0) {
        internal::SetErrorFromErrno(errno);
        return false;
    }
    if (out)
        *out = ToEnginePath(osPath);
    return true;
}

// An empty path removes the override, so the environment decides again.
void SetDocumentsFolder(const std::string& path)
{
    std::lock_guard<std::mutex> g(gDocumentsMutex);
    DocumentsOverride() = path;
}

// Two paths lead to the same file when device and inode both match; an inode number is unique only
// within its device.
bool GetFileId(const char* path, FileId* out)
{
    std::string osPath;
    struct stat st;
    if (!out || !StatResolved(path, &osPath, &st))
        return false;
    out->device = uint64_t(st.st_dev);
    out->inode = uint64_t(st.st_ino);
    return true;
}

} // namespace os
