#pragma once
// Source text written for Lua 5.0 that the 5.1 parser reads differently, rewritten so that it
// runs as it did. Two forms need it:
// - the generic for over a plain table, `for k, v in t do`: 5.0 walks the table with `next`,
//   5.1 would call the table. The list after `in` is passed through a helper that turns a table
//   into `next, t` and hands anything else on unchanged: `for k, v in ("")._qvForIter(t) do`.
//   The helper is read through the string metatable, which every chunk reaches whatever its
//   environment.
// - a [[long string]] (or --[[long comment]]) that nests [[ ]]: 5.0 allows it, 5.1 refuses it.
//   Its brackets get a level that its text does not contain, [=[ ... ]=].
// Insertions stay on the line where they are made, so line numbers in messages do not change.
// Text that does not scan (an unfinished string, say) is left as it is for the parser to report.
#include <cstddef>
#include <string>

namespace Lua50 {

// The name of the for-loop helper in the string library table.
constexpr const char* kForIteratorName = "_qvForIter";

// Rewrites `text` into `out` and answers true, or answers false when the text needs no change
// (`out` is then untouched). Precompiled chunks are never changed.
bool AdaptSource(const char* text, size_t size, std::string& out);

} // namespace Lua50
