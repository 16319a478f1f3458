// The registry store's file form, one item a line, '#' or ';' starting a comment line:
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
#include "platform/registry/RegistryFile.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsError.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsFileSystem.h"

namespace reg::store {

// The text is taken as a copy, so the caller's spelling survives; keys and values are filed in the
// maps under the lowered form while their own path or name field keeps the spelling.
std::string Lower(const std::string& text)
{
    std::string out = text;
    // The cast to unsigned char keeps bytes from 0x80 up within the range tolower accepts; a
    // negative char would be undefined behaviour.
    for (char& c : out)
        c = (char)std::tolower((unsigned char)c);
    return out;
}

// Splits at either slash and joins the non-empty components with one backslash, so
// "/Software//Maker\" becomes "Software\Maker". A null path, or one of separators only, gives an
// empty text and true, so a caller that needs a real key must test for empty itself, as Load does.
// The length limit applies to the normalised text, not to the input.
bool NormalisePath(const char* path, std::string* out)
{
    out->clear();
    if (!path)
        return true;
    std::string component;
    for (const char* p = path;; ++p) {
        // The terminating zero counts as a separator here, so the last component is appended
        // before the loop ends.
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

namespace {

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

// On success pos stands just past the closing quote and out holds the text with its escapes
// resolved. On failure both are left partway, so the callers give up the whole line.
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
                // pos is on the 'x', so both digits must still lie inside the line.
                if (pos + 2 >= line.size())
                    return false;
                const int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
                if (hi < 0 || lo < 0)
                    return false;
                // "\x41" gives 4 * 16 + 1 = 65, an 'A'. pos is then moved to the second digit
                // only, as the loop's own step goes past it.
                c = (char)(hi * 16 + lo);
                pos += 2;
            } else if (c != '\\' && c != '"') {
                return false;
            }
        }
        // The limit counts resolved bytes, so a four-character escape weighs as one.
        if (out->size() >= kMaxValueSize)
            return false;
        *out += c;
    }
    // The line ended before a closing quote.
    return false;
}

std::string ParseWord(const std::string& line, size_t& pos)
{
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
        ++pos;
    return line.substr(start, pos - start);
}

// Blanks between bytes are optional, so "0102" and "01 02" give the same two bytes, but the two
// digits of one byte must stand together. No data at all is a valid, empty value.
bool ParseHexBytes(const std::string& line, size_t pos, std::vector<uint8_t>* out)
{
    out->clear();
    for (;;) {
        SkipBlanks(line, pos);
        if (pos >= line.size())
            return true;
        // A single digit left at the end of the line is an error, not a byte of its own.
        if (pos + 1 >= line.size() || out->size() >= kMaxValueSize)
            return false;
        const int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back((uint8_t)(hi * 16 + lo));
        pos += 2;
    }
}

