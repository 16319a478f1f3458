#pragma once
// The Symbols of the key strings scripts read and write on property sets' tables, kept so that a
// repeated `t.Key` does not copy and hash its text again.
#include <cstddef>
#include <cstdint>

#include "core/string/Symbol.h"

namespace ScriptKeySymbols {

// The Symbol of a script string's text (size bytes at text; hashed up to a first zero byte, as a
// Symbol of that text would be). Script strings are interned and keep their text at one address
// while they live, so the address picks a slot; the slot holds a copy of the text and answers
// only for the same text, so a string made later at a collected string's address never gets
// the old string's Symbol. Texts longer than a slot holds are hashed each time.
Symbol Get(const char* text, size_t size);

} // namespace ScriptKeySymbols
