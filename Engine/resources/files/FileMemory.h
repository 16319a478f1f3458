#pragma once
// A file held wholly in memory, in blocks of 64 KB from the engine heap. The meta stream
// writes a stream into one and copies it to the real file when the stream closes.
#include "resources/files/FileInterface.h"

class FileMemory : public FileInterface {
public:
    static constexpr int kBlockSize = 65536;
    static constexpr int kInitialBlockEntries = 8;

    FileMemory();
    ~FileMemory() override;

    [[nodiscard]] bool Open(const String& name, int mode, int flags) override;
    bool Close() override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetPosition() override;
    int64_t GetSize() override;
    [[nodiscard]] int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool Flush() override;
    int CopyTo(FileInterface* destination) override;
    bool ShouldRetry() override;

    // Block pointers; a null entry is a block not yet allocated.
    struct BlockArray {
        int mSize = 0;
        int mCapacity = 0;
        char** mpStorage = nullptr;
    };

    BlockArray mBlocks;
    // Memory files stay below 2 GB: a write stops at the largest 32-bit position.
    int32_t mPosition = 0;
    int32_t mSize = 0; // the highest position ever written

private:
    bool EnsureEntries(int count);
};
