#include "core/bits/CodeTree.h"

#include <cstring>
#include <new>

#include "core/bits/BitBuffer.h"
#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"

namespace {

// Frequencies add as 32-bit two's-complement numbers, so trees built from extreme tables keep
// the shape of the tables' writer.
int32_t AddWrapped(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

using FrequencyOrder = std::multimap<int32_t, CodeTree::Node*, std::less<int32_t>,
                                     StdAllocator<std::pair<const int32_t, CodeTree::Node*>>>;

} // namespace

CodeTree::~CodeTree() { Clear(); }

void CodeTree::ClearInnerNodes()
{
    mInnerNodes.DeleteAll();
    mpRoot = nullptr;
}

void CodeTree::Clear()
{
    ClearInnerNodes();
    mLeaves.DeleteAll();
    mLeafIndex.clear();
}

CodeTree::Node* CodeTree::FindLeaf(uint64_t key) const
{
    auto it = mLeafIndex.find(key);
    return it == mLeafIndex.end() ? nullptr : it->second;
}

bool CodeTree::AddFrequency(uint64_t key, int32_t n)
{
    if (Node* leaf = FindLeaf(key)) {
        leaf->mFrequency = AddWrapped(leaf->mFrequency, n);
        return true;
    }
    Node* leaf = new (std::nothrow) Node();
    if (!leaf)
        return false;
    leaf->mKey = key;
    leaf->mFrequency = n;
    try {
        mLeafIndex.emplace(key, leaf);
    } catch (const std::bad_alloc&) {
        delete leaf;
        return false;
    }
    mLeaves.AddTail(leaf);
    return true;
}

bool CodeTree::Build()
{
    ClearInnerNodes();
    if (mLeaves.IsEmpty())
        return true;

    try {
        // Ordered by frequency; insertion puts a node after those of equal frequency.
        FrequencyOrder order;
        for (Node* leaf = mLeaves.GetHead(); leaf; leaf = LinkedList<Node>::Next(leaf))
            order.emplace(leaf->mFrequency, leaf);

        while (order.size() >= 2) {
            Node* a = order.begin()->second;
            order.erase(order.begin());
            Node* b = order.begin()->second;
            order.erase(order.begin());
            Node* inner = new (std::nothrow) Node();
            if (!inner) {
                ClearInnerNodes();
                return false;
            }
            inner->mFrequency = AddWrapped(a->mFrequency, b->mFrequency);
            inner->mpLeft = a;
            inner->mpRight = b;
            mInnerNodes.AddTail(inner);
            order.emplace(inner->mFrequency, inner);
        }
        mpRoot = order.begin()->second;
    } catch (const std::bad_alloc&) {
        ClearInnerNodes();
        return false;
    }

    // Every inner node was made after its children, so walking the inner nodes from the newest
    // (the root) back reaches each node after its parent has given it its code.
    mpRoot->mCode = 0;
    mpRoot->mCodeLength = 0;
    for (Node* inner = mInnerNodes.GetTail(); inner; inner = LinkedList<Node>::Prev(inner)) {
        const int32_t depth = inner->mCodeLength;
        inner->mpLeft->mCode = inner->mCode;
        inner->mpLeft->mCodeLength = depth + 1;
        inner->mpRight->mCode = depth < 32 ? (inner->mCode | (1u << depth)) : inner->mCode;
        inner->mpRight->mCodeLength = depth + 1;
    }
    return true;
}

uint64_t CodeTree::Decode(BitBuffer& bits) const
{
    const Node* node = mpRoot;
    if (!node)
        return 0;
    while (!node->IsLeaf())
        node = bits.ReadBits(1) ? node->mpRight : node->mpLeft;
    return node->mKey;
}
