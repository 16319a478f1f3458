// The registry store: both parts in memory, the open keys, and the calls on them. The parts'
// file form is in RegistryFile.cpp.
#include "platform/registry/Registry.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

#include "platform/registry/RegistryFile.h"

namespace reg {

// What a Key handle points to. It holds the path rather than a pointer to the key's data, so each
// call looks the data up again and the handle stays usable while entries come and go in the part.
struct KeyObject {
    Root root;
    std::string path; // lower-case, components joined by single backslashes
    bool writable;
    // The key did not exist before this handle created it; whether the part had unsaved changes
    // then. A value refused for room takes such a key away again.
    bool created = false;
    bool partWasDirty = false;
};

namespace {

using store::KeyData;
using store::Lower;
using store::NormalisePath;
using store::Part;
using store::Value;

// The single mutex guards every field here and the KeyObjects in openKeys. The public calls lock
// it, and the helpers taking a Store& expect it held; it is not recursive, so they must not lock
// it again. parts[0] is the machine part, parts[1] the user part.
struct Store {
    std::mutex mutex;
    Part parts[2];
    std::set<KeyObject*> openKeys;
    // While false, loading the machine part puts the default file name beside the program into it.
    bool machineFileChosen = false;
};

Store& GetStore()
{
    // Never destroyed: keys may be closed by objects that outlive static destruction.
    static Store* s = new Store;
    return *s;
}

// The folder of the running program, "" when it cannot be told.
std::string ProgramFolder()
{
    char buffer[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    std::string path(buffer, (size_t)n);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A key exists if it is the root (empty path), has its own entry, or is the parent of an entry.
bool KeyExists(const Part& part, const std::string& lowerPath)
{
    if (lowerPath.empty() || part.keys.count(lowerPath))
        return true;
    // The keys are sorted, so the first one not below "a\" is the only candidate to test. With
    // just "a\b" stored, asking for "a" lands on it and its first two characters match; a stored
    // "ab" does not match, because the backslash is part of the comparison.
    auto it = part.keys.lower_bound(lowerPath + "\\");
    return it != part.keys.end() && it->first.compare(0, lowerPath.size() + 1, lowerPath + "\\") == 0;
}

// Loads a part on first use. Clearing `loaded` elsewhere is therefore enough to have the next call
// read the file again.
Part& LoadedPart(Store& s, Root root)
{
    Part& part = s.parts[root == kCurrentUser ? 1 : 0];
    if (!part.loaded) {
        if (root == kLocalMachine && !s.machineFileChosen) {
            const std::string folder = ProgramFolder();
            part.file = folder.empty() ? std::string() : folder + "/machine.registry";
        }
        store::Load(part);
    }
    return part;
}

// Any bit outside the two read rights counts as writing, so an access of 0 is read-only.
bool IsWriteAccess(uint32_t access) { return (access & ~(kAccessRead | kAccessQueryValue)) != 0; }

// The handle is owned by openKeys until CloseKey or ResetForTests deletes it.
KeyObject* MakeKey(Store& s, Root root, const std::string& lowerPath, bool writable)
{
    KeyObject* key = new KeyObject{root, lowerPath, writable, false, false};
    s.openKeys.insert(key);
    return key;
}

// Compares the pointer only and never follows it, so a closed handle can be tested here. Callers
// must do this before touching any field of the key.
bool IsOpen(Store& s, Key key) { return key && s.openKeys.count(key) != 0; }

int32_t Open(Root root, const char* path, uint32_t access, Key* out, bool create)
{
    if (!out)
        return kErrorInvalidParameter;
    *out = nullptr;
    if (root != kLocalMachine && root != kCurrentUser)
        return kErrorInvalidHandle;
    std::string normal;
    if (!NormalisePath(path, &normal))
        return kErrorInvalidParameter;
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Creating gives a writable handle whatever access was asked for.
    const bool writable = create || IsWriteAccess(access);
    if (root == kLocalMachine && writable)
        return kErrorAccessDenied;
    Part& part = LoadedPart(s, root);
    const std::string lower = Lower(normal);
    // A key that exists only as a parent counts as existing: creating "a" when "a\b" is stored
    // adds no entry. Its entry is made when a value is first set.
    const bool creating = !KeyExists(part, lower);
    // Taken before the new entry marks the part dirty, so that SetValue can put the earlier state
    // back.
    const bool wasDirty = part.dirty;
    if (creating) {
        if (!create)
            return kErrorFileNotFound;
        // Checked before the insertion, so a refusal leaves the part as it was.
        if (store::FormattedSize(part) + store::FormattedKeySize(normal) > kMaxStoreFileSize)
            return kErrorNotEnoughQuota;
        // Lookups use the lower-case path; the entry keeps the caller's spelling.
        part.keys[lower].path = normal;
        part.dirty = true;
    }
    *out = MakeKey(s, root, lower, writable);
    (*out)->created = creating;
    (*out)->partWasDirty = wasDirty;
    return kSuccess;
}

// The stored key data of an open key; null when it has none of its own (a key that exists only
// as the parent of others).
KeyData* DataOf(Store& s, Key key, bool create)
{
    Part& part = LoadedPart(s, key->root);
    auto it = part.keys.find(key->path);
    if (it != part.keys.end())
        return &it->second;
    if (!create)
        return nullptr;
    // The handle holds only the lower-case path, so an entry made here takes that spelling.
    KeyData& data = part.keys[key->path];
    data.path = key->path;
    return &data;
}

} // namespace

int32_t OpenKey(Root root, const char* path, uint32_t access, Key* out) { return Open(root, path, access, out, false); }

// The machine root is refused before the path is looked at, so even a malformed path gives
// kErrorAccessDenied there.
int32_t CreateKey(Root root, const char* path, uint32_t access, Key* out)
{
    if (root == kLocalMachine) {
        if (out)
            *out = nullptr;
        return kErrorAccessDenied;
    }
    return Open(root, path, access, out, true);
}

// `size` carries the buffer's capacity in and the value's length out. Null `data` asks for the
// length alone, and a null name means the value with the empty name.
int32_t QueryValue(Key key, const char* name, uint32_t* type, void* data, uint32_t* size)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!IsOpen(s, key))
        return kErrorInvalidHandle;
    if (data && !size)
        return kErrorInvalidParameter;
    KeyData* keyData = DataOf(s, key, false);
    if (!keyData)
        return kErrorFileNotFound;
    auto it = keyData->values.find(Lower(name ? name : ""));
    if (it == keyData->values.end())
        return kErrorFileNotFound;
    const Value& value = it->second;
    if (type)
        *type = value.type;
    const uint32_t needed = (uint32_t)value.data.size();
    if (!data) {
        if (size)
            *size = needed;
        return kSuccess;
    }
    // For a value of 6 bytes and a capacity of 4, *size becomes 6 and nothing is copied; the type
    // has already been written.
    if (*size < needed) {
        *size = needed;
        return kErrorMoreData;
    }
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (needed)
        std::memcpy(data, value.data.data(), needed);
    *size = needed;
    return kSuccess;
}

int32_t SetValue(Key key, const char* name, uint32_t type, const void* data, uint32_t size)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!IsOpen(s, key))
        return kErrorInvalidHandle;
    if (!key->writable || key->root == kLocalMachine)
        return kErrorAccessDenied;
    if ((size && !data) || size > kMaxValueSize || (type == kTypeDword && size != 4))
        return kErrorInvalidParameter;
    Value value;
    value.name = name ? name : "";
    value.type = type;
    if (size)
        value.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    // Strings are stored with a terminating zero: "abc" passed as 3 bytes is kept as 4, and an
    // empty one as a single zero.
    if (type == kTypeString && (value.data.empty() || value.data.back() != 0))
        value.data.push_back(0);
    Part& part = LoadedPart(s, key->root);
    const std::string lowerName = Lower(value.name);
    KeyData* existing = DataOf(s, key, false);
    // The part's size as it would be after the write. Replacing a 30-byte record by a 40-byte one
    // in a part of 1000 gives 1000 + 40 - 30 = 1010. The new size is added before the old is taken
    // off, which keeps the unsigned sum from wrapping.
    uint64_t fileSize = store::FormattedSize(part) + store::FormattedValueSize(value);
    if (!existing)
        fileSize += store::FormattedKeySize(key->path);
    else if (auto old = existing->values.find(lowerName); old != existing->values.end())
        fileSize -= store::FormattedValueSize(old->second);
    if (fileSize > kMaxStoreFileSize) {
        // Nothing of this write stays: a key made only for it goes again.
        if (key->created && existing && existing->values.empty()) {
            // `existing` points into the erased entry and must not be used after this.
            part.keys.erase(key->path);
            part.dirty = key->partWasDirty;
            key->created = false;
        }
        return kErrorNotEnoughQuota;
    }
    KeyData* keyData = existing ? existing : DataOf(s, key, true);
    keyData->values[lowerName] = value;
    // The key now holds a value, so a later refusal through this handle must not remove it.
    key->created = false;
    part.dirty = true;
    return kSuccess;
}

