// The registry store. File form, one item a line, '#' or ';' starting a comment line:
//
//   [Software\Maker\Product]
//   "Language" string "french"
//   "Windowed" dword 1
//   "Volume" binary 00 00 80 3f
//   "Other" 7 01 02
//
// A key line names the key the following values belong to. A value line holds the quoted value
// name, the type (string, dword, binary or a type number) and the data: a quoted text for
// string ('\\', '\"' and '\xHH' escapes; the terminating zero is not written), a decimal or
// 0x-prefixed word for dword, hexadecimal bytes otherwise.
#include "platform/registry/Registry.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"

namespace reg {

struct KeyObject {
    Root root;
    std::string path; // lower-case, components joined by single backslashes
    bool writable;
};

namespace {

std::string Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = (char)std::tolower((unsigned char)c);
    return out;
}

struct Value {
    std::string name; // as first given
    uint32_t type = kTypeBinary;
    std::vector<uint8_t> data;
};

struct KeyData {
    std::string path; // as first given
    std::map<std::string, Value> values; // by lower-case name
};

struct Part {
    std::map<std::string, KeyData> keys; // by lower-case path
    std::string file;
    bool loaded = false;
    bool dirty = false;
};

struct Store {
    std::mutex mutex;
    Part parts[2];
    std::set<KeyObject*> openKeys;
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
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    std::string path(buffer, (size_t)n);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A key path with separators normalised: no empty components, no leading or trailing
// backslash. False when too long.
bool NormalisePath(const char* path, std::string* out)
{
    out->clear();
    if (!path)
        return true;
    std::string component;
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (!component.empty()) {
                if (!out->empty())
                    *out += '\\';
                *out += component;
                component.clear();
            }
            if (*p == '\0')
                break;
        } else {
            component += *p;
        }
    }
    return out->size() <= kMaxPathLength;
}

bool KeyExists(const Part& part, const std::string& lowerPath)
{
    if (lowerPath.empty() || part.keys.count(lowerPath))
        return true;
    auto it = part.keys.lower_bound(lowerPath + "\\");
    return it != part.keys.end() && it->first.compare(0, lowerPath.size() + 1, lowerPath + "\\") == 0;
}

// ---- Reading the file form ----

void SkipBlanks(const std::string& line, size_t& pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = (char)std::tolower((unsigned char)c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool ParseQuoted(const std::string& line, size_t& pos, std::string* out)
{
    out->clear();
    if (pos >= line.size() || line[pos] != '"')
        return false;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (++pos >= line.size())
                return false;
            c = line[pos];
            if (c == 'x') {
                if (pos + 2 >= line.size())
                    return false;
                const int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
                if (hi < 0 || lo < 0)
                    return false;
                c = (char)(hi * 16 + lo);
                pos += 2;
            } else if (c != '\\' && c != '"') {
                return false;
            }
        }
        if (out->size() >= kMaxValueSize)
            return false;
        *out += c;
    }
    return false;
}

std::string ParseWord(const std::string& line, size_t& pos)
{
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
        ++pos;
    return line.substr(start, pos - start);
}

bool ParseHexBytes(const std::string& line, size_t pos, std::vector<uint8_t>* out)
{
    out->clear();
    for (;;) {
        SkipBlanks(line, pos);
        if (pos >= line.size())
            return true;
        if (pos + 1 >= line.size() || out->size() >= kMaxValueSize)
            return false;
        const int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back((uint8_t)(hi * 16 + lo));
        pos += 2;
    }
}

