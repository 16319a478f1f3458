/*
 * Reads and writes one loose disk file through the platform's file calls, keeping a mirror of the
 * file pointer in mPosition. Open obtains the handle the other operations need; without one they
 * do no work and return 0 or false. Read, Write and Seek move the mirror along with the platform's
 * pointer, so GetPosition needs no platform call. Open, Seek and Read repeat a failed call while
 * ShouldRetry agrees, up to kMaxRetries times.
 */
#include "resources/files/FileWin32.h"

#include "core/console/ConsoleBase.h"
#include "resources/files/WindowsError.h"

bool (*FileWin32::sIsMediaError)() = nullptr;

FileWin32::FileWin32() {}

FileWin32::~FileWin32()
{
    // Files are closed before they are deleted; one that was not must not keep its handle.
    if (mhFile)
        Close();
}

bool FileWin32::Open(const String& name, int mode, int flags)
{
    if (mhFile)
        Close();
    mName = name;
    SetFlags(flags);
    uint32_t access = 0;
    uint32_t disposition = 0;
    // The write modes ask for read access too, so that a caller can read the file back through the
    // same handle.
    switch (mode) {
    case kModeWrite:
        mFlags |= kFlagWriteable;
        access = os::kGenericRead | os::kGenericWrite;
        disposition = os::kCreateAlways;
        break;
    case kModeRead:
        mFlags |= kFlagReadable;
        access = os::kGenericRead;
        disposition = os::kOpenExisting;
        break;
    case kModeWriteAtEnd:
        mFlags |= kFlagWriteable;
        access = os::kGenericRead | os::kGenericWrite;
        disposition = os::kOpenAlways;
        break;
    case kModeWriteFresh:
        mFlags |= kFlagWriteable;
        access = os::kGenericRead | os::kGenericWrite;
        disposition = os::kCreateFresh;
        break;
    default:
        break; // no disposition: the platform refuses
    }

    mhFile = os::CreateFile(name.c_str(), access, disposition);
    for (int retry = 0; !mhFile && retry < kMaxRetries && ShouldRetry(); ++retry)
        mhFile = os::CreateFile(name.c_str(), access, disposition);

    if (!mhFile) {
        ConsoleOut() << "FileWin32::Open" << "\n";
        LogLastWindowsError();
        ConsoleOut(kConsoleLevelMessage, "FileSystem") << "FileWin32::Open" << ":Failed to open " << "\"" << name << "\"" << "\n";
        return false;
    }
    // An opened file starts at offset 0 even when it already has contents; the seek moves both the
    // platform's pointer and mPosition to its end.
    if (mode == kModeWriteAtEnd)
        Seek(0, kSeekEnd);
    return true;
}

bool FileWin32::Close()
{
    if (!mhFile)
        return false;
    const bool ok = os::CloseHandle(mhFile);
    // Dropped even when the platform call fails, so that neither a second Close nor the destructor
    // uses the handle again.
    mhFile = nullptr;
    return ok;
}

int64_t FileWin32::Seek(int64_t offset, int origin)
{
    if (!mhFile)
        return 0;
    // Already there, so the platform call is spared. This relies on mPosition matching the real
    // pointer.
    if (origin == kSeekStart && offset == mPosition)
        return mPosition;
    uint32_t method = os::kFileBegin;
    if (origin == kSeekCurrent)
        method = os::kFileCurrent;
    else if (origin == kSeekEnd)
        method = os::kFileEnd;
    int64_t answer = 0;
    bool ok = os::SetFilePointerEx(mhFile, offset, &answer, method);
    for (int retry = 0; !ok && retry < kMaxRetries && ShouldRetry(); ++retry)
        ok = os::SetFilePointerEx(mhFile, offset, &answer, method);
    // A refused seek leaves the file pointer where it was, and so the mirror of it.
    if (!ok)
        return -1;
    mPosition = answer;
    return mPosition;
}

int64_t FileWin32::GetPosition() { return mhFile ? mPosition : 0; }

int64_t FileWin32::GetSize()
{
    if (!mhFile)
        return 0;
    int64_t size = 0;
    // A failed query gives -1, which keeps it apart from an empty file's 0.
    return os::GetFileSizeEx(mhFile, &size) ? size : -1;
}

int FileWin32::Read(void* buffer, int count)
{
    if (!mhFile || !buffer || count <= 0)
        return 0;
    char* out = static_cast<char*>(buffer);
    uint32_t got = 0;
    bool ok = os::ReadFile(mhFile, out, uint32_t(count), &got);
    uint32_t total = got;
    // A retry goes on after the bytes that the failed call delivered.
    for (int retry = 0; !ok && retry < kMaxRetries && ShouldRetry(); ++retry) {
        // With count 100 and 40 bytes delivered by the failed call, this asks for 60 at out + 40.
        ok = os::ReadFile(mhFile, out + total, uint32_t(count) - total, &got);
        total += got;
    }
    mPosition += total;
    return int(total);
}

int FileWin32::Write(const void* buffer, int count)
{
    if (!mhFile || !buffer || count <= 0)
        return 0;
    uint32_t written = 0;
    // Tried once, without Read's retry loop; a caller notices failure by a count smaller than it
    // asked for.
    os::WriteFile(mhFile, buffer, uint32_t(count), &written);
    mPosition += written;
    return int(written);
}

bool FileWin32::Flush() { return mhFile && os::FlushFileBuffers(mhFile); }

bool FileWin32::ShouldRetry() { return IsRemovable() && sIsMediaError && sIsMediaError(); }