int32_t DeleteValue(Key key, const char* name)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!IsOpen(s, key))
        return kErrorInvalidHandle;
    if (!key->writable || key->root == kLocalMachine)
        return kErrorAccessDenied;
    // Removing the last value leaves the key's entry in place.
    KeyData* keyData = DataOf(s, key, false);
    if (!keyData || keyData->values.erase(Lower(name ? name : "")) == 0)
        return kErrorFileNotFound;
    LoadedPart(s, key->root).dirty = true;
    return kSuccess;
}

// Saves the whole user part, not just this key. Machine keys report success without writing.
int32_t FlushKey(Key key)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!IsOpen(s, key))
        return kErrorInvalidHandle;
    Part& part = LoadedPart(s, key->root);
    if (key->root == kLocalMachine || !part.dirty)
        return kSuccess;
    return store::Save(part) ? kSuccess : kErrorWriteFault;
}

// Closing any user key also saves the part's pending changes. The handle is freed even when the
// save fails, so kErrorWriteFault does not mean it can be closed again.
int32_t CloseKey(Key key)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!IsOpen(s, key))
        return kErrorInvalidHandle;
    int32_t result = kSuccess;
    if (key->root == kCurrentUser) {
        Part& part = LoadedPart(s, kCurrentUser);
        if (part.dirty && !store::Save(part))
            result = kErrorWriteFault;
    }
    s.openKeys.erase(key);
    delete key;
    return result;
}

