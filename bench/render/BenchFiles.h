#pragma once
// The whole of a host file in one read: what the loading benchmarks compare their loads with.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Empty when the file cannot be opened.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return bytes;
    std::fseek(in, 0, SEEK_END);
    bytes.resize((size_t)std::ftell(in));
    std::fseek(in, 0, SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    return bytes;
}

} // namespace bench
