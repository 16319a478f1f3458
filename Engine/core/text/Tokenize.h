#pragma once
// Splits a text into words at blanks (space, tab, LF, CR), honouring quoted phrases: a phrase in
// double quotes is one word, kept even when empty; a phrase in single quotes is one word, dropped
// when empty; an unmatched quote makes the rest of the text, quote included, the last word. Words
// are trimmed. The engine commands split their command line with it.
#include "core/container/DCArray.h"
#include "core/string/String.h"

// Appends the words of the text to the array, in order; the array is not cleared first.
void Tokenize(const String& text, DCArray<String>& words);
