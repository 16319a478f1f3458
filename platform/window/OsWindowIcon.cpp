// Window stand-in: icons extracted from files. An icon file is recognised by its header (reserved
// word 0, type 1, at least one image); the images themselves are not decoded.
#include <cstdint>

#include "platform/os/OsCallLog.h"
#include "platform/os/OsFile.h"
#include "platform/window/OsWindow.h"
#include "platform/window/OsWindowInternal.h"

namespace os {

using namespace window_detail;

namespace {
bool IsIconFile(const std::string& file)
{
    FileHandle handle = CreateFile(file.c_str(), kGenericRead, kOpenExisting);
    if (!handle)
        return false;
    uint8_t header[6] = {};
    uint32_t read = 0;
    // A file shorter than six bytes fails the length check, and the handle is closed before either
    // result is returned.
    const bool ok = ReadFile(handle, header, sizeof(header), &read) && read == sizeof(header);
    CloseHandle(handle);
    if (!ok)
        return false;
    // The header words are stored low byte first: the bytes 0 0 1 0 2 0 read as reserved 0, type 1
    // and two images.
    const int reserved = header[0] | header[1] << 8;
    const int type = header[2] | header[3] << 8;
    const int count = header[4] | header[5] << 8;
    return reserved == 0 && type == 1 && count > 0;
}

// Makes a new handle on each call, even for the same file and size, and records its origin for
// GetIconFile and IsLargeIcon.
HICON NewIcon(const std::string& file, bool large)
{
    WindowSystem& s = GetSystem();
    HICON icon = reinterpret_cast<HICON>(s.mNextIcon++);
    s.mIcons[reinterpret_cast<uintptr_t>(icon)] = IconRecord{file, large};
    return icon;
}
} // namespace

int ExtractIconEx(const std::string& file, int index, HICON* large, HICON* small, int count)
{
    RecordCall("ExtractIconEx " + file + " " + std::to_string(index));
    const bool isIcon = IsIconFile(file);
    if (index == -1)
        return isIcon ? 1 : 0;
    // Only the first icon can be extracted. On this path the outputs keep their old contents.
    if (!isIcon || index != 0 || count < 1)
        return 0;
    if (large)
        *large = NewIcon(file, true);
    if (small)
        *small = NewIcon(file, false);
    // Answers 1 even when both outputs are null.
    return 1;
}

std::string GetIconFile(HICON icon)
{
    auto it = GetSystem().mIcons.find(reinterpret_cast<uintptr_t>(icon));
    return it == GetSystem().mIcons.end() ? std::string() : it->second.mFile;
}

// Answers false for an unknown handle as well as for a small icon.
bool IsLargeIcon(HICON icon)
{
    auto it = GetSystem().mIcons.find(reinterpret_cast<uintptr_t>(icon));
    return it != GetSystem().mIcons.end() && it->second.mbLarge;
}

} // namespace os
