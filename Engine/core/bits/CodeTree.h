#pragma once
// CodeTree: a Huffman-style prefix code over 64-bit keys. Keys and their frequencies are added
// (or read from a stored table), Build joins the two rarest nodes until one root remains, and
// Decode walks the tree bit by bit from a BitBuffer. The resource archives keep such a table in
// their header as a SymbolCodeTree.
//
// Stored table, little-endian: uint32 leaf count n, then n records {uint64 key, int32 frequency}
// in leaf-list order. The file layer reads and writes it (resources/files/CodeTreeFile.cpp).
#include <cstdint>
#include <map>

#include "core/container/LinkedList.h"
#include "core/container/StdAllocator.h"

class BitBuffer;
class FileInterface;

class CodeTree {
public:
    // A leaf or inner node, from the engine heap. Inner nodes have both children.
    struct Node : ListNode<Node> {
        uint64_t mKey = 0;
        int32_t mFrequency = 0;
        Node* mpLeft = nullptr;
        Node* mpRight = nullptr;
        int32_t mCodeLength = 0;
        uint32_t mCode = 0;  // first branch in bit 0; bits of branches past the 32nd are not kept

        bool IsLeaf() const { return !mpLeft; }
    };

    // A stored table naming more leaves than this is refused whatever the file's size.
    static constexpr uint32_t kMaxTableLeaves = 1u << 20;

    CodeTree() = default;
    CodeTree(const CodeTree&) = delete;
    CodeTree& operator=(const CodeTree&) = delete;
    virtual ~CodeTree();

    // Adds n to the frequency of the key's leaf; a new key gets a leaf at the end of the leaf
    // list. False when no leaf could be allocated.
    bool AddFrequency(uint64_t key, int32_t n);
    // Builds the inner nodes, the root and the codes from the leaves (dropping a previous build).
    // With no leaves there is no root. False when memory ran out (the tree then has no root).
    bool Build();

    // Writes the stored table; false when the file took fewer bytes than asked.
    [[nodiscard]] bool WriteTable(FileInterface* pFile) const;
    // Empties the tree, reads a stored table and builds it. A count larger than the bytes left in
    // the file can hold, or than kMaxTableLeaves, and a short read fail with a console line and
    // leave the tree empty.
    [[nodiscard]] bool ReadTable(FileInterface* pFile);

    // Follows the bits from the root to a leaf (0 = left, 1 = right) and answers its key. A tree
    // without a root reads no bits and answers 0.
    uint64_t Decode(BitBuffer& bits) const;

    // Frees every node.
    void Clear();

    const LinkedList<Node>& GetLeaves() const { return mLeaves; }
    const LinkedList<Node>& GetInnerNodes() const { return mInnerNodes; }
    Node* GetRoot() const { return mpRoot; }
    // The key's leaf, or null.
    Node* FindLeaf(uint64_t key) const;

private:
    void ClearInnerNodes();

    LinkedList<Node> mLeaves;
    LinkedList<Node> mInnerNodes;
    Node* mpRoot = nullptr;
    // Finds a key's leaf without walking the list.
    std::map<uint64_t, Node*, std::less<uint64_t>, StdAllocator<std::pair<const uint64_t, Node*>>> mLeafIndex;
};

// The code tree of symbols that resource archives store in their header and hand out through
// FileInterface::GetSymbolCodeTree.
class SymbolCodeTree : public CodeTree {};
