/*
 * Maps reads and seeks on one entry to the shared archive. Each file keeps its own position, which
 * Read cuts to mSize and turns into an archive offset by adding mStart. While mpArchive is set,
 * calls that use the position hold the archive's lock; once it is null, they return without
 * reaching an archive. Clone registers the new file through AttachFile, and the destructor takes
 * it off again with ForgetFile.
 */
#include "resources/files/QVArchive_File.h"

#include <climits>
#include <new>

#include "core/thread/ScopedCriticalSection.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"

namespace {
// Positions inside an entry (below 4 GB) stay far from the 64-bit limits: an offset is cut to
// 2^40 either way before it is added, keeping its sign, so that no sum overflows.
int64_t Limit(int64_t v)
{
    constexpr int64_t kLimit = int64_t(1) << 40;
    return v > kLimit ? kLimit : v < -kLimit ? -kLimit : v;
}
} // namespace

QVArchive_File::QVArchive_File() {}

QVArchive_File::~QVArchive_File()
{
    if (mpArchive)
        mpArchive->ForgetFile(this);
}

// Records only the name and flags; mStart, mSize and mpArchive are not set here.
bool QVArchive_File::Open(const String& name, int, int flags)
{
    mName = name;
    SetFlags(flags | kFlagArchiveMember | kFlagReadable);
    return true;
}

bool QVArchive_File::Close()
{
    // A file whose archive went is an ordinary file now: whoever closes it deletes it.
    if (!mpArchive)
        return true;
    // The lock pointer is copied out first because mpArchive dies with the object. The destructor
    // then runs ForgetFile under the lock.
    os::CriticalSection* lock = mpArchive->GetLock();
    lock->Enter();
    delete this;
    lock->Leave();
    return true;
}

FileInterface* QVArchive_File::Clone()
{
    if (!mpArchive)
        return nullptr;
    ScopedCriticalSection guard(mpArchive->GetLock());
    QVArchive_File* copy = new (std::nothrow) QVArchive_File();
    if (!copy)
        return nullptr;
    copy->mFlags = mFlags;
    copy->mName = mName;
    copy->mpDirectory = mpDirectory;
    copy->mStart = mStart;
    copy->mSize = mSize;
    // The copy starts at the same place, then moves independently.
    copy->mPosition = mPosition;
    mpArchive->AttachFile(copy);
    return copy;
}

// From the end, the offset counts backwards: with mSize 100, an offset of 10 gives 90. An unknown
// origin leaves the position unchanged.
int64_t QVArchive_File::Seek(int64_t offset, int origin)
{
    if (!mpArchive)
        return 0;
    ScopedCriticalSection guard(mpArchive->GetLock());
    if (origin == kSeekStart)
        mPosition = Limit(offset);
    else if (origin == kSeekCurrent)
        mPosition = Limit(Limit(mPosition) + Limit(offset));
    else if (origin == kSeekEnd)
        mPosition = Limit(mSize - Limit(offset));
    return mPosition;
}

int64_t QVArchive_File::GetPosition()
{
    if (!mpArchive)
        return mPosition;
    ScopedCriticalSection guard(mpArchive->GetLock());
    return mPosition;
}

int64_t QVArchive_File::GetSize() { return mpArchive ? mSize : 0; }

bool QVArchive_File::Prefetch(int64_t offset, int size, int flag)
{
    if (!mpArchive || offset < 0 || offset > mSize)
        return false;
    ScopedCriticalSection guard(mpArchive->GetLock());
    // With mSize 100, offset 80 and size 50, only 20 bytes are requested.
    const int64_t left = mSize - offset;
    return mpArchive->PrefetchData(mStart + offset, int(size < left ? size : left), flag);
}

int QVArchive_File::Read(void* buffer, int count)
{
    if (!mpArchive || !buffer || count <= 0)
        return 0;
    ScopedCriticalSection guard(mpArchive->GetLock());
    // A position outside the entry (after a seek past either end) reads nothing.
    if (mPosition < 0 || mPosition >= mSize)
        return 0;
    const int64_t left = mSize - mPosition;
    const int n = int(count < left ? count : left);
    // The archive's position is shared, so this seek and the read must stay under one lock.
    mpArchive->Seek(mStart + mPosition, kSeekStart);
    const int got = mpArchive->Read(buffer, n);
    // The position advances by what arrived, so a short read can be continued.
    if (got > 0)
        mPosition += got;
    return got > 0 ? got : 0;
}

// Archive entries are read-only.
int QVArchive_File::Write(const void*, int) { return 0; }

bool QVArchive_File::HasDebugStrings() { return !mpArchive || mpArchive->HasDebugStrings(); }
bool QVArchive_File::HasMemberBlocks() { return !mpArchive || mpArchive->HasMemberBlocks(); }
SymbolCodeTree* QVArchive_File::GetSymbolCodeTree() { return mpArchive ? mpArchive->GetSymbolCodeTree() : nullptr; }

bool QVArchive_File::ShouldRetry() { return IsRemovable() && FileSysBase::IsMediaError(); }
