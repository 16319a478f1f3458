#pragma once
// An open entry of a resource archive: a read-only file over the entry's bytes in the archive's
// data area. It reads through the archive, so entries of chunked archives come out deciphered
// and inflated, and it answers the meta stream's questions about the form of the data from the
// archive's header. Every operation that touches the position or the archive runs under the
// archive's lock.
#include "resources/files/FileInterface.h"

class QVArchive;

class QVArchive_File : public FileInterface {
public:
    QVArchive_File();
    ~QVArchive_File() override;

    [[nodiscard]] bool Open(const String& name, int mode, int flags) override;
    // Deletes the file object itself while it belongs to an archive. A file whose archive went
    // (it is detached then, and reads nothing) is deleted by whoever closes it, as other files.
    bool Close() override;
    FileInterface* Clone() override;
    // No clamping to the entry: a position outside it reads nothing.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetPosition() override;
    int64_t GetSize() override;
    bool Prefetch(int64_t offset, int size, int flag) override;
    [[nodiscard]] int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool HasDebugStrings() override;
    bool HasMemberBlocks() override;
    SymbolCodeTree* GetSymbolCodeTree() override;
    bool ShouldRetry() override;

    int64_t mStart = 0;    // archive data start + entry offset
    int64_t mSize = 0;     // the entry's plain length
    int64_t mPosition = 0; // inside the entry
    QVArchive* mpArchive = nullptr;
};
