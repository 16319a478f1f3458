#include "core/string/String.h"

#include <algorithm>
#include <cstdio>

#include "core/console/ConsoleBase.h"
#include "core/string/Symbol.h"

String::String(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    assign(buffer);
}

String::String(unsigned int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%u", value);
    assign(buffer);
}

bool String::MatchSearchMask(const char* name) const
{
    if (!name)
        name = "";
    const char* m = c_str();
    const char* n = name;
    const char* restartMask = nullptr;
    const char* restartName = nullptr;
    for (;;) {
        if (*n == 0) {
            while (*m == '*')
                ++m;
            return *m == 0;
        }
        if (*m == '*') {
            while (*m == '*')
                ++m;
            if (*m == 0)
                return true;
            restartMask = m;
            restartName = n;
            continue;
        }
        bool match;
        if (*m == 0)
            match = false;
        else if (*m == '?')
            match = *n != '.';
        else
            match = AsciiToUpper(*m) == AsciiToUpper(*n);
        if (match) {
            ++m;
            ++n;
            continue;
        }
        if (!restartMask)
            return false;
        n = ++restartName;
        m = restartMask;
    }
}

bool String::EqualsNoCase(const String& other) const
{
    return LowerCaseCopy() == other.LowerCaseCopy();
}

bool String::ContainsNoCase(const String& text) const
{
    return LowerCaseCopy().find(text.LowerCaseCopy()) != npos;
}

bool String::Contains(const String& text) const { return find(text) != npos; }

bool String::StartsWith(const String& text) const { return find(text) == 0; }

bool String::EndsWith(const String& text) const
{
    if (text.size() > size())
        return false;
    return compare(size() - text.size(), text.size(), text) == 0;
}

uint32_t String::CRC32(bool caseSensitive) const
{
    if (empty())
        return 0;
    if (caseSensitive)
        return ComputeCRC32(0, data(), (uint32_t)size());
    String lower = LowerCaseCopy();
    return ComputeCRC32(0, lower.data(), (uint32_t)lower.size());
}

void String::ToLower()
{
    for (char& c : *this)
        c = AsciiToLower(c);
}

void String::ToUpper()
{
    for (char& c : *this)
        c = AsciiToUpper(c);
}

String String::LowerCaseCopy() const
{
    String copy(*this);
    copy.ToLower();
    return copy;
}

void String::Trim()
{
    static const char* const kBlanks = " \t\r\n";
    size_type first = find_first_not_of(kBlanks);
    if (first == npos) {
        clear();
        return;
    }
    size_type last = find_last_not_of(kBlanks);
    erase(last + 1);
    erase(0, first);
}

void String::RemoveTrailingNewlines()
{
    while (!empty() && (back() == '\r' || back() == '\n'))
        pop_back();
}

void String::RemoveSpaces() { RemoveCharacters(" "); }

void String::RemoveCharacters(const char* set)
{
    if (!set)
        return;
    size_type len = std::char_traits<char>::length(c_str()); // up to the first zero byte
    size_type write = 0;
    size_type removed = 0;
    for (size_type i = 0; i < len; ++i) {
        char c = (*this)[i];
        if (std::char_traits<char>::find(set, std::char_traits<char>::length(set), c))
            ++removed;
        else
            (*this)[write++] = c;
    }
    erase(size() - removed);
}

void String::RemoveInvalidFileNameChars()
{
    for (const char* c : {":", "\"", "<", ">", " ", "*", "?"})
        RemoveCharacters(c);
}

void String::RemoveDelimitedText(const char* open, const char* close, bool absorbSpaces)
{
    if (!open || !close || !*open || !*close)
        return;
    size_type s = find(open);
    size_type e = find(close);
    while (s != npos && e != npos && s < e) {
        size_type start = s;
        size_type end = e; // the span ends with the first character of the closing text
        if (absorbSpaces) {
            size_type j = 0;
            while (j < s && (*this)[s - 1 - j] == ' ')
                ++j;
            size_type k = 0;
            while (e + 1 + k < size() && (*this)[e + 1 + k] == ' ')
                ++k;
            bool afterDot = j < s && (*this)[s - 1 - j] == '.';
            long c = (long)j + (long)k - 1 - (afterDot ? 1 : 0);
            if (c > 0) {
                size_type left = std::min<size_type>(j, (size_type)c);
                size_type right = std::min<size_type>(k, (size_type)c - left);
                start -= left;
                end += right;
            }
        }
        erase(start, end - start + 1);
        s = find(open);
        e = find(close);
    }
}

