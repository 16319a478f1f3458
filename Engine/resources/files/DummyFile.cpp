/*
 * Adds up the byte counts passed to Write and reports the total as its position, while the data
 * itself is dropped.
 */
#include "resources/files/DummyFile.h"

bool DummyFile::Open(const String&, int, int) { return true; }
bool DummyFile::Close() { return true; }
FileInterface* DummyFile::Clone() { return nullptr; }
int64_t DummyFile::Seek(int64_t, int) { return 0; }
int64_t DummyFile::GetPosition() { return mCount; }
int64_t DummyFile::GetSize() { return 0; }
bool DummyFile::Prefetch(int64_t, int, int) { return false; }
int DummyFile::Read(void*, int) { return 0; }

int DummyFile::Write(const void*, int count)
{
    // The buffer is not looked at, and a count of zero or less leaves the total unchanged.
    if (count > 0)
        mCount += count;
    return count;
}

bool DummyFile::Flush() { return false; }
bool DummyFile::ShouldRetry() { return false; }
