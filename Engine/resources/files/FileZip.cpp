/*
 * Reads one zip member as a forward-only stream, inflated by minizip on a handle borrowed from the
 * zip directory. OpenMember borrows the handle and OpenOnHandle starts the stream; Read and Seek
 * both advance through ReadMember, which keeps the position and the running checksum in step.
 * Moving backwards restarts the stream through Rewind. A null mHandle means there is nothing to
 * read: Read returns 0 and Seek stays where it is.
 */
#include "resources/files/FileZip.h"

#include <zlib.h>

#include <algorithm>

#include "core/console/ConsoleBase.h"

FileZip::FileZip() {}

FileZip::~FileZip() { Close(); }

// Refused, because a member is opened through OpenMember, which needs its index entry and not just
// a name.
bool FileZip::Open(const String&, int, int) { return false; }

bool FileZip::Close()
{
    if (mHandle) {
        // The member is closed before the handle goes back, since the pool may lend that handle to
        // another file.
        unzCloseCurrentFile(mHandle);
        if (mpZip)
            mpZip->ReleaseHandle(mHandle);
        mHandle = nullptr;
    }
    return true;
}

void FileZip::DetachFromZip()
{
    // The handle is neither closed nor released here, as it went with the zip directory. Once it
    // is null, a later Close, including the destructor's, does nothing.
    mHandle = nullptr;
    mpZip = nullptr;
    SetDirectory(nullptr);
}

FileInterface* FileZip::Clone() { return nullptr; }
int64_t FileZip::GetPosition() { return mPosition; }
int64_t FileZip::GetSize() { return mSize; }
int FileZip::Write(const void*, int) { return 0; }
bool FileZip::HasDebugStrings() { return true; }
bool FileZip::HasMemberBlocks() { return true; }
SymbolCodeTree* FileZip::GetSymbolCodeTree() { return nullptr; }
bool FileZip::ShouldRetry() { return false; }

String FileZip::DescribeSource()
{
    String text = "\"" + mName + "\"";
    if (mpZip)
        text += " in \"" + mpZip->GetPath() + "\"";
    return text;
}

void FileZip::LogFailure(const char* method, const char* what, int error)
{
    // The flag is never cleared, so one object logs a single failure, however often a damaged
    // member is read again.
    if (mbFailureLogged)
        return;
    mbFailureLogged = true;
    ConsoleOut(kConsoleLevelNotice, "FileSystem") << "FileZip::" << method << ": " << what << " " << DescribeSource() << " (error "
                                << error << ")\n";
}

bool FileZip::OpenMember(const DirectoryZip::zipFileInfo& info)
{
    Close();
    // Null when the directory is not a zip; the open then fails without a log line.
    mpZip = dynamic_cast<DirectoryZip*>(mpDirectory.Get());
    mInfo = info;
    mHandle = mpZip ? mpZip->AcquireHandle(this) : nullptr;
    if (!mHandle) {
        // A zip that cannot be opened at all has logged that already.
        if (mpZip && mpZip->IsPoolOpen())
            LogFailure("OpenMember", "No free zip handle for", UNZ_INTERNALERROR);
        return false;
    }
    if (!OpenOnHandle()) {
        mpZip->ReleaseHandle(mHandle);
        mHandle = nullptr;
        return false;
    }
    mFlags |= kFlagZipMember | kFlagReadable;
    return true;
}