// How far a text may grow past four times the length that replacing its present occurrences
// once would give it, before ReplaceAll takes it for a run that never ends.
static constexpr String::size_type kReplaceAllSlack = 65536;

void String::ReplaceAll(const String& findText, const String& replacement)
{
    if (findText.empty())
        return;
    // A replacement that holds the searched text would be found again without end: the search
    // goes on after the inserted text.
    if (replacement.find(findText) != npos) {
        for (size_type pos = find(findText); pos != npos; pos = find(findText, pos + replacement.size()))
            replace(pos, findText.size(), replacement);
        return;
    }
    // Otherwise each search starts again from the start of the text, so an occurrence that a
    // replacement makes with the text around it is replaced too ("\r\r\n" becomes one "\n").
    // No occurrence starts before the one just replaced, except one that reaches into the
    // replaced part, so the search may begin that far back.
    const size_type growth = replacement.size() > findText.size() ? replacement.size() - findText.size() : 0;
    // Replacing every occurrence the text holds now makes it at most onePass long; only new
    // occurrences made by the replacements take it further, and a text far past that keeps
    // making them and would never end.
    const size_type onePass = size() + (size() / findText.size()) * growth;
    const size_type limit = 4 * onePass + kReplaceAllSlack;
    size_type pos = find(findText);
    while (pos != npos) {
        if (growth > 0 && size() > limit) {
            ConsoleOut(kConsoleLevelMessage) << "String::ReplaceAll: the replacements keep making new occurrences; stopped at "
                          << (unsigned long long)size() << " characters.\n";
            return;
        }
        replace(pos, findText.size(), replacement);
        pos = find(findText, pos >= findText.size() ? pos - (findText.size() - 1) : 0);
    }
}

void String::ForwardSlashesToBackslashes() { std::replace(begin(), end(), '/', '\\'); }

void String::SpacesToUnderscores() { std::replace(begin(), end(), ' ', '_'); }

void String::EscapeBackslashes()
{
    String out;
    out.reserve(size());
    for (char c : *this) {
        out += c;
        if (c == '\\')
            out += '\\';
    }
    swap(out);
}

bool String::HasPathSeparator() const { return find_first_of("\\/") != npos; }

// The last backslash, else the last forward slash: a backslash wins wherever it stands.
static String::size_type LastSeparator(const String& path)
{
    String::size_type pos = path.rfind('\\');
    return pos != String::npos ? pos : path.rfind('/');
}

String String::FileName() const
{
    size_type pos = LastSeparator(*this);
    if (pos == npos)
        return *this;
    return String(substr(pos + 1));
}

String String::FilePath() const
{
    size_type pos = LastSeparator(*this);
    if (pos == npos)
        return String();
    String path(*this);
    path.erase(pos + 1, 9999);
    return path;
}

String String::Extension() const
{
    size_type pos = rfind('.');
    if (pos == npos)
        return String();
    return String(substr(pos + 1));
}

void String::RemoveExtension()
{
    size_type pos = rfind('.');
    if (pos != npos)
        erase(pos, 100000);
}

void String::SetExtension(const char* extension)
{
    if (!extension)
        extension = "";
    size_type pos = rfind('.');
    if (pos != npos) {
        replace(pos + 1, 99999, extension);
    } else {
        append(".");
        append(extension);
    }
}

String operator+(const String& a, const String& b)
{
    String r;
    r.reserve(a.size() + b.size());
    r.append(a);
    r.append(b);
    return r;
}

String operator+(const String& a, const char* b)
{
    String r(a);
    if (b)
        r.append(b);
    return r;
}

String operator+(const char* a, const String& b)
{
    String r(a);
    r.append(b);
    return r;
}

String operator+(const String& a, char b)
{
    String r(a);
    r.push_back(b);
    return r;
}

const String& GetEmptyString()
{
    static const String sEmpty;
    return sEmpty;
}
