#pragma once
// A loose file of the platform's file system, opened by a folder directory.
#include "platform/os/OsFile.h"
#include "resources/files/FileInterface.h"

class FileWin32 : public FileInterface {
public:
    // A failing platform call is tried again at most this often, however long the media
    // error lasts.
    static constexpr int kMaxRetries = 8;

    FileWin32();
    ~FileWin32() override;

    [[nodiscard]] bool Open(const String& name, int mode, int flags) override;
    bool Close() override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetPosition() override;
    int64_t GetSize() override;
    [[nodiscard]] int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    // Writes the file through to the disk.
    bool Flush() override;
    bool ShouldRetry() override;

    // Whether the file system's recorded error is a media error; the file-system root installs
    // it. Without it nothing counts as a media error.
    static bool (*sIsMediaError)();

    os::FileHandle mhFile = nullptr;
    int64_t mPosition = 0;
};
