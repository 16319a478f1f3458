#include "script/Lua50Source.h"

#include <cstring>
#include <vector>

namespace Lua50 {
namespace {

// One change to the text: `removed` bytes at `offset` are replaced by `text`.
struct Edit {
    size_t offset;
    size_t removed;
    std::string text;
};

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

// "[==[" or "]==]" for edge '[' or ']' and level 2.
std::string LongBracket(char edge, size_t level)
{
    std::string bracket(level + 2, '=');
    bracket.front() = edge;
    bracket.back() = edge;
    return bracket;
}

// Walks the text token by token, skipping strings and comments, and records the edits.
class SourceScanner {
public:
    SourceScanner(const char* text, size_t size) : mpText(text), mSize(size) {}

    void Scan();

    std::vector<Edit> mEdits;

private:
    char At(size_t i) const { return i < mSize ? mpText[i] : '\0'; }
    // The level of a long bracket opening at i ("[[" is 0, "[=[" is 1 ...), or -1.
    int LongBracketLevel(size_t i) const;
    // Skips a long string or comment whose bracket opens at i; answers the offset after it.
    size_t SkipLongBracket(size_t i, int level);
    size_t SkipShortString(size_t i) const;
    size_t SkipNumber(size_t i) const;
    void OnKeyword(const char* word, size_t length, size_t offset);

    const char* mpText;
    size_t mSize;
    // One entry per generic for whose `do` has not been reached: the count of blocks (function
    // bodies, ifs, loops) opened inside its list and not yet closed.
    std::vector<int> mOpenLoops;
};

int SourceScanner::LongBracketLevel(size_t i) const
{
    if (At(i) != '[')
        return -1;
    size_t j = i + 1;
    while (At(j) == '=')
        ++j;
    return At(j) == '[' ? int(j - i - 1) : -1;
}

size_t SourceScanner::SkipLongBracket(size_t i, int level)
{
    const size_t start = i + size_t(level) + 2;
    if (level > 0) {
        for (size_t j = start; j < mSize; ++j) {
            if (At(j) != ']')
                continue;
            size_t k = j + 1;
            while (At(k) == '=')
                ++k;
            if (At(k) == ']' && int(k - j - 1) == level)
                return k + 1;
        }
        return mSize;
    }
    // Level 0 as 5.0 reads it: [[ inside opens a nested pair that its own ]] closes.
    int depth = 0;
    bool nested = false;
    size_t j = start;
    while (j < mSize) {
        if (At(j) == '[' && At(j + 1) == '[') {
            ++depth;
            nested = true;
            j += 2;
        } else if (At(j) == ']' && At(j + 1) == ']') {
            if (depth == 0)
                break;
            --depth;
            j += 2;
        } else {
            ++j;
        }
    }
    if (j >= mSize)
        return mSize; // unfinished: the parser reports it
    if (nested) {
        // The smallest level whose closing bracket the text does not contain.
        const std::string content(mpText + start, j - start);
        size_t level = 1;
        while (content.find(LongBracket(']', level)) != std::string::npos)
            ++level;
        mEdits.push_back({i, 2, LongBracket('[', level)});
        mEdits.push_back({j, 2, LongBracket(']', level)});
    }
    return j + 2;
}

size_t SourceScanner::SkipShortString(size_t i) const
{
    const char quote = At(i);
    size_t j = i + 1;
    while (j < mSize) {
        const char c = At(j);
        if (c == quote)
            return j + 1;
        if (c == '\n' || c == '\r')
            return j; // unfinished: the parser reports it
        if (c == '\\') {
            const char e = At(j + 1);
            j += 2;
            // An escaped line break may be a CR LF pair.
            if ((e == '\r' && At(j) == '\n') || (e == '\n' && At(j) == '\r'))
                ++j;
            continue;
        }
        ++j;
    }
    return mSize;
}

size_t SourceScanner::SkipNumber(size_t i) const
{
    size_t j = i;
    while (j < mSize) {
        const char c = At(j);
        if ((c == 'e' || c == 'E') && (At(j + 1) == '+' || At(j + 1) == '-'))
            j += 2;
        else if (IsNameChar(c) || c == '.')
            ++j;
        else
            break;
    }
    return j;
}

void SourceScanner::OnKeyword(const char* word, size_t length, size_t offset)
{
    auto is = [&](const char* keyword) {
        return length == std::strlen(keyword) && std::memcmp(word, keyword, length) == 0;
    };
    if (is("in")) {
        // `in` only follows the names of a generic for.
        mEdits.push_back({offset + length, 0, std::string(" (\"\").") + kForIteratorName + "("});
        mOpenLoops.push_back(0);
        return;
    }
    if (mOpenLoops.empty())
        return;
    if (is("do")) {
        if (mOpenLoops.back() == 0) {
            // The `do` of the innermost open generic for: its list ends here, and its body is a
            // block inside the list of the loop around it, if any.
            mEdits.push_back({offset, 0, ") "});
            mOpenLoops.pop_back();
            if (!mOpenLoops.empty())
                ++mOpenLoops.back();
        } else {
            ++mOpenLoops.back();
        }
    } else if (is("function") || is("if")) {
        ++mOpenLoops.back();
    } else if (is("end")) {
        if (mOpenLoops.back() > 0)
            --mOpenLoops.back();
    }
}

void SourceScanner::Scan()
{
    size_t i = 0;
    while (i < mSize) {
        const char c = At(i);
        if (c == '-' && At(i + 1) == '-') {
            const int level = LongBracketLevel(i + 2);
            if (level >= 0) {
                i = SkipLongBracket(i + 2, level);
            } else {
                while (i < mSize && At(i) != '\n' && At(i) != '\r')
                    ++i;
            }
        } else if (c == '[') {
            const int level = LongBracketLevel(i);
            i = level >= 0 ? SkipLongBracket(i, level) : i + 1;
        } else if (c == '"' || c == '\'') {
            i = SkipShortString(i);
        } else if (IsDigit(c) || (c == '.' && IsDigit(At(i + 1)))) {
            i = SkipNumber(i);
        } else if (IsNameStart(c)) {
            size_t j = i + 1;
            while (j < mSize && IsNameChar(At(j)))
                ++j;
            OnKeyword(mpText + i, j - i, i);
            i = j;
        } else {
            ++i;
        }
    }
}

} // namespace

bool AdaptSource(const char* text, size_t size, std::string& out)
{
    if (!text || size == 0 || text[0] == '\033')
        return false;
    SourceScanner scanner(text, size);
    scanner.Scan();
    if (scanner.mEdits.empty())
        return false;
    std::string result;
    result.reserve(size + scanner.mEdits.size() * 24);
    size_t copied = 0;
    for (const Edit& e : scanner.mEdits) {
        result.append(text + copied, e.offset - copied);
        result.append(e.text);
        copied = e.offset + e.removed;
    }
    result.append(text + copied, size - copied);
    out.swap(result);
    return true;
}

} // namespace Lua50