bool ParseValueLine(const std::string& line, Value* value)
{
    size_t pos = 0;
    if (!ParseQuoted(line, pos, &value->name))
        return false;
    SkipBlanks(line, pos);
    const std::string type = Lower(ParseWord(line, pos));
    SkipBlanks(line, pos);
    if (type == "string") {
        std::string text;
        if (!ParseQuoted(line, pos, &text))
            return false;
        SkipBlanks(line, pos);
        if (pos != line.size())
            return false;
        value->type = kTypeString;
        value->data.assign(text.begin(), text.end());
        value->data.push_back(0);
        return true;
    }
    if (type == "dword") {
        const std::string word = ParseWord(line, pos);
        SkipBlanks(line, pos);
        if (word.empty() || pos != line.size())
            return false;
        const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
        char* end = nullptr;
        const unsigned long long number = std::strtoull(word.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
        if (*end != '\0' || number > 0xFFFFFFFFull || !std::isxdigit((unsigned char)word[hex ? 2 : 0]))
            return false;
        value->type = kTypeDword;
        value->data.resize(4);
        for (int i = 0; i < 4; ++i)
            value->data[i] = (uint8_t)(number >> (8 * i));
        return true;
    }
    if (type == "binary") {
        value->type = kTypeBinary;
    } else {
        char* end = nullptr;
        const unsigned long long number = std::strtoull(type.c_str(), &end, 10);
        if (type.empty() || *end != '\0' || number > 0xFFFFFFFFull || number == kTypeString || number == kTypeDword)
            return false;
        value->type = (uint32_t)number;
    }
    return ParseHexBytes(line, pos, &value->data);
}

void Skip(const std::string& file, int lineNumber, const char* reason)
{
    const std::string text =
        "Registry: line " + std::to_string(lineNumber) + " of \"" + file + "\" skipped: " + reason + "\n";
    os::OutputDebugText(text.c_str());
}

// Reads the part's file; a missing file gives an empty part.
void Load(Part& part)
{
    part.loaded = true;
    part.keys.clear();
    part.dirty = false;
    if (part.file.empty())
        return;
    const std::string osPath = os::ResolvePath(part.file);
    std::ifstream in(osPath, std::ios::binary);
    if (!in)
        return;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || (uint64_t)size > kMaxStoreFileSize) {
        os::OutputDebugText(("Registry: \"" + part.file + "\" is too large and is not read\n").c_str());
        return;
    }
    in.seekg(0);
    std::string line;
    std::string current; // lower-case path of the key the values go to; empty: none yet
    bool haveKey = false;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t pos = 0;
        SkipBlanks(line, pos);
        line.erase(0, pos);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            std::string path;
            if (line.back() != ']' || !NormalisePath(line.substr(1, line.size() - 2).c_str(), &path) || path.empty()) {
                Skip(part.file, lineNumber, "bad key");
                haveKey = false;
                continue;
            }
            current = Lower(path);
            haveKey = true;
            KeyData& key = part.keys[current];
            if (key.path.empty())
                key.path = path;
            continue;
        }
        if (!haveKey) {
            Skip(part.file, lineNumber, "value outside a key");
            continue;
        }
        Value value;
        if (!ParseValueLine(line, &value)) {
            Skip(part.file, lineNumber, "bad value");
            continue;
        }
        part.keys[current].values[Lower(value.name)] = value;
    }
}

Part& LoadedPart(Store& s, Root root)
{
    Part& part = s.parts[root == kCurrentUser ? 1 : 0];
    if (!part.loaded) {
        if (root == kLocalMachine && !s.machineFileChosen) {
            const std::string folder = ProgramFolder();
            part.file = folder.empty() ? std::string() : folder + "/machine.registry";
        }
        Load(part);
    }
    return part;
}

// ---- Writing the file form ----

std::string Quote(const std::vector<uint8_t>& bytes, size_t count)
{
    std::string out = "\"";
    char hex[8];
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string FormatValue(const Value& value)
{
    std::vector<uint8_t> name(value.name.begin(), value.name.end());
    std::string out = Quote(name, name.size()) + " ";
    char buffer[32];
    if (value.type == kTypeString) {
        // Stored texts always end in their zero.
        out += "string " + Quote(value.data, value.data.empty() ? 0 : value.data.size() - 1);
    } else if (value.type == kTypeDword && value.data.size() == 4) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word |= uint32_t(value.data[i]) << (8 * i);
        std::snprintf(buffer, sizeof buffer, "dword 0x%08x", word);
        out += buffer;
    } else {
        out += value.type == kTypeBinary ? "binary" : std::to_string(value.type);
        for (uint8_t b : value.data) {
            std::snprintf(buffer, sizeof buffer, " %02x", b);
            out += buffer;
        }
    }
    return out;
}

