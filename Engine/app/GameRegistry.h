#pragma once
// The game's values in the registry: keys below the maker's key "Software\Quorvane Games\", text
// values written and read whole, and the platform global data (values shared by the maker's
// games for the current user, one key per product).
//
// Key names that scripts give are confined to the maker's key: a name with a "." or ".."
// component is refused, so nothing a script names can mean a key outside it. Every key opened
// here is closed again before the call returns.
#include "core/string/String.h"
#include "platform/registry/Registry.h"

// "Software\Quorvane Games\" (with its trailing backslash).
extern const char* const kMakerRegistryKey;

// The maker's key followed by subKey; false (key unchanged) when subKey has a "." or ".."
// component.
bool MakeMakerSubKey(const String& subKey, String* key);

// A text value of at most kMaxRegistryText characters, stored with its terminating zero
// (REG_SZ), the key created when missing; the per-user part is written out at once. Longer
// texts are refused (false), as is any failure to create the key or set the value.
constexpr size_t kMaxRegistryText = 255;
bool RegistryWriteString(const String& text, reg::Root root, const String& subKey, const String& valueName);
// A value read into 1024 bytes and taken as text up to its first zero; false (out unchanged)
// when the key or value is missing or the value needs more room.
bool RegistryReadString(const String& subKey, reg::Root root, const String& valueName, String* out);

// The platform global data: under the current user, the maker's key followed by the product
// and a backslash.
bool PlatformGlobalDataWriteString(const String& product, const String& valueName, const String& text);
bool PlatformGlobalDataRead(const String& product, const String& valueName, String* out);
