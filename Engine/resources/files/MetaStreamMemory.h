#pragma once
// Meta-stream files built in memory, byte for byte as a stream opened for writing on a folder
// writes them: the body is serialised into a memory file, then the magic, the type table and the
// body are joined and (in the blocked form) transformed. The file layer's own writes, the tools
// and the test and fuzz fixtures all make their files here.
#include <cstdint>
#include <functional>
#include <vector>

#include "meta/stream/MetaStream.h"

class MetaClassDescription;

namespace MetaStreamMemory {

// Puts the stream into write mode on an empty memory body, blocked as the engine's files are
// (256-byte blocks, every 8th enciphered, every 24th left plain) or plain.
void Begin(MetaStream& s, bool blocked = true);
// Turns the body of a stream begun so into the whole file, kept in the stream
// (MetaStream::GetWrittenBytes); the body goes. False, the stream failed, when the body could
// not be read whole.
bool Build(MetaStream& s);
// Build, and the file's bytes moved to `out`.
bool Finish(MetaStream& s, std::vector<uint8_t>& out);

// A whole file around the body that `writeBody` writes; false when it answers false or the file
// could not be made whole.
bool Write(const std::function<bool(MetaStream&)>& writeBody, std::vector<uint8_t>& out, bool blocked = true);
// An object of a described type as a whole file, written by its type's serializer; false when the
// serializer fails.
bool WriteObject(void* object, MetaClassDescription* type, std::vector<uint8_t>& out, bool blocked = true);

} // namespace MetaStreamMemory
