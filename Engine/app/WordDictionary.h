#pragma once
// The word dictionary of scripts: upper-case words of 3 to 6 characters, loaded from a
// dictionary file, matched exactly or found as the longest word inside a text. Words are kept in
// 256 buckets chosen by the top 8 bits of their CRC-32. Before the first load there are no
// buckets and nothing matches.
//
// Dictionary file (little-endian, read to its end): a 4-byte header that is ignored, then
// records of one length byte L and L bytes. A record of length 3 to 6 is a word: its bytes up to
// the first zero byte, upper-cased (ASCII letters only); records of other lengths are skipped.
// A file that ends inside a record keeps the words before it.
#include "core/string/String.h"

namespace WordDictionary {

// Replaces the words with those of the file. A relative name is found from the game-data
// folder, which becomes the process's current folder. A file that cannot be opened leaves the
// dictionary loaded and empty.
void Load(const String& fileName);
// Whether the word, exactly as given, is a dictionary word (only upper-case text can be).
bool Match(const String& word);
// The longest dictionary word inside the text, upper-cased first, of at least `minimum`
// characters; the leftmost of that length; candidates never start with a space. False when
// there is none.
bool MatchSubString(const String& text, int minimum, String* word);

// Words held (tests).
int GetWordCount();

} // namespace WordDictionary