// Positions the handle on the member and opens it from its start; minizip checks the member's
// local header and reads its data from behind the header's own name and extra field.
bool FileZip::OpenOnHandle()
{
    mPosition = 0;
    mCrc = 0;
    // A copy, because minizip takes a non-const pointer and mInfo must stay intact for a later
    // Rewind.
    unz_file_pos position = mInfo.mFilePos;
    int err = unzGoToFilePos(mHandle, &position);
    unz_file_info info = {};
    if (err == UNZ_OK)
        err = unzGetCurrentFileInfo(mHandle, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    // A size that differs from the directory's own record means the entry found is not the
    // expected one.
    if (err == UNZ_OK && info.uncompressed_size != mInfo.mUncompressedSize)
        err = UNZ_BADZIPFILE;
    if (err != UNZ_OK) {
        LogFailure("OpenMember", "Damaged zip index entry for", err);
        return false;
    }
    // Bit 0 of a zip entry's flags marks an encrypted member.
    if (info.flag & 1) {
        LogFailure("OpenMember", "Enciphered member cannot be read:", UNZ_PARAMERROR);
        return false;
    }
    mExpectedCrc = uint32_t(info.crc);
    err = unzOpenCurrentFile(mHandle);
    if (err != UNZ_OK) {
        LogFailure("OpenMember", "Failed to open member", err);
        return false;
    }
    return true;
}

bool FileZip::Rewind()
{
    if (!mHandle)
        return false;
    unzCloseCurrentFile(mHandle);
    // Also resets mPosition and mCrc to 0, so the checksum again covers the member from its first
    // byte.
    if (OpenOnHandle())
        return true;
    // The member cannot be opened again: the file keeps no handle and reads nothing.
    if (mpZip)
        mpZip->ReleaseHandle(mHandle);
    mHandle = nullptr;
    return false;
}

int FileZip::ReadMember(void* buffer, int count)
{
    const int got = unzReadCurrentFile(mHandle, buffer, unsigned(count));
    if (got < 0) {
        LogFailure("Read", "Damaged data in", got);
        return got;
    }
    if (got == 0) {
        // No more data is the normal end at mSize, but a damaged member before it.
        if (mPosition < mSize)
            LogFailure("Read", "Data ends early in", UNZ_BADZIPFILE);
        return 0;
    }
    const int32_t before = mPosition;
    mCrc = uint32_t(crc32(mCrc, static_cast<const Bytef*>(buffer), unsigned(got)));
    mPosition += got;
    // True only for the read that reaches the end. With mSize 5000 and reads of 4096, the second
    // read gets 904 bytes, moves the position from 4096 to 5000 and compares. The bytes handed out
    // earlier were not yet verified.
    if (before < mSize && mPosition >= mSize && mCrc != mExpectedCrc) {
        LogFailure("Read", "Checksum mismatch in", UNZ_CRCERROR);
        return UNZ_CRCERROR;
    }
    return got;
}

int FileZip::Read(void* buffer, int count)
{
    if (!mHandle || !buffer || count <= 0)
        return 0;
    return ReadMember(buffer, count);
}

int64_t FileZip::Seek(int64_t offset, int origin)
{
    if (!mHandle)
        return mPosition;
    // Members are smaller than 4 GB: a larger offset only has to keep its sign.
    offset = std::clamp<int64_t>(offset, -(int64_t(1) << 40), int64_t(1) << 40);
    int64_t target;
    switch (origin) {
    case kSeekStart:
        target = offset;
        break;
    case kSeekCurrent:
        target = int64_t(mPosition) + offset;
        break;
    case kSeekEnd:
        // With size 1000, offset 100 gives 900; a negative offset lands past the end and is
        // clamped to 1000 below.
        target = int64_t(mSize) - offset;
        break;
    default:
        return mPosition;
    }
    target = std::clamp<int64_t>(target, 0, mSize);
    // From 5000 back to 100, the stream restarts at 0 and the loop below reads 100 bytes.
    if (target < mPosition && !Rewind())
        return mPosition;
    char scratch[4096];
    while (mHandle && mPosition < target) {
        // Skipped bytes are inflated into scratch so that they still count towards the checksum.
        // Going from 0 to 10000 takes steps of 4096, 4096 and 1808.
        const int step = int(std::min<int64_t>(target - mPosition, int64_t(sizeof(scratch))));
        // On damage or an early end the seek stops short, and the returned position tells the
        // caller how far it came.
        if (ReadMember(scratch, step) <= 0)
            break;
    }
    return mPosition;
}
