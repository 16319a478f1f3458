#pragma once
// Resource archives for tests, built byte by byte independently of the engine's writer: any
// version of the preamble, plain or chunked data, enciphered or not, with the positions of the
// parts recorded so that tests can truncate or damage them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/Bytes.h"

namespace test {

struct ArchiveSpec {
    uint32_t version = 8;
    bool encrypted = false;
    uint32_t formatWord = 2;
    uint32_t dataMode = 1; // 1 plain, 2 chunked
    uint32_t chunkKiB = 64; // written for version 7 and later
    uint32_t reservedA = 0;
    uint32_t reservedB = 0;
    bool debugStringsOmitted = false;
    bool memberBlocksOmitted = false;
    // Symbol code table records {symbol, weight}; written when codeTree is set (version 8).
    bool codeTree = false;
    std::vector<std::pair<uint64_t, uint32_t>> codeTable;
    std::vector<std::string> folders;
    // Entries in header order; their bytes lie back to back in the data area.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // Chunks are compressed when that makes them shorter; with rawChunks every chunk is stored
    // as it is. With packWhenItFits a chunk is compressed whenever the stream fits in the chunk
    // size, also when it is longer than its plain bytes (an incompressible short last chunk), as
    // other writers do; a stream of exactly the plain length would read as raw, so that chunk is
    // stored raw.
    bool rawChunks = false;
    bool packWhenItFits = false;
};

// Where the parts of a built archive lie.
struct ArchiveLayout {
    size_t headerSizeAt = 0; // the header-size word
    size_t headerStart = 0;  // first byte of the (packed) header body
    size_t dataStart = 0;
    std::vector<size_t> chunkStarts;
    std::vector<uint32_t> chunkSizes;
    std::vector<uint8_t> plainData; // the plain data area
};

std::vector<uint8_t> BuildArchiveBytes(const ArchiveSpec& spec, ArchiveLayout* layout = nullptr);

// Test data: `compressible` gives text-like bytes that zlib packs well, otherwise bytes that do
// not pack at all.
std::vector<uint8_t> MakeBytes(size_t size, uint32_t seed, bool compressible);

// Whole 8-byte blocks of a buffer through the engine cipher with the system key.
void EncipherBlocks(std::vector<uint8_t>& bytes);

} // namespace test
