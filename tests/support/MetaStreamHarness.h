#pragma once
// Builds meta streams in memory without the file system: the body is written into a memory file
// exactly as MetaStream::Open for writing would, and the finished bytes are read back the way
// MetaStream::Open for reading would.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "resources/files/FileMemory.h"

namespace test {

// Runs `writeBody` on a stream in write mode and answers the bytes of the finished file
// (the blocked form unless blocked is false).
std::vector<uint8_t> WriteStream(const std::function<void(MetaStream&)>& writeBody, bool blocked = true);

// A file in memory holding the given bytes, positioned at 0.
FileMemory* MakeMemoryFile(const std::vector<uint8_t>& bytes);

// Opens a stream for reading on the bytes: answers whether the header was accepted. The stream
// owns the memory file.
bool OpenForRead(MetaStream& stream, const std::vector<uint8_t>& bytes);

// Hand-written stored forms: little-endian words, strings (length and characters) and Symbols
// (8 CRC bytes and an empty debug string).
void PutWord(MetaStream& s, uint32_t value);
void PutText(MetaStream& s, const std::string& text);
void PutSymbol(MetaStream& s, Symbol symbol);
uint32_t GetWord(MetaStream& s);
std::string GetText(MetaStream& s);

// The body of an unblocked stream: what follows the magic, the type count and the type table.
std::vector<uint8_t> StreamBody(const std::vector<uint8_t>& file);

// Runs an operation on an object through its type's description.
template <class T>
MetaOpResult RunOp(T& obj, int id, void* user)
{
    return Meta::PerformOperation(&obj, GetMetaClassDescription<T>(), nullptr, id, user);
}

// The stored form of a value: its Serialize written into an unblocked stream, body only.
// *pResult receives the operation's answer.
template <class T>
std::vector<uint8_t> StoredForm(T& value, MetaOpResult* pResult = nullptr)
{
    MetaOpResult result = eMetaOp_Fail;
    std::vector<uint8_t> file =
        WriteStream([&](MetaStream& s) { result = RunOp(value, eMetaOpSerialize, &s); }, false);
    if (pResult)
        *pResult = result;
    return StreamBody(file);
}

} // namespace test