// Reads name, type and data in that order. The value is filled as the parts are read, so after
// false it may be half set and must be thrown away; Load gives each line a fresh one.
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
        // Anything but blanks after the closing quote makes the line bad.
        if (pos != line.size())
            return false;
        value->type = kTypeString;
        value->data.assign(text.begin(), text.end());
        // Puts back the terminating zero that the file form leaves out; FormatValue drops it
        // again.
        value->data.push_back(0);
        return true;
    }
    if (type == "dword") {
        const std::string word = ParseWord(line, pos);
        SkipBlanks(line, pos);
        if (word.empty() || pos != line.size())
            return false;
        // A bare "0x" is not taken as hexadecimal; it is then read as decimal, stops at the 'x'
        // and is refused.
        const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
        char* end = nullptr;
        const unsigned long long number = std::strtoull(word.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
        // strtoull would accept a leading sign, so the first character must be a digit: "+5" is
        // refused. A number too long for 64 bits comes back as the largest value and fails the
        // range test.
        if (*end != '\0' || number > 0xFFFFFFFFull || !std::isxdigit((unsigned char)word[hex ? 2 : 0]))
            return false;
        value->type = kTypeDword;
        value->data.resize(4);
        // The low byte goes first whatever the machine's own order: 0x01020304 is stored as 04 03
        // 02 01.
        for (int i = 0; i < 4; ++i)
            value->data[i] = (uint8_t)(number >> (8 * i));
        return true;
    }
    if (type == "binary") {
        value->type = kTypeBinary;
    } else {
        char* end = nullptr;
        const unsigned long long number = std::strtoull(type.c_str(), &end, 10);
        // Types 1 and 4 are refused as numbers, so a text cannot be loaded without its terminating
        // zero, nor a word with a size other than 4 bytes.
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

// ---- Writing the file form ----

std::string Quote(const std::vector<uint8_t>& bytes, size_t count)
{
    // Whatever is escaped here must be something ParseQuoted can resolve, and QuotedSize must
    // count the same lengths.
    std::string out = "\"";
    char hex[8];
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c == 0x7F) {
            // A raw line break would end the line when Load reads it back, so control bytes are
            // escaped. The digits are always two because ParseQuoted takes exactly two. Bytes from
            // 0x80 up are written as they are.
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// The reverse of ParseValueLine, without the line break, which Save adds. A change to any branch
// needs the same change in FormattedValueSize.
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
        // Builds the word from its bytes, low byte first, so 01 00 00 00 is written as 0x00000001
        // on every machine.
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

// Reads the store's file whole into the text. A missing file reads as empty; a file that is no
// regular file (a folder, a FIFO, a device) or holds more than the store's limit is not read,
// with a line. The limit holds for the bytes read, whatever size the file claimed.
bool ReadStoreFile(const std::string& file, std::string* out)
{
    out->clear();
    os::FileHandle handle = os::CreateFile(file.c_str(), os::kGenericRead, os::kOpenExisting);
    if (!handle) {
        const uint32_t error = os::GetLastError();
        // A file or folder that does not exist yet is an ordinary case and stays silent; other
        // failures are reported. Both answer false, and Load then leaves the part empty.
        if (error != os::kErrorFileNotFound && error != os::kErrorPathNotFound)
            os::OutputDebugText(("Registry: \"" + file + "\" is not a readable file and is not read\n").c_str());
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        uint32_t got = 0;
        if (!os::ReadFile(handle, buffer, sizeof buffer, &got)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // Tested before appending, so the text never grows past the limit. A file of exactly the
        // limit is still accepted.
        if (out->size() + got > kMaxStoreFileSize) {
            os::OutputDebugText(("Registry: \"" + file + "\" is too large and is not read\n").c_str());
            ok = false;
            break;
        }
        out->append(buffer, got);
    }
    os::CloseHandle(handle);
    // What was read before a failure is dropped, so a part is not filled from half a file.
    if (!ok)
        out->clear();
    return ok;
}

// The length Quote gives the first count bytes.
uint64_t QuotedSize(const std::vector<uint8_t>& bytes, size_t count)
{
    // Starts with the two quotes. For a, a quote and b the sum is 2 + 1 + 2 + 1 = 6.
    uint64_t size = 2;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        size += (c == '"' || c == '\\') ? 2 : (c < 0x20 || c == 0x7F) ? 4 : 1;
    }
    return size;
}

// The first line Save writes.
constexpr const char kFileHeader[] = "; per-user registry values\n";

} // namespace

uint64_t FormattedKeySize(const std::string& path) { return path.size() + 3; } // "[path]\n"

// Follows FormatValue branch by branch and adds the line break. For "Windowed" with a dword: 10
// for the quoted name, 1 for the blank, 16 for the word and 1 for the break, 28 in all. In the
// byte form each byte takes 3, a blank and two digits.
uint64_t FormattedValueSize(const Value& value)
{
    const std::vector<uint8_t> name(value.name.begin(), value.name.end());
    uint64_t size = QuotedSize(name, name.size()) + 1; // the name and a blank
    if (value.type == kTypeString)
        size += 7 + QuotedSize(value.data, value.data.empty() ? 0 : value.data.size() - 1); // "string "
    else if (value.type == kTypeDword && value.data.size() == 4)
        size += 16; // "dword 0x%08x"
    else
        size += (value.type == kTypeBinary ? 6 : std::to_string(value.type).size()) + 3 * value.data.size();
    return size + 1; // the line break
}

uint64_t FormattedSize(const Part& part)
{
    // sizeof counts the literal's terminating zero, which Save does not write.
    uint64_t size = sizeof(kFileHeader) - 1;
    for (const auto& [lower, key] : part.keys) {
        size += FormattedKeySize(key.path);
        for (const auto& [name, value] : key.values)
            size += FormattedValueSize(value);
    }
    return size;
}

// The part is marked loaded, emptied and marked unchanged before the file is opened, so an unset,
// missing or refused file leaves an empty part. Unsaved changes are lost here, so they must be
// saved before the call.
void Load(Part& part)
{
    part.loaded = true;
    part.keys.clear();
    part.dirty = false;
    if (part.file.empty())
        return;
    std::string contents;
    if (!ReadStoreFile(part.file, &contents))
        return;
    std::istringstream in(contents);
    std::string line;
    std::string current; // lower-case path of the key the values go to; empty: none yet
    bool haveKey = false;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Files with carriage return and line feed at the line ends read the same as those with
        // line feeds alone.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t pos = 0;
        SkipBlanks(line, pos);
        line.erase(0, pos);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            std::string path;
            // The bracket must be the last character, so blanks after it make the key bad. A bad
            // key also ends the one before it: its values are then skipped as outside a key
            // instead of landing in the previous key.
            if (line.back() != ']' || !NormalisePath(line.substr(1, line.size() - 2).c_str(), &path) || path.empty()) {
                Skip(part.file, lineNumber, "bad key");
                haveKey = false;
                continue;
            }
            current = Lower(path);
            haveKey = true;
            KeyData& key = part.keys[current];
            // A key that appears twice is merged: the first spelling stays and the later values
            // are added to it.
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
        // When a value name is repeated within a key, the later line replaces the earlier one.
        part.keys[current].values[Lower(value.name)] = value;
    }
}

// Builds the whole text in memory first and then replaces the file in one call. Keys and values
// come out in the order of their lower-case names, and comment lines of the old file are not
// carried over.
bool Save(Part& part)
{
    if (part.file.empty())
        return false;
    std::ostringstream text;
    text << kFileHeader;
    for (const auto& [lower, key] : part.keys) {
        text << "[" << key.path << "]\n";
        for (const auto& [name, value] : key.values)
            text << FormatValue(value) << "\n";
    }
    const std::string bytes = text.str();
    if (!os::ReplaceFileContents(part.file.c_str(), bytes.data(), bytes.size())) {
        os::OutputDebugText(("Registry: \"" + part.file + "\" could not be written; it keeps its previous values\n").c_str());
        return false;
    }
    // Cleared only after the replacement succeeded, so a failed save leaves the changes marked and
    // a later call can try again.
    part.dirty = false;
    return true;
}

} // namespace reg::store
