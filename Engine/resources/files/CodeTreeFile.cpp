// The stored table of a code tree, read from and written to a file. It lives with the file
// layer, next to the archive reader that keeps such a table in its header.
#include "core/bits/CodeTree.h"
#include "core/console/ConsoleBase.h"
#include "resources/files/FileInterface.h"

namespace {

// The lowest byte goes first whatever the machine's own order, so 0x01020304 is stored as 04 03 02
// 01 and GetU32 reads it back the same on any platform.
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

} // namespace

// The table is a 4-byte leaf count, then 12 bytes a leaf: low half of the key, high half,
// frequency. Three leaves take 40 bytes. A failed write returns at once and leaves what was
// already written in the file.
bool CodeTree::WriteTable(FileInterface* pFile) const
{
    if (!pFile)
        return false;
    uint8_t word[4];
    PutU32(word, (uint32_t)mLeaves.GetCount());
    if (pFile->Write(word, 4) != 4)
        return false;
    for (Node* leaf = mLeaves.GetHead(); leaf; leaf = LinkedList<Node>::Next(leaf)) {
        uint8_t record[12];
        PutU32(record, (uint32_t)leaf->mKey);
        PutU32(record + 4, (uint32_t)(leaf->mKey >> 32));
        PutU32(record + 8, (uint32_t)leaf->mFrequency);
        if (pFile->Write(record, 12) != 12)
            return false;
    }
    return true;
}

// Replaces whatever the tree held; every failure leaves it cleared, never half filled.
bool CodeTree::ReadTable(FileInterface* pFile)
{
    Clear();
    if (!pFile)
        return false;
    uint8_t word[4];
    if (pFile->Read(word, 4) != 4) {
        ConsoleOut() << "CodeTree::ReadTable: the table's leaf count is missing\n";
        return false;
    }
    const uint32_t count = GetU32(word);
    // Signed 64-bit, so a position past the end gives a negative rest and refuses even a count of
    // 0. With 100 bytes left, 8 leaves (96 bytes) pass and 9 do not.
    const int64_t left = (int64_t)pFile->GetSize() - (int64_t)pFile->GetPosition();
    if (count > kMaxTableLeaves || (int64_t)count * 12 > left) {
        ConsoleOut() << "CodeTree::ReadTable: leaf count " << count << " does not fit the " << (left > 0 ? left : 0)
                     << " bytes left\n";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[12];
        if (pFile->Read(record, 12) != 12) {
            ConsoleOut() << "CodeTree::ReadTable: the table ends after " << i << " of " << count << " leaves\n";
            Clear();
            return false;
        }
        uint64_t key = (uint64_t)GetU32(record) | ((uint64_t)GetU32(record + 4) << 32);
        if (!AddFrequency(key, (int32_t)GetU32(record + 8))) {
            Clear();
            return false;
        }
    }
    // Only keys and frequencies are stored, so the tree has to be built again from them.
    if (!Build()) {
        Clear();
        return false;
    }
    return true;
}