// Writes the part to a temporary file beside its file and renames it into place.
bool Save(Part& part)
{
    if (part.file.empty())
        return false;
    std::ostringstream text;
    text << "; per-user registry values\n";
    for (const auto& [lower, key] : part.keys) {
        text << "[" << key.path << "]\n";
        for (const auto& [name, value] : key.values)
            text << FormatValue(value) << "\n";
    }
    const std::string osPath = os::ResolvePath(part.file);
    const std::string temporary = osPath + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text.str();
        out.flush();
        if (!out) {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), osPath.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    part.dirty = false;
    return true;
}

bool IsWriteAccess(uint32_t access) { return (access & ~(kAccessRead | kAccessQueryValue)) != 0; }

KeyObject* MakeKey(Store& s, Root root, const std::string& lowerPath, bool writable)
{
    KeyObject* key = new KeyObject{root, lowerPath, writable};
    s.openKeys.insert(key);
    return key;
}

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
    const bool writable = create || IsWriteAccess(access);
    if (root == kLocalMachine && writable)
        return kErrorAccessDenied;
    Part& part = LoadedPart(s, root);
    const std::string lower = Lower(normal);
    if (!KeyExists(part, lower)) {
        if (!create)
            return kErrorFileNotFound;
        part.keys[lower].path = normal;
        part.dirty = true;
    }
    *out = MakeKey(s, root, lower, writable);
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
    KeyData& data = part.keys[key->path];
    data.path = key->path;
    return &data;
}

} // namespace

int32_t OpenKey(Root root, const char* path, uint32_t access, Key* out) { return Open(root, path, access, out, false); }

int32_t CreateKey(Root root, const char* path, uint32_t access, Key* out)
{
    if (root == kLocalMachine) {
        if (out)
            *out = nullptr;
        return kErrorAccessDenied;
    }
    return Open(root, path, access, out, true);
}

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
    if (*size < needed) {
        *size = needed;
        return kErrorMoreData;
    }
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
    if (type == kTypeString && (value.data.empty() || value.data.back() != 0))
        value.data.push_back(0);
    KeyData* keyData = DataOf(s, key, true);
    keyData->values[Lower(value.name)] = value;
    LoadedPart(s, key->root).dirty = true;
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
    KeyData* keyData = DataOf(s, key, false);
    if (!keyData || keyData->values.erase(Lower(name ? name : "")) == 0)
        return kErrorFileNotFound;
    LoadedPart(s, key->root).dirty = true;
    return kSuccess;
}

int32_t FlushKey(Key key)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!IsOpen(s, key))
        return kErrorInvalidHandle;
    Part& part = LoadedPart(s, key->root);
    if (key->root == kLocalMachine || !part.dirty)
        return kSuccess;
    return Save(part) ? kSuccess : kErrorWriteFault;
}

int32_t CloseKey(Key key)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!IsOpen(s, key))
        return kErrorInvalidHandle;
    int32_t result = kSuccess;
    if (key->root == kCurrentUser) {
        Part& part = LoadedPart(s, kCurrentUser);
        if (part.dirty && !Save(part))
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
    s.machineFileChosen = true;
    s.parts[0].file = path;
    s.parts[0].loaded = false;
}

std::string GetMachineStoreFile()
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    return LoadedPart(s, kLocalMachine).file;
}

void SetUserStoreFile(const std::string& path)
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    Part& part = s.parts[1];
    if (part.file == path && part.loaded)
        return;
    if (part.loaded && part.dirty)
        Save(part);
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
    s.parts[0].loaded = true;
    s.machineFileChosen = true;
}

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
    SeedMachineValue(path, name, kTypeString, text, (uint32_t)std::strlen(text) + 1);
}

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

int GetOpenKeyCount()
{
    Store& s = GetStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    return (int)s.openKeys.size();
}

} // namespace reg
