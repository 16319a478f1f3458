// The tool-side octree compressor of position streams. Block: 256 boxes of six floats (min x,
// y, z, max x, y, z; unused boxes zero), then one word per vertex: the position's 24-bit code
// inside its box and the box number in bits 24-31.
#include <cstring>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/Octree.h"
#include "render/device/VertexCodings.h"

namespace {
constexpr int32_t kBoxes = 256;
constexpr int32_t kBoxBytes = 24;

// The positions (first three floats of each vertex); false when the buffer cannot give them.
bool ReadPoints(K5VertexBuffer* vb, std::vector<OctreePoint>* points)
{
    // Lock is tried last, so a refusal by the size tests leaves nothing to unlock.
    if (vb->mVertSize < 12 || vb->GetByteSize() <= 0 || !vb->Lock())
        return false;
    const uint8_t* data = static_cast<const uint8_t*>(vb->mpLockedData);
    points->resize((size_t)vb->mNumVerts);
    for (int32_t i = 0; i < vb->mNumVerts; ++i) {
        float v[3];
        // The vertex number travels with the position, because the tree groups points by leaf and
        // the block is written in vertex order.
        std::memcpy(v, data + (size_t)i * (size_t)vb->mVertSize, 12);
        (*points)[(size_t)i] = {Vector3(v[0], v[1], v[2]), i};
    }
    vb->Unlock();
    return true;
}

// Copied as bytes, so the address needs no float alignment.
void PutFloat(uint8_t* at, float value) { std::memcpy(at, &value, 4); }
float GetFloat(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, 4);
    return value;
}
} // namespace

// Tries the compression without changing any position: it builds the octree, reduces it to 256
// leaves and compares the displacement Reduce answers with the limit. Two limits skip the trial:
// -1 refuses and 0 accepts.
bool K5VertexBuffer::CanCompressPositions(int32_t maxErrorMm, const String& meshName)
{
    if (maxErrorMm == -1) {
        ConsoleOut(kConsoleLevelMessage) << "Can't compress vertex buffer for mesh:" << meshName
                                         << " forced as UNCOMPRESSED\n";
        return false;
    }
    // This comes before the vertex count tests, so a limit of 0 accepts even an empty buffer.
    if (maxErrorMm == 0)
        return true;
    if (mNumVerts <= 0)
        return false;
    std::vector<OctreePoint> points;
    if (mNumVerts < 2 || !ReadPoints(this, &points)) {
        ConsoleOut(kConsoleLevelMessage) << "Can't compress vertex buffer for mesh: " << meshName
                                         << ": fewer than two positions\n";
        return false;
    }
    Octree octree;
    octree.Build(points);
    const int32_t displacement = octree.Reduce(kBoxes);
    // The limit is inclusive: a displacement of 5 passes a limit of 5.
    if (maxErrorMm >= displacement)
        return true;
    ConsoleOut(kConsoleLevelMessage) << "Can't compress vertex buffer for mesh: " << meshName
                                     << ": maxmimum vertex displacement > than max error " << maxErrorMm << "mm\n";
    return false;
}

// Answers a block from EngineHeap that this class neither keeps nor frees, so it passes to the
// caller; null means too few vertices, unreadable positions or no memory. It also replaces the
// positions in this buffer with their decoded values.
void* K5VertexBuffer::CompressPositions(int64_t* outSize)
{
    // Cleared first, so each early return reports size 0.
    if (outSize)
        *outSize = 0;
    std::vector<OctreePoint> points;
    if (mNumVerts < 2 || !ReadPoints(this, &points))
        return nullptr;
    Octree octree;
    octree.Build(points);
    octree.Reduce(kBoxes);
    // The block always needs the boxes and a word per vertex, whatever the size rule answers.
    const int64_t size = CompressedPositionsSize(mNumVerts);
    auto* block = static_cast<uint8_t*>(EngineHeap::Alloc((size_t)size));
    if (!block)
        return nullptr;
    // Boxes past the last leaf are never written below, so their zeros come from here.
    std::memset(block, 0, (size_t)size);
    int32_t box = 0;
    for (const OctreeNode* leaf : octree.mLeaves) {
        // The box number has only 8 bits in a word; box 256 would also be written over the first
        // vertex words.
        if (box >= kBoxes)
            break;  // Reduce leaves at most 256
        uint8_t* b = block + (size_t)box * kBoxBytes;
        PutFloat(b, leaf->mMin.x);
        PutFloat(b + 4, leaf->mMin.y);
        PutFloat(b + 8, leaf->mMin.z);
        PutFloat(b + 12, leaf->mMax.x);
        PutFloat(b + 16, leaf->mMax.y);
        PutFloat(b + 20, leaf->mMax.z);
        for (const OctreePoint& p : leaf->mPoints) {
            // The code is relative to its leaf's bounds, so the word must carry that leaf's box
            // number: box 3 adds 0x03000000.
            const uint32_t code = Vector3::Compress24(p.mPosition, leaf->mMin, leaf->mMax) | ((uint32_t)box << 24);
            // Placed by the original vertex number, not by leaf order, so word i belongs to vertex
            // i.
            std::memcpy(block + kBoxes * kBoxBytes + (size_t)p.mIndex * 4, &code, 4);
        }
        ++box;
    }
    // Reads the new block back over this buffer, so that it holds the same rounded positions a
    // later reader of the block gets.
    DecompressOctreePositions(block, size);
    if (outSize)
        *outSize = size;
    return block;
}

bool K5VertexBuffer::DecompressOctreePositions(const void* block, int64_t size)
{
    // The size test covers the box table and one word per vertex, so the loop needs no checks of
    // its own. Lock is last again, so a refusal leaves the buffer unlocked.
    if (!block || mVertSize < 12 || mNumVerts <= 0 || size < CompressedPositionsSize(mNumVerts) || !Lock())
        return false;
    const uint8_t* b = static_cast<const uint8_t*>(block);
    uint8_t* data = static_cast<uint8_t*>(mpLockedData);
    for (int32_t i = 0; i < mNumVerts; ++i) {
        uint32_t code;
        std::memcpy(&code, b + kBoxes * kBoxBytes + (size_t)i * 4, 4);
        // The top byte is at most 255, so any word selects a box inside the table.
        const uint8_t* box = b + (size_t)(code >> 24) * kBoxBytes;
        const Vector3 lo(GetFloat(box), GetFloat(box + 4), GetFloat(box + 8));
        const Vector3 hi(GetFloat(box + 12), GetFloat(box + 16), GetFloat(box + 20));
        const Vector3 p = Vector3::Decompress24(code, lo, hi);
        const float v[3] = {p.x, p.y, p.z};
        // Only the first 12 bytes of a vertex are replaced; the rest of a wider vertex stays.
        std::memcpy(data + (size_t)i * (size_t)mVertSize, v, 12);
    }
    Unlock();
    return true;
}
