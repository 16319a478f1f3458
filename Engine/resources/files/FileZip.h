#pragma once
// One member of a zip file, open for reading: a read-only file over the member's data, inflated
// as it is read. Its zip directory opens it (DirectoryZip::OpenFile) and lends it one handle of
// its pool while it is open. The member's checksum is tested when the last byte has been read.
#include <cstdint>

#include <minizip/unzip.h>

#include "resources/files/DirectoryZip.h"
#include "resources/files/FileInterface.h"

class FileZip : public FileInterface {
public:
    FileZip();
    ~FileZip() override;

    [[nodiscard]] bool Open(const String& name, int mode, int flags) override;
    bool Close() override;
    FileInterface* Clone() override;
    // Moves within the member: forwards by reading on, backwards by reading again from the
    // start. The place is kept within 0 and the size; origin 2 counts back from the end.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetPosition() override;
    int64_t GetSize() override;
    // Bytes read, or minizip's negative error code when the member's data is damaged.
    [[nodiscard]] int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool HasDebugStrings() override;
    bool HasMemberBlocks() override;
    SymbolCodeTree* GetSymbolCodeTree() override;
    bool ShouldRetry() override;

    // Opens the member on a handle of its directory's pool; false (with a log line) when no
    // handle is free or the member cannot be opened.
    [[nodiscard]] bool OpenMember(const DirectoryZip::zipFileInfo& info);
    // Called by a zip directory that goes while this file is still open: its handle is gone.
    void DetachFromZip();

    int32_t mSize = 0;
    unzFile mHandle = nullptr;
    int32_t mPosition = 0;

private:
    bool OpenOnHandle();
    bool Rewind();
    [[nodiscard]] int ReadMember(void* buffer, int count);
    void LogFailure(const char* method, const char* what, int error);
    String DescribeSource();

    DirectoryZip* mpZip = nullptr;
    DirectoryZip::zipFileInfo mInfo;
    uint32_t mExpectedCrc = 0;
    uint32_t mCrc = 0;
    bool mbFailureLogged = false;
};
