/*
 * Splits a text in one pass from left to right. Each turn skips blanks, then takes either a quoted
 * phrase or a run up to the next blank, and hands it to a helper that trims it and decides whether
 * an empty result is kept. For example, say "" 'x y' gives three words: say, an empty one, and x
 * y.
 */
#include "core/text/Tokenize.h"

namespace {

const String& Delimiters()
{
    static const String sDelimiters(" \t\n\r");
    return sDelimiters;
}

bool IsDelimiter(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Appends the trimmed text unless trimming leaves it empty and empty words are not kept.
void AppendWord(DCArray<String>& words, String word, bool keepEmpty)
{
    word.Trim();
    if (keepEmpty || !word.empty())
        words.Add(word);
}

} // namespace

void Tokenize(const String& text, DCArray<String>& words)
{
    const size_t length = text.size();
    if (length == 0)
        return;
    size_t pos = 0;
    for (;;) {
        while (pos < length && text[pos] != '\0' && IsDelimiter(text[pos]))
            ++pos;
        const char c = pos < length ? text[pos] : '\0';

        if (c == '"' || c == '\'') {
            const bool keepEmpty = c == '"';
            const size_t close = text.find(c, pos + 1);
            if (close == String::npos) {
                // The rest, opening quote included, is the last word.
                AppendWord(words, text.substr(pos), false);
                return;
            }
            AppendWord(words, text.substr(pos + 1, close - pos - 1), keepEmpty);
            pos = close + 1;
            if (pos > length)
                return;
            continue;
        }

        // The character at pos is already known not to be a blank, so the search starts one
        // further on. Quotes count only at the start of a word: ab"c d" gives ab"c and d".
        const size_t delimiter = pos < length ? text.find_first_of(Delimiters(), pos + 1) : String::npos;
        if (delimiter == String::npos) {
            if (pos < length)
                AppendWord(words, text.substr(pos), false);
            return;
        }
        AppendWord(words, text.substr(pos, delimiter - pos), false);
        pos = delimiter + 1;
    }
}
