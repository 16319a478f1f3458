/*
 * Stores and reads short text values in the Windows registry. The platform global data calls first
 * build a key name through MakeMakerSubKey, then hand it to RegistryWriteString or
 * RegistryReadString, which open, use and close the key within the one call. Those two take the
 * key name as given: the check for dot components is made in MakeMakerSubKey alone, so a name from
 * a script has to pass through it first.
 */
#include "app/GameRegistry.h"

#include <cstring>

const char* const kMakerRegistryKey = "Software\\Quorvane Games\\";

namespace {

constexpr uint32_t kReadBufferSize = 1024;
// The platform's KEY_ALL_ACCESS: writing needs it; reading asks for no more than it needs.
constexpr uint32_t kAccessAll = 0xF003F;

bool IsDotComponent(const char* begin, const char* end)
{
    const size_t length = (size_t)(end - begin);
    return (length == 1 && begin[0] == '.') || (length == 2 && begin[0] == '.' && begin[1] == '.');
}

} // namespace

bool MakeMakerSubKey(const String& subKey, String* key)
{
    const char* text = subKey.c_str();
    const char* component = text;
    // The walk includes the terminating zero, so the last component is checked too: "saves\.."
    // fails on its second component, while "saves..old" passes as one ordinary name.
    for (const char* p = text;; ++p) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (IsDotComponent(component, p))
                return false;
            if (*p == '\0')
                break;
            component = p + 1;
        }
    }
    *key = String(kMakerRegistryKey) + subKey;
    return true;
}

bool RegistryWriteString(const String& text, reg::Root root, const String& subKey, const String& valueName)
{
    if (text.size() > kMaxRegistryText)
        return false;
    reg::Key key = nullptr;
    if (reg::CreateKey(root, subKey.c_str(), kAccessAll, &key) != reg::kSuccess)
        return false;
    // The size counts the terminating zero: the longest accepted text, 255 characters, goes in as
    // 256 bytes.
    const bool written = reg::SetValue(key, valueName.c_str(), reg::kTypeString, text.c_str(),
                                       (uint32_t)text.size() + 1) == reg::kSuccess;
    reg::FlushKey(key);
    reg::CloseKey(key);
    return written;
}

bool RegistryReadString(const String& subKey, reg::Root root, const String& valueName, String* out)
{
    reg::Key key = nullptr;
    if (reg::OpenKey(root, subKey.c_str(), reg::kAccessQueryValue, &key) != reg::kSuccess)
        return false;
    char buffer[kReadBufferSize];
    // Goes in as the room in the buffer and comes back as the bytes stored; a stored value may
    // lack its terminating zero, so the text search is bounded by it.
    uint32_t size = kReadBufferSize;
    const int32_t result = reg::QueryValue(key, valueName.c_str(), nullptr, buffer, &size);
    reg::CloseKey(key);
    if (result != reg::kSuccess)
        return false;
    *out = String(buffer, strnlen(buffer, size));
    return true;
}

namespace {

bool ProductKey(const String& product, String* key) { return MakeMakerSubKey(product + "\\", key); }

} // namespace

bool PlatformGlobalDataWriteString(const String& product, const String& valueName, const String& text)
{
    String key;
    return ProductKey(product, &key) && RegistryWriteString(text, reg::kCurrentUser, key, valueName);
}

bool PlatformGlobalDataRead(const String& product, const String& valueName, String* out)
{
    String key;
    return ProductKey(product, &key) && RegistryReadString(key, reg::kCurrentUser, valueName, out);
}
