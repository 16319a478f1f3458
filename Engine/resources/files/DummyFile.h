#pragma once
// A file that only counts the bytes written to it: the archive writer measures a header with it
// before building the header in one block of the exact size.
#include "resources/files/FileInterface.h"

class DummyFile : public FileInterface {
public:
    [[nodiscard]] bool Open(const String& name, int mode, int flags) override;
    bool Close() override;
    FileInterface* Clone() override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetPosition() override;
    int64_t GetSize() override;
    bool Prefetch(int64_t offset, int size, int flag) override;
    [[nodiscard]] int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool Flush() override;
    bool ShouldRetry() override;

    int64_t mCount = 0;
};
