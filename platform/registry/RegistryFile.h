#pragma once
// The registry store's data and its file form (see RegistryFile.cpp), shared by the store's
// calls (Registry.cpp).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

namespace reg::store {

// The text with ASCII letters lower-cased: how names are compared.
std::string Lower(const std::string& text);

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

// A key path with separators normalised: no empty components, no leading or trailing
// backslash. False when too long.
bool NormalisePath(const char* path, std::string* out);

// Reads the part's file; a missing file gives an empty part, a damaged line is skipped with a
// line on the debugger output, and a file that is not a regular file or is larger than
// kMaxStoreFileSize is not read (a line says so).
void Load(Part& part);
// Writes the part to a fresh temporary file beside its file, flushes it to disk and renames it
// into place (os::ReplaceFileContents); false, with the file as it was, when any step fails.
bool Save(Part& part);

// Bytes the file form of the part, of one key's line and of one value's line take (as Save
// writes them), so that a change can be refused before the file would grow past what Load reads.
uint64_t FormattedSize(const Part& part);
uint64_t FormattedKeySize(const std::string& path);
uint64_t FormattedValueSize(const Value& value);

} // namespace reg::store
