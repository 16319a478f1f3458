#pragma once
// Inputs that carry more than one file: the parts stand back to back, each pair divided by the
// separator "@@part@@". Targets split their input with SplitParts; the seed generator joins its
// files with JoinParts. A part may be empty; an input without a separator is one part.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzz {

inline constexpr std::string_view kPartSeparator = "@@part@@";

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> SplitParts(const uint8_t* data, size_t size);
Bytes JoinParts(const std::vector<Bytes>& parts);

} // namespace fuzz
