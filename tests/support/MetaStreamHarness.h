#pragma once
// Builds meta streams in memory without the file system: the body is written into a memory file
// exactly as MetaStream::Open for writing would, and the finished bytes are read back the way
// MetaStream::Open for reading would.
#include <cstdint>
#include <functional>
#include <vector>

#include "meta/stream/MetaStream.h"
#include "resources/FileMemory.h"

namespace test {

// Runs `writeBody` on a stream in write mode and answers the bytes of the finished file
// (the blocked form unless blocked is false).
std::vector<uint8_t> WriteStream(const std::function<void(MetaStream&)>& writeBody, bool blocked = true);

// A file in memory holding the given bytes, positioned at 0.
FileMemory* MakeMemoryFile(const std::vector<uint8_t>& bytes);

// Opens a stream for reading on the bytes: answers whether the header was accepted. The stream
// owns the memory file.
bool OpenForRead(MetaStream& stream, const std::vector<uint8_t>& bytes);

} // namespace test
