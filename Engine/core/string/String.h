#pragma once
// The engine string: a byte string with value semantics whose buffers come from the string
// pools. Adds path, case-insensitive, wildcard and trimming operations to the standard ones.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/string/StringAllocator.h"

using StringBase = std::basic_string<char, std::char_traits<char>, StringAllocator>;

class String : public StringBase {
public:
    String() noexcept = default;
    String(const char* text) : StringBase(text ? text : "") {}
    String(const char* text, size_t count) : StringBase(text, count) {}
    String(size_t count, char c) : StringBase(count, c) {}
    String(std::string_view text) : StringBase(text.data(), text.size()) {}
    String(const StringBase& other) : StringBase(other) {}
    String(StringBase&& other) noexcept : StringBase(std::move(other)) {}
    explicit String(int value);
    explicit String(unsigned int value);
    String(const String&) = default;
    String(String&&) noexcept = default;
    String& operator=(const String&) = default;
    String& operator=(String&&) noexcept = default;
    String& operator=(const char* text)
    {
        StringBase::assign(text ? text : "");
        return *this;
    }

    // Wildcard match of a name against this String used as a mask ('*' and '?').
    bool MatchSearchMask(const char* name) const;
    bool MatchSearchMask(const String& name) const { return MatchSearchMask(name.c_str()); }

    bool EqualsNoCase(const String& other) const;
    bool ContainsNoCase(const String& text) const;
    bool Contains(const String& text) const;
    bool StartsWith(const String& text) const;
    bool EndsWith(const String& text) const;

    // CRC-32 of the text; with caseSensitive false, A to Z count as a to z. Empty gives 0.
    uint32_t CRC32(bool caseSensitive = true) const;

    void ToLower();
    void ToUpper();
    String LowerCaseCopy() const;

    void Trim();
    void RemoveTrailingNewlines();
    void RemoveSpaces();
    void RemoveCharacters(const char* set);
    void RemoveInvalidFileNameChars();
    void RemoveDelimitedText(const char* open, const char* close, bool absorbSpaces);
    // Replaces the first occurrence and searches again from the start until none is left. A
    // replacement that holds the searched text continues after the inserted text instead; a text
    // that keeps growing stops with a console line.
    void ReplaceAll(const String& find, const String& replacement);

    void ForwardSlashesToBackslashes();
    void SpacesToUnderscores();
    void EscapeBackslashes();
    bool HasPathSeparator() const;

    String FileName() const;
    String FilePath() const;
    String Extension() const;
    void RemoveExtension();
    void SetExtension(const char* extension);
};

// Concatenations give a new String.
String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);
String operator+(const String& a, char b);

// A process-wide empty String.
const String& GetEmptyString();

// ASCII-only case maps: bytes 0x80 and above never change.
inline char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c; }
inline char AsciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - ('a' - 'A')) : c; }

template <>
struct std::hash<String> {
    size_t operator()(const String& s) const noexcept
    {
        return std::hash<std::string_view>()(std::string_view(s.data(), s.size()));
    }
};