void SetMachineStoreFile(const std::string& path)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Keeps LoadedPart from replacing the chosen file with the default one.
    s.machineFileChosen = true;
    s.parts[0].file = path;
    s.parts[0].loaded = false;
}

std::string GetMachineStoreFile()
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Goes through LoadedPart because the default file name is worked out only on loading.
    return LoadedPart(s, kLocalMachine).file;
}

void SetUserStoreFile(const std::string& path)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    Part& part = s.parts[1];
    // Reloading the same file here would drop changes not yet saved.
    if (part.file == path && part.loaded)
        return;
    // Must come before the file name changes, or the old user's values would be written to the new
    // file.
    if (part.loaded && part.dirty)
        store::Save(part);
    part.file = path;
    part.loaded = false;
}

std::string GetUserStoreFile()
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.parts[1].file;
}

void ResetForTests()
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (KeyObject* key : s.openKeys)
        delete key;
    s.openKeys.clear();
    for (Part& part : s.parts)
        part = Part();
    // Marked as loaded so that tests start with an empty machine part instead of reading a file.
    s.parts[0].loaded = true;
    s.machineFileChosen = true;
}

// Fills the machine part, which SetValue refuses to write. The part is not marked dirty, the bytes
// are stored exactly as given with no terminator added, and a bad path or an oversized value is
// ignored silently.
void SeedMachineValue(const char* path, const char* name, uint32_t type, const void* data, uint32_t size)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string normal;
    if (!NormalisePath(path, &normal) || size > kMaxValueSize)
        return;
    Part& part = LoadedPart(s, kLocalMachine);
    KeyData& key = part.keys[Lower(normal)];
    if (key.path.empty())
        key.path = normal;
    Value value;
    value.name = name ? name : "";
    value.type = type;
    if (size && data)
        value.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    key.values[Lower(value.name)] = value;
}

void SeedMachineString(const char* path, const char* name, const char* text)
{
    // The added 1 stores the terminating zero, as SetValue does for strings.
    SeedMachineValue(path, name, kTypeString, text, (uint32_t)std::strlen(text) + 1);
}

// Reads by path without an open key. A key that is only a parent gives false, and the outputs are
// then left untouched.
bool InspectValue(Root root, const char* path, const char* name, uint32_t* type, std::vector<uint8_t>* data)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string normal;
    if (!NormalisePath(path, &normal))
        return false;
    Part& part = LoadedPart(s, root);
    auto key = part.keys.find(Lower(normal));
    if (key == part.keys.end())
        return false;
    auto it = key->second.values.find(Lower(name ? name : ""));
    if (it == key->second.values.end())
        return false;
    if (type)
        *type = it->second.type;
    if (data)
        *data = it->second.data;
    return true;
}

// Counts handles, not keys: one path opened twice counts as two.
int GetOpenKeyCount()
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    return (int)s.openKeys.size();
}

} // namespace reg
