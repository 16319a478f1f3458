/*
 * Cuts a buffer at each separator and glues parts back together; nothing is escaped, so a part
 * that itself contains the separator comes back in pieces.
 */
#include "FuzzParts.h"

#include <algorithm>

namespace fuzz {

std::vector<Bytes> SplitParts(const uint8_t* data, size_t size)
{
    std::vector<Bytes> parts;
    const uint8_t* end = data + size;
    const uint8_t* start = data;
    for (;;) {
        const uint8_t* at = std::search(start, end, kPartSeparator.begin(), kPartSeparator.end());
        // Added even when empty: "a@@part@@" gives "a" and an empty part, and empty input gives
        // one part.
        parts.emplace_back(start, at);
        if (at == end)
            break;
        start = at + kPartSeparator.size();
    }
    return parts;
}

Bytes JoinParts(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.insert(out.end(), kPartSeparator.begin(), kPartSeparator.end());
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}

} // namespace fuzz
