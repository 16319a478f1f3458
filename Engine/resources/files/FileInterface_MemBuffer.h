#pragma once
// A view onto a caller's memory block as a file: positions from the block start onwards map
// to its bytes. Built on the stack for one pass over one block; never opened or closed.
#include "resources/files/FileInterface.h"

class FileInterface_MemBuffer : public FileInterface {
public:
    FileInterface_MemBuffer();

    // Attaches a block whose first byte stands at file position `bufferStart`; the position
    // does not change.
    void SetBuffer(void* buffer, int size, int bufferStart);

    [[nodiscard]] bool Open(const String& name, int mode, int flags) override;
    bool Close() override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetPosition() override;
    int64_t GetSize() override;
    [[nodiscard]] int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool Flush() override;
    bool ShouldRetry() override;

    char* mpBuffer = nullptr;
    int32_t mBufferStart = 0;
    int32_t mSize = 0;
    int32_t mPosition = 0;

private:
    // Bytes of the block available from the position, at most count.
    int Available(int count) const;
};
