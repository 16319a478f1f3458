// Reads the input as a stored code table followed by a bit stream. The table is built into a
// symbol code tree, checked against its own codes and written and read back unchanged; the bit
// stream is decoded symbol by symbol to its end, then read in fields of widths the input gives
// and compared with a plain bit-by-bit reading. Nothing may crash, hang or read outside its
// buffers; a mismatch stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzEnvironment.h"
#include "core/bits/BitBuffer.h"
#include "core/bits/CodeTree.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "resources/files/FileMemory.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Bit i of the bytes, least significant first; 0 past the end.
uint32_t PlainBits(const uint8_t* bytes, size_t size, uint64_t position, uint32_t count)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t bit = position + i;
        if (bit < (uint64_t)size * 8 && ((bytes[bit >> 3] >> (bit & 7)) & 1))
            value |= 1u << i;
    }
    return value;
}

// Each leaf's own code decodes to its key.
void CheckCodes(const SymbolCodeTree& tree)
{
    for (CodeTree::Node* leaf = tree.GetLeaves().GetHead(); leaf; leaf = LinkedList<CodeTree::Node>::Next(leaf)) {
        if (leaf->mCodeLength > 32)
            continue;
        uint8_t code[4];
        for (int i = 0; i < 4; ++i)
            code[i] = (uint8_t)(leaf->mCode >> (8 * i));
        BitBuffer bits;
        bits.Attach(code, 4);
        Check(tree.Decode(bits) == leaf->mKey);
        Check(bits.GetBitPosition() == (uint32_t)leaf->mCodeLength);
    }
}

// The written table reads back to the same leaves in the same order.
void CheckRoundTrip(const SymbolCodeTree& tree)
{
    FileMemory file;
    Check(tree.WriteTable(&file));
    file.Seek(0, FileInterface::kSeekStart);
    SymbolCodeTree again;
    Check(again.ReadTable(&file));
    CodeTree::Node* a = tree.GetLeaves().GetHead();
    CodeTree::Node* b = again.GetLeaves().GetHead();
    for (; a && b; a = LinkedList<CodeTree::Node>::Next(a), b = LinkedList<CodeTree::Node>::Next(b))
        Check(a->mKey == b->mKey && a->mFrequency == b->mFrequency && a->mCodeLength == b->mCodeLength);
    Check(!a && !b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::BeginInput();
    std::vector<uint8_t> bytes(data, data + size);

    FileInterface_MemBuffer file;
    file.SetBuffer(bytes.data(), (int)bytes.size(), 0);
    SymbolCodeTree tree;
    bool read = tree.ReadTable(&file);
    size_t rest = read ? (size_t)file.GetPosition() : 0;
    if (read) {
        CheckCodes(tree);
        CheckRoundTrip(tree);
    }
    const uint8_t* stream = bytes.data() + rest;
    const size_t streamSize = bytes.size() - rest;

    // Symbols to the end of the stream; a tree of one leaf reads no bits, so the count is bound.
    BitBuffer bits;
    bits.Attach(stream, (int32_t)streamSize);
    for (int i = 0; i < 4096 && !bits.IsPastEnd(); ++i) {
        uint64_t key = tree.Decode(bits);
        Check(!read || tree.GetRoot() == nullptr || tree.FindLeaf(key) != nullptr);
        if (bits.GetBitPosition() == 0)
            break;
    }

    // Fields: each byte gives a width (0 to 40; above 32 reads 32), a value of 41 or more moves
    // the position instead. A copy of an owning buffer reads the same.
    BitBuffer owned;
    Check(owned.Allocate((int32_t)streamSize));
    if (streamSize > 0)
        std::memcpy(owned.mpData, stream, streamSize);
    BitBuffer copy(owned);
    for (size_t i = 0; i < streamSize && i < 512; ++i) {
        uint8_t b = stream[i];
        if (b > 40) {
            uint32_t to = (uint32_t)(b - 41) * 7;
            copy.SetBitPosition(to);
            continue;
        }
        uint32_t width = b > 32 ? 32 : b;
        uint64_t at = copy.GetBitPosition();
        Check(copy.ReadBits(b) == PlainBits(stream, streamSize, at, width));
        Check(copy.GetBitPosition() == at + width);
    }
    copy.SetBitPosition(copy.GetBitPosition() + 3);
    float f = copy.ReadFloat();
    (void)f;
    Check(copy.IsPastEnd() == (copy.GetBitPosition() > (uint64_t)streamSize * 8));
    return 0;
}
