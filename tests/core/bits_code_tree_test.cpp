/*
 * Checks a Huffman coder against trees worked out by hand and tables held in memory. Frequencies
 * go in through AddFrequency, Build joins them into a tree and gives the leaves their codes, and
 * Decode walks that tree with bits from a BitBuffer. ReadTable takes stored leaves through the
 * same steps, so the codes themselves are not in the file but follow from the frequencies and the
 * leaf order. The helpers write the table format without CodeTree, so a mistake made alike in
 * WriteTable and ReadTable still shows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/ConsoleCapture.h"
#include "core/bits/BitBuffer.h"
#include "core/bits/CodeTree.h"
#include "core/console/ConsoleBase.h"
#include "resources/files/FileMemory.h"

namespace {

// Test-side writer of the stored table: uint32 count, then {uint64 key, int32 frequency}, LE.
std::vector<uint8_t> TableBytes(const std::vector<std::pair<uint64_t, int32_t>>& leaves, uint32_t count)
{
    std::vector<uint8_t> out;
    // Lowest byte first whatever the host's byte order: put(0x0102, 4) gives 02 01 00 00. The
    // value is 64 bits wide so that the shift by 56 for a key's last byte is defined.
    auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back((uint8_t)(v >> (8 * i)));
    };
    // The count comes separately from the leaves so that a table can claim more leaves than it
    // holds.
    put(count, 4);
    for (const auto& [key, frequency] : leaves) {
        put(key, 8);
        put((uint32_t)frequency, 4);
    }
    return out;
}
std::vector<uint8_t> TableBytes(const std::vector<std::pair<uint64_t, int32_t>>& leaves)
{
    return TableBytes(leaves, (uint32_t)leaves.size());
}

// Returns void because ASSERT_EQ leaves by a plain return; a failed write therefore ends Fill but
// not the test that called it. The position is put back to the start so that a reader meets the
// count first.
void Fill(FileMemory& file, const std::vector<uint8_t>& bytes)
{
    ASSERT_EQ(file.Write(bytes.data(), (int)bytes.size()), (int)bytes.size());
    file.Seek(0, FileInterface::kSeekStart);
}

std::vector<uint8_t> Contents(FileMemory& file)
{
    std::vector<uint8_t> bytes((size_t)file.GetSize());
    file.Seek(0, FileInterface::kSeekStart);
    // EXPECT_EQ, as ASSERT_EQ does not compile in a function that returns a value. The read leaves
    // the position at the end, so a caller must seek before reading again.
    EXPECT_EQ(file.Read(bytes.data(), (int)bytes.size()), (int)bytes.size());
    return bytes;
}

// Gives the leaves in list order, so comparing the result checks the order too, which decides
// between equal frequencies in Build.
std::vector<std::pair<uint64_t, int32_t>> Leaves(const CodeTree& tree)
{
    std::vector<std::pair<uint64_t, int32_t>> out;
    for (CodeTree::Node* n = tree.GetLeaves().GetHead(); n; n = LinkedList<CodeTree::Node>::Next(n))
        out.emplace_back(n->mKey, n->mFrequency);
    return out;
}

// A file that claims more bytes than it delivers: reads give zeros up to the delivered count.
class ClaimingFile : public FileInterface {
public:
    ClaimingFile(std::vector<uint8_t> head, int claimedSize, int deliveredSize)
        : mHead(std::move(head)), mClaimed(claimedSize), mDelivered(deliveredSize) {}
    bool Open(const String&, int, int) override { return true; }
    bool Close() override { return true; }
    // The origin is ignored and the offset taken as absolute, so this stands in for a real file
    // only for seeks from the start.
    int64_t Seek(int64_t offset, int) override { return mPos = int(offset); }
    int64_t GetPosition() override { return mPos; }
    int64_t GetSize() override { return mClaimed; }
    int Read(void* buffer, int count) override
    {
        // The inner max keeps the count from going negative once the position is past the
        // delivered bytes. With 20 delivered, a read of 12 at position 16 returns 4.
        int n = std::min(count, std::max(0, mDelivered - mPos));
        for (int i = 0; i < n; ++i)
            static_cast<uint8_t*>(buffer)[i] = (size_t)(mPos + i) < mHead.size() ? mHead[(size_t)(mPos + i)] : 0;
        mPos += n;
        return n;
    }
    int Write(const void*, int) override { return 0; }

private:
    std::vector<uint8_t> mHead;
    int mClaimed;
    int mDelivered;
    int mPos = 0;
};

struct CodeTreeFixture : test::ConsoleTest {
    std::vector<std::string> Lines() const { return Texts(); }
};

// kB lies wholly in the low 32 bits and kC wholly in the high 32, so a key cut to either half
// would turn one of them into 0.
constexpr uint64_t kA = 0x1111111122222222ull, kB = 0xB, kC = 0xC00000000ull, kD = 0xFFFFFFFFFFFFFFFFull;

} // namespace

// A:5 B:1 C:1 D:2. B and C join into (2), which goes after D (2); D and (2) join into (4); (4) and A
// make the root. Codes, first branch in bit 0: A 1; D 00; B 010; C 110.
TEST_F(CodeTreeFixture, BuildJoinsTheRarestNodesAndPlacesEqualFrequenciesAfter)
{
    CodeTree tree;
    for (auto [key, n] : std::vector<std::pair<uint64_t, int32_t>>{{kA, 5}, {kB, 1}, {kC, 1}, {kD, 2}})
        ASSERT_TRUE(tree.AddFrequency(key, n));
    ASSERT_TRUE(tree.Build());
    ASSERT_NE(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetRoot()->mFrequency, 9);
    // Each join replaces two nodes by one, so four leaves need three joins.
    EXPECT_EQ(tree.GetInnerNodes().GetCount(), 3);

    // The literals show the last branch leftmost: C's 0b110 is walked as 0, 1, 1.
    struct Code { uint64_t key; int32_t length; uint32_t code; } codes[] = {
        {kA, 1, 0b1}, {kD, 2, 0b00}, {kB, 3, 0b010}, {kC, 3, 0b110}};
    for (const Code& c : codes) {
        CodeTree::Node* leaf = tree.FindLeaf(c.key);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->mCodeLength, c.length) << std::hex << c.key;
        EXPECT_EQ(leaf->mCode, c.code) << std::hex << c.key;
    }

    // A B C D A packed first bit first: 1 | 0 1 0 | 0 1 1 | 0 0 | 1.
    const uint8_t stream[2] = {0b01100101, 0b00000010};
    BitBuffer bits;
    bits.Attach(stream, 2);
    for (uint64_t expected : {kA, kB, kC, kD, kA})
        EXPECT_EQ(tree.Decode(bits), expected);
    EXPECT_EQ(bits.GetBitPosition(), 10u);
}

// kC is added first although its key is larger, so a tie broken by key instead of by order of
// adding would swap the two codes.
TEST_F(CodeTreeFixture, EqualFrequenciesPutTheEarlierLeafLeft)
{
    CodeTree tree;
    tree.AddFrequency(kC, 3);
    tree.AddFrequency(kB, 3);
    ASSERT_TRUE(tree.Build());
    EXPECT_EQ(tree.GetRoot()->mpLeft, tree.FindLeaf(kC));
    EXPECT_EQ(tree.FindLeaf(kC)->mCode, 0u);
    EXPECT_EQ(tree.FindLeaf(kB)->mCode, 1u);
    EXPECT_EQ(tree.FindLeaf(kB)->mCodeLength, 1);
}

TEST_F(CodeTreeFixture, TreesWithOneKeyOrNoneReadNoBits)
{
    const uint8_t stream[1] = {0xFF};
    BitBuffer bits;
    bits.Attach(stream, 1);

    CodeTree single;
    single.AddFrequency(kA, 7);
    ASSERT_TRUE(single.Build());
    // With one leaf there is nothing to join: the leaf itself is the root, its code has length 0,
    // and Decode arrives without taking a bit.
    EXPECT_EQ(single.GetRoot(), single.FindLeaf(kA));
    EXPECT_EQ(single.GetRoot()->mCodeLength, 0);
    EXPECT_EQ(single.Decode(bits), kA);
    EXPECT_EQ(bits.GetBitPosition(), 0u);

    CodeTree empty;
    EXPECT_TRUE(empty.Build());
    EXPECT_EQ(empty.GetRoot(), nullptr);
    // 0 can also be a real key, as in the round trip below, so the result alone does not tell an
    // empty tree from a decoded 0.
    EXPECT_EQ(empty.Decode(bits), 0u);
    EXPECT_EQ(bits.GetBitPosition(), 0u);
}

TEST_F(CodeTreeFixture, DecodingPastTheBufferEndsAtALeafWithoutLeavingIt)
{
    CodeTree tree;
    tree.AddFrequency(kA, 5);
    tree.AddFrequency(kB, 1);
    tree.AddFrequency(kC, 1);
    tree.AddFrequency(kD, 2);
    tree.Build();
    // A heap block of exactly one byte lets an address sanitizer notice a read beyond it. Starting
    // at bit 7 leaves a single real bit; the zeros after it lead left twice, to D with code 00, so
    // the walk still ends.
    auto* byte = new uint8_t[1]{0b11111111};
    BitBuffer bits;
    bits.Attach(byte, 1);
    bits.SetBitPosition(7);
    EXPECT_EQ(tree.Decode(bits), kA);  // the last bit, 1
    EXPECT_EQ(tree.Decode(bits), kD);  // zeros past the end
    EXPECT_TRUE(bits.IsPastEnd());
    delete[] byte;
}

// The repeated key adds 5 to its 2 and keeps its first place in the list; moving it to the end
// would change how ties are resolved.
TEST_F(CodeTreeFixture, AddingAKeyAgainRaisesItsFrequency)
{
    CodeTree tree;
    tree.AddFrequency(kB, 2);
    tree.AddFrequency(kA, 1);
    tree.AddFrequency(kB, 5);
    EXPECT_EQ(Leaves(tree), (std::vector<std::pair<uint64_t, int32_t>>{{kB, 7}, {kA, 1}}));
}

TEST_F(CodeTreeFixture, TableRoundTripsThroughAFileInMemory)
{
    CodeTree tree;
    // Neither sorted by key nor by frequency, and with a tie at 4, so that a writer which reorders
    // the leaves is caught by the byte comparison. Key 0 must survive as an ordinary key.
    const std::vector<std::pair<uint64_t, int32_t>> leaves = {{kD, 4}, {kA, 9}, {kB, 1}, {kC, 4}, {0, 2}};
    for (auto [key, n] : leaves)
        tree.AddFrequency(key, n);
    ASSERT_TRUE(tree.Build());

    FileMemory file;
    ASSERT_TRUE(tree.WriteTable(&file));
    EXPECT_EQ(Contents(file), TableBytes(leaves));

    file.Seek(0, FileInterface::kSeekStart);
    SymbolCodeTree read;
    ASSERT_TRUE(read.ReadTable(&file));
    // The reader must stop right behind the table, 4 + 60 = 64 bytes, so that data stored after it
    // could be read next.
    EXPECT_EQ(file.GetPosition(), 4 + 12 * 5);
    EXPECT_EQ(Leaves(read), leaves);
    for (auto [key, n] : leaves) {
        EXPECT_EQ(read.FindLeaf(key)->mCode, tree.FindLeaf(key)->mCode);
        EXPECT_EQ(read.FindLeaf(key)->mCodeLength, tree.FindLeaf(key)->mCodeLength);
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(CodeTreeFixture, ReadingATableMergesDuplicateKeysAndReplacesThePreviousTree)
{
    FileMemory file;
    Fill(file, TableBytes({{kA, 2}, {kB, 3}, {kA, 4}}));
    CodeTree tree;
    tree.AddFrequency(kC, 100);
    tree.Build();
    ASSERT_TRUE(tree.ReadTable(&file));
    // kA becomes 2 + 4 = 6 and is then the more frequent, so kB goes left. kC is gone although it
    // was in the tree before the read.
    EXPECT_EQ(Leaves(tree), (std::vector<std::pair<uint64_t, int32_t>>{{kA, 6}, {kB, 3}}));
    EXPECT_EQ(tree.GetRoot()->mpLeft, tree.FindLeaf(kB));
    EXPECT_EQ(tree.GetInnerNodes().GetCount(), 1);
}

TEST_F(CodeTreeFixture, BadTablesFailWithALineAndLeaveTheTreeEmpty)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int claimed;    // -1: the bytes' own size
        int delivered;  // -1: all claimed bytes
        const char* line;
    };
    std::vector<uint8_t> two = TableBytes({{kA, 1}, {kB, 1}});
    std::vector<uint8_t> countThree = TableBytes({{kA, 1}, {kB, 1}}, 3);
    std::vector<uint8_t> huge = TableBytes({}, CodeTree::kMaxTableLeaves + 1);
    std::vector<uint8_t> wrapped = TableBytes({}, 0xFFFFFFFFu);
    // Each row is stopped by a different check. Three leaves need 36 bytes where 24 are left.
    // 4294967295 * 12 would be -12 in signed 32 bits and seem to fit into 0 bytes. 1048577 leaves
    // need about 12.6 MB, which the claimed size allows, so only the leaf limit refuses them. With
    // 20 bytes delivered, the count and one leaf take 16, and the second leaf breaks off after 4.
    const Case cases[] = {
        {"no count", {0x02, 0x00}, -1, -1, "CodeTree::ReadTable: the table's leaf count is missing"},
        {"count beyond the bytes", countThree, -1, -1, "CodeTree::ReadTable: leaf count 3 does not fit the 24 bytes left"},
        {"count whose size wraps", wrapped, -1, -1,
         "CodeTree::ReadTable: leaf count 4294967295 does not fit the 0 bytes left"},
        {"count above the limit", huge, 0x7FFFFFFF, -1,
         "CodeTree::ReadTable: leaf count 1048577 does not fit the 2147483643 bytes left"},
        {"file shorter than it claims", two, 100, 20, "CodeTree::ReadTable: the table ends after 1 of 2 leaves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClaimingFile file(c.bytes, c.claimed < 0 ? (int)c.bytes.size() : c.claimed,
                          c.delivered < 0 ? (c.claimed < 0 ? (int)c.bytes.size() : c.claimed) : c.delivered);
        CodeTree tree;
        // The tree is filled and built first, so the empty lists below show that a failed read
        // drops the old content as well as the partly read table.
        tree.AddFrequency(kC, 1);
        tree.Build();
        EXPECT_FALSE(tree.ReadTable(&file));
        EXPECT_EQ(tree.GetRoot(), nullptr);
        EXPECT_EQ(tree.GetLeaves().GetCount(), 0);
        EXPECT_EQ(tree.GetInnerNodes().GetCount(), 0);
        // Fatal on purpose: back() on an empty vector is undefined.
        ASSERT_FALSE(Lines().empty());
        EXPECT_EQ(Lines().back(), c.line);
    }
}
