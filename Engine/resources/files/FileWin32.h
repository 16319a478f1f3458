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
    int Seek(int offset, int origin) override;
    int GetPosition() override;
    int GetSize() override;
    [[nodiscard]] int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool ShouldRetry() override;

    // Whether the file system's recorded error is a media error; the file-system root installs
    // it. Without it nothing counts as a media error.
    static bool (*sIsMediaError)();

    os::FileHandle mhFile = nullptr;
    int32_t mPosition = 0;
};
