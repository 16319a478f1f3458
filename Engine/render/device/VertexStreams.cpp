// The readers of compressed vertex streams. A block is a header (range bits R, the widths of the
// per-run bit counts, the width of the run length, the range, the first vertex, the byte count
// B) and B bytes of runs, read least significant bit first. Each run: a bit Q and the range (an
// R-bit code when Q is 1, else 32 raw bits), the bit counts, the run length L, then L vertices
// of deltas from the previous vertex d(c, n) = -r + 2r * c / (2^n - 1).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/console/ConsoleBase.h"
#include "core/math/MathUtil.h"
#include "core/memory/ScratchPool.h"
#include "meta/stream/MetaStream.h"
#include "platform/d3d/D3DResources.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/VertexCodings.h"

namespace {

enum class StreamKind { Positions, Directions, TexCoords, Weights };

const char* ReaderName(StreamKind kind)
{
    switch (kind) {
    case StreamKind::Positions: return "K5VertexBuffer::SerializePositions";
    case StreamKind::Directions: return "K5VertexBuffer::SerializeDirections";
    case StreamKind::TexCoords: return "K5VertexBuffer::SerializeTexCoords";
    default: return "K5VertexBuffer::SerializeWeights";
    }
}

int Axes(StreamKind kind) { return kind == StreamKind::Positions ? 3 : 2; }
int32_t OutputBytes(StreamKind kind) { return kind == StreamKind::TexCoords ? 8 : 12; }

// Reads fields least significant bit first and refuses any that would reach past the block.
// Eight bytes are loaded at a time where the block has them, byte by byte at its end.
class FieldReader {
public:
    FieldReader(const void* data, uint32_t bytes)
        : mpData(static_cast<const uint8_t*>(data)), mBytes(bytes), mTotal((uint64_t)bytes * 8)
    {
    }
    bool Read(uint32_t count, uint32_t* value)
    {
        if (count > 32 || mPosition + count > mTotal)
            return false;
        if (count == 0) {
            *value = 0;
            return true;
        }
        const uint64_t byte = mPosition >> 3;
        uint64_t window = 0;
        if (byte + 8 <= mBytes) {
            std::memcpy(&window, mpData + byte, 8);
        } else {
            for (uint64_t i = 0; byte + i < mBytes; ++i)
                window |= (uint64_t)mpData[byte + i] << (8 * i);
        }
        // A field starts at most 7 bits into the window and is at most 32 bits long.
        window >>= (mPosition & 7);
        *value = (uint32_t)(window & ((1ull << count) - 1));
        mPosition += count;
        return true;
    }

    // True when `bits` more bits and a full 8-byte window past them lie inside the block, so a
    // run of that size can be read without a check per field.
    bool Holds(uint64_t bits) const { return mPosition + bits + 64 <= mTotal; }
    const uint8_t* Data() const { return mpData; }
    uint64_t Position() const { return mPosition; }
    void SetPosition(uint64_t position) { mPosition = position; }

private:
    const uint8_t* mpData;
    uint64_t mBytes;
    uint64_t mTotal;
    uint64_t mPosition = 0;
};

// Reads fields of a run whose whole size was checked up front (FieldReader::Holds).
struct UncheckedBits {
    const uint8_t* data;
    uint64_t position;
    uint32_t Take(uint32_t count)
    {
        uint64_t window;
        std::memcpy(&window, data + (position >> 3), 8);
        window >>= (position & 7);
        position += count;
        return (uint32_t)(window & ((1ull << count) - 1));
    }
};

// Four float lanes; each operation is the single-precision one of every lane, so a delta
// computed in a lane has the same bits as computed alone.
typedef float Lanes __attribute__((vector_size(16)));

// d(c, n) of every axis of a run: lanes without bits give 0 + 0 * 0 / 1 = 0, as a lone 0 would.
struct RunDeltas {
    Lanes negRange;
    Lanes twoRange;
    Lanes maxCode;
    Lanes operator()(const uint32_t* codes) const
    {
        const Lanes c = {(float)codes[0], (float)codes[1], (float)codes[2], 0.0f};
        return negRange + twoRange * c / maxCode;
    }
};

// d(c, n) for a run: 0 without bits, else -r + 2r * c / (2^n - 1) in single precision.
struct DeltaAxis {
    uint32_t bits = 0;
    float twoRange = 0.0f;
    float maxCode = 1.0f;
    float range = 0.0f;
    float operator()(uint32_t code) const { return bits == 0 ? 0.0f : -range + twoRange * (float)code / maxCode; }
};

// Turns (theta, phi) into the unit vector (cos theta sin phi, sin theta sin phi, cos phi), bit for
// bit what SphericalToNormal gives. The vertices of a flat face share their normal, so an angle
// often repeats from one vertex to the next: the sine and cosine of the last theta and of the last
// phi are kept and reused while the angle's bits stay the same. Bits, not values, are compared:
// -0 and +0 are equal values with sines of different sign.
class NormalWriter {
public:
    void Write(uint8_t* at, float theta, float phi)
    {
        mTheta.Of(theta);
        mPhi.Of(phi);
        const float x = mTheta.cosine * mPhi.sine, y = mTheta.sine * mPhi.sine, z = mPhi.cosine;
        std::memcpy(at, &x, 4);
        std::memcpy(at + 4, &y, 4);
        std::memcpy(at + 8, &z, 4);
    }

private:
    struct SineCosine {
        uint32_t bits = 0;
        bool known = false;
        float sine = 0.0f;
        float cosine = 0.0f;
        void Of(float angle)
        {
            uint32_t angleBits;
            std::memcpy(&angleBits, &angle, 4);
            if (known && angleBits == bits)
                return;
            known = true;
            bits = angleBits;
            sine = std::sin(angle);
            cosine = std::cos(angle);
        }
    };
    SineCosine mTheta;
    SineCosine mPhi;
};

struct Decoder {
    K5VertexBuffer* vb;
    const Vector2* angles;
    uint8_t* out;
    float prev[3];
    NormalWriter normals;
};

// Each float is stored on its own: a 12-byte copy of values just written would make the
// processor wait for them to reach memory. Directions go through the block's NormalWriter.
template <StreamKind K>
void WriteVertex(uint8_t* at, const float* prev, NormalWriter* normals)
{
    if constexpr (K == StreamKind::Directions) {
        normals->Write(at, prev[0], prev[1]);
        return;
    }
    float x = prev[0], y = prev[1], z = prev[2];
    if constexpr (K == StreamKind::Weights)
        z = 1.0f - prev[0] - prev[1];
    std::memcpy(at, &x, 4);
    std::memcpy(at + 4, &y, 4);
    if constexpr (K != StreamKind::TexCoords)
        std::memcpy(at + 8, &z, 4);
}

void WriteFirst(StreamKind kind, Decoder& d)
{
    switch (kind) {
    case StreamKind::Positions: WriteVertex<StreamKind::Positions>(d.out, d.prev, nullptr); break;
    case StreamKind::Directions: WriteVertex<StreamKind::Directions>(d.out, d.prev, &d.normals); break;
    case StreamKind::TexCoords: WriteVertex<StreamKind::TexCoords>(d.out, d.prev, nullptr); break;
    default: WriteVertex<StreamKind::Weights>(d.out, d.prev, nullptr); break;
    }
}

// Writes the unit vectors of `count` (theta, phi) pairs, one vertex a stride.
void WriteNormals(NormalWriter& normals, const float (*angles)[2], uint32_t count, uint8_t* at, size_t stride)
{
    for (uint32_t i = 0; i < count; ++i, at += stride)
        normals.Write(at, angles[i][0], angles[i][1]);
}

// Decodes a direction run the block was checked to hold in full, the same values as the checked
// loop in DecodeRuns. A vertex's S bit and two codes are taken from one 64-bit load when they fit
// in 57 bits. The angles are gathered in batches and then turned into vectors, so the sine and
// cosine calls run back to back and overlap instead of waiting on the bit reads between.
void DecodeHeldDirections(FieldReader& reader, const DeltaAxis* delta, uint32_t length, int32_t counter,
                          float* prev, uint8_t* out, size_t stride, const Vector2* angles, NormalWriter& normals)
{
    // An axis without bits adds 0 + 0 * 0 / 1 = +0, as a lone 0 would.
    float negRange[2], twoRange[2], maxCode[2];
    for (int a = 0; a < 2; ++a) {
        const bool coded = delta[a].bits != 0;
        negRange[a] = coded ? -delta[a].range : 0.0f;
        twoRange[a] = coded ? delta[a].twoRange : 0.0f;
        maxCode[a] = coded ? delta[a].maxCode : 1.0f;
    }
    const uint32_t width0 = delta[0].bits, width1 = delta[1].bits;
    const uint64_t vertexBits = 1 + (uint64_t)width0 + width1;
    const uint64_t mask0 = (1ull << width0) - 1, mask1 = (1ull << width1) - 1;
    UncheckedBits bits{reader.Data(), reader.Position()};
    float theta = prev[0], phi = prev[1];
    constexpr uint32_t kBatch = 64;
    float batch[kBatch][2];
    uint8_t* at = out + (size_t)counter * stride;
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = length - done < kBatch ? length - done : kBatch;
        for (uint32_t j = 0; j < n; ++j, ++counter) {
            uint32_t repeat, codeA, codeB;
            if (vertexBits <= 57) {
                uint64_t window;
                std::memcpy(&window, bits.data + (bits.position >> 3), 8);
                window >>= (bits.position & 7);
                bits.position += vertexBits;
                repeat = (uint32_t)(window & 1);
                codeA = (uint32_t)((window >> 1) & mask0);
                codeB = (uint32_t)((window >> (1 + width0)) & mask1);
            } else {
                repeat = bits.Take(1);
                codeA = bits.Take(width0);
                codeB = bits.Take(width1);
            }
            const float dA = negRange[0] + twoRange[0] * (float)codeA / maxCode[0];
            const float dB = negRange[1] + twoRange[1] * (float)codeB / maxCode[1];
            theta = (repeat ? theta : angles[counter].x) + dA;
            phi = (repeat ? phi : angles[counter].y) + dB;
            batch[j][0] = theta;
            batch[j][1] = phi;
        }
        WriteNormals(normals, batch, n, at, stride);
        at += (size_t)n * stride;
        done += n;
    }
    prev[0] = theta;
    prev[1] = phi;
    reader.SetPosition(bits.position);
}

// The held run of a two-axis kind (texture coordinates, weights) in plain floats: the same
// operations as two lanes, without gathering the codes into a vector and taking each vertex back
// out of it. Kept out of line so that x and y stay in registers from vertex to vertex; they are
// stored straight from there (weights add w2 = 1 - w0 - w1, as WriteVertex writes it).
template <StreamKind K>
__attribute__((noinline)) void DecodeHeldPair(UncheckedBits& bits, const RunDeltas& deltas, uint32_t width0,
                                              uint32_t width1, uint32_t length, uint8_t* at, size_t stride,
                                              float* prev)
{
    constexpr bool repeatBit = K != StreamKind::TexCoords;
    const float negRange0 = deltas.negRange[0], twoRange0 = deltas.twoRange[0], maxCode0 = deltas.maxCode[0];
    const float negRange1 = deltas.negRange[1], twoRange1 = deltas.twoRange[1], maxCode1 = deltas.maxCode[1];
    UncheckedBits local = bits;
    float x = prev[0], y = prev[1];
    for (uint32_t j = 0; j < length; ++j, at += stride) {
        const uint32_t repeat = repeatBit ? local.Take(1) : 0;
        if (!repeat) {
            const uint32_t code0 = local.Take(width0);
            const uint32_t code1 = local.Take(width1);
            x = x + (negRange0 + twoRange0 * (float)code0 / maxCode0);
            y = y + (negRange1 + twoRange1 * (float)code1 / maxCode1);
        }
        std::memcpy(at, &x, 4);
        std::memcpy(at + 4, &y, 4);
        if constexpr (K == StreamKind::Weights) {
            const float z = 1.0f - x - y;
            std::memcpy(at + 8, &z, 4);
        }
    }
    prev[0] = x;
    prev[1] = y;
    bits = local;
}

// Decodes a position, texture-coordinate or weight run the block was checked to hold in full, the
// same values as the checked loop in DecodeRuns: the deltas of a vertex in one set of lanes, the
// fields with no check of their own.
template <StreamKind K>
void DecodeHeldRun(FieldReader& reader, const DeltaAxis* delta, uint32_t length, int32_t counter, float* prev,
                   uint8_t* out, size_t stride)
{
    static_assert(K != StreamKind::Directions, "directions have DecodeHeldDirections");
    constexpr int axes = K == StreamKind::Positions ? 3 : 2;
    constexpr bool repeatBit = K != StreamKind::TexCoords;
    RunDeltas deltas;
    for (int a = 0; a < 4; ++a) {
        const bool coded = a < axes && delta[a].bits != 0;
        deltas.negRange[a] = coded ? -delta[a].range : 0.0f;
        deltas.twoRange[a] = coded ? delta[a].twoRange : 0.0f;
        deltas.maxCode[a] = coded ? delta[a].maxCode : 1.0f;
    }
    const uint32_t width0 = delta[0].bits, width1 = delta[1].bits, width2 = axes > 2 ? delta[2].bits : 0;
    UncheckedBits bits{reader.Data(), reader.Position()};
    if constexpr (axes == 2) {
        DecodeHeldPair<K>(bits, deltas, width0, width1, length, out + (size_t)counter * stride, stride, prev);
        reader.SetPosition(bits.position);
        return;
    }
    Lanes last = {prev[0], prev[1], prev[2], 0.0f};
    uint8_t* at = out + (size_t)counter * stride;
    for (uint32_t j = 0; j < length; ++j, at += stride) {
        const uint32_t repeat = repeatBit ? bits.Take(1) : 0;
        if (!repeat) {
            uint32_t codes[3];
            codes[0] = bits.Take(width0);
            codes[1] = bits.Take(width1);
            codes[2] = axes > 2 ? bits.Take(width2) : 0;
            last = last + deltas(codes);
        }
        const float written[3] = {last[0], last[1], last[2]};
        WriteVertex<K>(at, written, nullptr);
    }
    prev[0] = last[0];
    prev[1] = last[1];
    prev[2] = last[2];
    reader.SetPosition(bits.position);
}

// Decodes the runs after the first vertex; answers null or the reason of a refusal.
template <StreamKind K>
const char* DecodeRuns(Decoder& d, FieldReader& bits, uint32_t rangeBits, const uint8_t* widthBits, uint32_t runBits,
                       float rangeMin, float rangeMax)
{
    constexpr int axes = K == StreamKind::Positions ? 3 : 2;
    constexpr bool repeatBit = K != StreamKind::TexCoords;
    const int32_t count = d.vb->mNumVerts;
    const size_t stride = (size_t)d.vb->mVertSize;
    uint8_t* const out = d.out;
    const Vector2* const angles = d.angles;
    float prev[3] = {d.prev[0], d.prev[1], d.prev[2]};
    int32_t counter = 1;
    const char* const cutShort = "the block ends before every vertex";
    // The range of the last quantised code: runs mostly share one, and the same code always
    // gives the same range.
    uint32_t lastRangeCode = 0;
    float lastRange = 0.0f;
    bool rangeKnown = false;
    // A run's header takes at most 1 + 32 + axes * 32 + 32 bits; where the block holds that
    // many, the header is read without a check per field.
    const uint64_t headerBits = 1 + 32 + (uint64_t)axes * 32 + 32;
    while (counter < count) {
        const bool heldHeader = bits.Holds(headerBits);
        UncheckedBits header{bits.Data(), bits.Position()};
        uint32_t q, word;
        if (heldHeader)
            q = header.Take(1);
        else if (!bits.Read(1, &q))
            return cutShort;
        float range;
        if (q) {
            if (heldHeader)
                word = header.Take(rangeBits);
            else if (!bits.Read(rangeBits, &word))
                return cutShort;
            if (!rangeKnown || word != lastRangeCode) {
                lastRange = DequantizeExact(word, rangeBits, rangeMin, rangeMax);
                lastRangeCode = word;
                rangeKnown = true;
            }
            range = lastRange;
        } else {
            if (heldHeader)
                word = header.Take(32);
            else if (!bits.Read(32, &word))
                return cutShort;
            std::memcpy(&range, &word, 4);
        }
        DeltaAxis delta[3];
        for (int a = 0; a < axes; ++a) {
            uint32_t width;
            if (heldHeader)
                width = header.Take(widthBits[a]);
            else if (!bits.Read(widthBits[a], &width))
                return cutShort;
            if (width > 32)
                return "a bit count above 32";
            delta[a].bits = width;
            delta[a].range = range;
            delta[a].twoRange = 2.0f * range;
            delta[a].maxCode = (float)(width >= 32 ? 0xFFFFFFFFull : (1ull << width) - 1);
        }
        uint32_t length;
        if (heldHeader) {
            length = header.Take(runBits);
            bits.SetPosition(header.position);
        } else if (!bits.Read(runBits, &length)) {
            return cutShort;
        }
        if (length > (uint32_t)(count - counter))
            return "a run longer than the vertices left";
        uint64_t vertexBits = repeatBit ? 1 : 0;
        for (int a = 0; a < axes; ++a)
            vertexBits += delta[a].bits;
        if (bits.Holds(vertexBits * length)) {
            if constexpr (K == StreamKind::Directions)
                DecodeHeldDirections(bits, delta, length, counter, prev, out, stride, angles, d.normals);
            else
                DecodeHeldRun<K>(bits, delta, length, counter, prev, out, stride);
            counter += (int32_t)length;
            continue;
        }
        for (uint32_t j = 0; j < length; ++j, ++counter) {
            uint32_t repeat = 0;
            if (repeatBit && !bits.Read(1, &repeat))
                return cutShort;
            if (K == StreamKind::Directions || !repeat) {
                float deltas[3] = {0.0f, 0.0f, 0.0f};
                for (int a = 0; a < axes; ++a) {
                    uint32_t code;
                    if (!bits.Read(delta[a].bits, &code))
                        return cutShort;
                    deltas[a] = delta[a](code);
                }
                if constexpr (K == StreamKind::Directions) {
                    const float baseTheta = repeat ? prev[0] : angles[counter].x;
                    const float basePhi = repeat ? prev[1] : angles[counter].y;
                    prev[0] = baseTheta + deltas[0];
                    prev[1] = basePhi + deltas[1];
                } else {
                    for (int a = 0; a < axes; ++a)
                        prev[a] = prev[a] + deltas[a];
                }
            }
            WriteVertex<K>(out + (size_t)counter * stride, prev, &d.normals);
        }
    }
    return nullptr;
}

const char* Decode(StreamKind kind, Decoder& d, FieldReader& bits, uint32_t rangeBits, const uint8_t* widthBits,
                   uint32_t runBits, float rangeMin, float rangeMax)
{
    switch (kind) {
    case StreamKind::Positions:
        return DecodeRuns<StreamKind::Positions>(d, bits, rangeBits, widthBits, runBits, rangeMin, rangeMax);
    case StreamKind::Directions:
        return DecodeRuns<StreamKind::Directions>(d, bits, rangeBits, widthBits, runBits, rangeMin, rangeMax);
    case StreamKind::TexCoords:
        return DecodeRuns<StreamKind::TexCoords>(d, bits, rangeBits, widthBits, runBits, rangeMin, rangeMax);
    default:
        return DecodeRuns<StreamKind::Weights>(d, bits, rangeBits, widthBits, runBits, rangeMin, rangeMax);
    }
}

template <class T>
bool ReadValue(MetaStream* stream, T* value)
{
    return stream->ReadData(value, sizeof(T)) == sizeof(T);
}

constexpr uint32_t kPageBytes = 4096;

// A place for the bit stream inside `room` (kPageBytes more than the stream) whose offset within
// a page is half a page from the output's. A load whose address agrees with a recent store's in
// its low 12 bits is held back by the processor as if it read that store; the stream is read a
// few bytes a vertex while the vertices are stored, and with both at the same page offset the
// decoding ran at half its speed.
uint8_t* HalfAPageAway(uint8_t* room, const uint8_t* out)
{
    const uintptr_t want = ((uintptr_t)out + kPageBytes / 2) & (kPageBytes - 1);
    return room + ((want - ((uintptr_t)room & (kPageBytes - 1))) & (kPageBytes - 1));
}

// The most vertices a block of `bytes` bytes can give, the first (stored in the header)
// included. Each run takes at least the bits of its header read with the shortest range (the Q
// bit, the R-bit range code, the width fields, the length field) and gives at most
// 2^runBits - 1 vertices; each vertex takes at least its S bit, except texture coordinates,
// which have none (a run of zero widths takes no bits a vertex there).
int64_t MostVertices(StreamKind kind, uint32_t rangeBits, const uint8_t* widthBits, uint32_t runBits, uint32_t bytes)
{
    const uint64_t bits = (uint64_t)bytes * 8;
    uint64_t runHeader = 1 + (uint64_t)rangeBits + runBits;
    for (int a = 0; a < Axes(kind); ++a)
        runHeader += widthBits[a];
    if (runBits == 0 || bits < runHeader)
        return 1;
    const uint64_t runs = bits / runHeader, perRun = (1ull << runBits) - 1;
    uint64_t most = runs > (uint64_t)INT32_MAX / perRun ? (uint64_t)INT32_MAX : runs * perRun;
    if (kind != StreamKind::TexCoords)
        most = std::min<uint64_t>(most, bits - runHeader);
    return (int64_t)most + 1;
}

// Reads one block into the locked buffer; answers null or the reason of a refusal. A buffer
// without a device buffer gets one here, once the header shows that the block can hold its
// vertices: a count or a vertex size the block cannot fill makes nothing.
const char* ReadBlock(StreamKind kind, MetaStream* stream, K5VertexBuffer* vb, const Vector2* angles,
                      int32_t angleCount)
{
    if (vb->mVertSize < OutputBytes(kind))
        return "the vertex size is too small for the stream";
    if (vb->mVertSize > K5VertexBuffer::kMostCompressedVertexSize)
        return "the vertex size is above 256 bytes, more than a compressed stream fills";
    if (vb->mNumVerts <= 0 || vb->GetByteSize() < 0)
        return "the buffer holds no vertices";
    if (kind == StreamKind::Directions && (!angles || angleCount < vb->mNumVerts))
        return "fewer reference angles than vertices";
    const int axes = Axes(kind);
    uint8_t rangeBits = 0, widthBits[3] = {0, 0, 0}, runBits = 0;
    float rangeMin = 0.0f, rangeMax = 0.0f, first[3] = {0.0f, 0.0f, 0.0f};
    uint32_t blockBytes = 0;
    bool ok = ReadValue(stream, &rangeBits);
    for (int a = 0; a < axes; ++a)
        ok = ok && ReadValue(stream, &widthBits[a]);
    ok = ok && ReadValue(stream, &runBits) && ReadValue(stream, &rangeMin) && ReadValue(stream, &rangeMax);
    for (int a = 0; a < axes; ++a)
        ok = ok && ReadValue(stream, &first[a]);
    ok = ok && ReadValue(stream, &blockBytes);
    if (!ok)
        return "the header is cut short";
    if (rangeBits > 32 || runBits > 32 || widthBits[0] > 32 || widthBits[1] > 32 || widthBits[2] > 32)
        return "a width above 32";
    if (blockBytes > stream->GetRemainingBytes())
        return "the byte count runs past the stream";
    if (vb->mNumVerts > MostVertices(kind, rangeBits, widthBits, runBits, blockBytes))
        return "more vertices than the block's bits can hold";
    if (!vb->mpD3DBuffer) {
        vb->Create(vb->mNumVerts, vb->mVertSize, vb->mType);
        if (!vb->mpD3DBuffer)
            return "the device vertex buffer was not created";
    }
    if (blockBytes > UINT32_MAX - kPageBytes)
        return "the block cannot be read";
    ScratchBuffer block(blockBytes > 0 ? blockBytes + kPageBytes : 0);
    if (blockBytes > 0 && !block.GetData())
        return "the block cannot be read";
    if (!vb->Lock())
        return "the buffer cannot be locked";
    auto* out = static_cast<uint8_t*>(vb->mpLockedData);
    uint8_t* bytes = blockBytes > 0 ? HalfAPageAway(static_cast<uint8_t*>(block.GetData()), out) : nullptr;
    if (blockBytes > 0 && stream->ReadData(bytes, blockBytes) != blockBytes) {
        vb->Unlock();
        return "the block cannot be read";
    }
    Decoder d{vb, angles, out, {first[0], first[1], first[2]}, {}};
    WriteFirst(kind, d);
    FieldReader bits(bytes, blockBytes);
    const char* refused = Decode(kind, d, bits, rangeBits, widthBits, runBits, rangeMin, rangeMax);
    vb->Unlock();
    return refused;
}

bool Refuse(StreamKind kind, const String& meshName, const char* reason)
{
    ConsoleOut(kConsoleLevelNotice, "Render") << ReaderName(kind) << ": mesh " << meshName << ": " << reason
                                              << ", stream not read\n";
    return false;
}

// Appends the first floats of each vertex to the array (writing uncompressed streams).
template <class V>
void AppendFirstFloats(K5VertexBuffer* vb, DCArray<V>* out)
{
    if (!out || vb->mVertSize < (int32_t)sizeof(V) || vb->GetByteSize() <= 0 || !vb->Lock())
        return;
    const uint8_t* data = static_cast<const uint8_t*>(vb->mpLockedData);
    for (int32_t i = 0; i < vb->mNumVerts; ++i) {
        V value;
        std::memcpy(&value, data + (size_t)i * (size_t)vb->mVertSize, sizeof(V));
        out->Add(value);
    }
    vb->Unlock();
}

template <class V>
bool SerializeStream(StreamKind kind, K5VertexBuffer* vb, MetaStream* stream, const String& meshName,
                     const Vector2* angles, int32_t angleCount, DCArray<V>* out)
{
    if (!stream)
        return false;
    if (!vb->IsCompressed()) {
        if (stream->IsWriting())
            AppendFirstFloats(vb, out);
        return vb->SerializeData(stream);
    }
    if (stream->IsWriting())
        return false;
    const char* refused = ReadBlock(kind, stream, vb, angles, angleCount);
    return refused ? Refuse(kind, meshName, refused) : true;
}

} // namespace

bool K5VertexBuffer::SerializePositions(MetaStream* stream, const String& meshName, DCArray<Vector3>* positionsOut)
{
    return SerializeStream(StreamKind::Positions, this, stream, meshName, nullptr, 0, positionsOut);
}

bool K5VertexBuffer::SerializeDirections(MetaStream* stream, const String& meshName, const Vector2* referenceAngles,
                                         int32_t referenceCount, DCArray<Vector3>* vectorsOut)
{
    return SerializeStream(StreamKind::Directions, this, stream, meshName, referenceAngles, referenceCount,
                           vectorsOut);
}

bool K5VertexBuffer::SerializeTexCoords(MetaStream* stream, const String& meshName, int32_t,
                                        DCArray<Vector2>* texCoordsOut)
{
    return SerializeStream(StreamKind::TexCoords, this, stream, meshName, nullptr, 0, texCoordsOut);
}

bool K5VertexBuffer::SerializeWeights(MetaStream* stream, const String& meshName)
{
    return SerializeStream<Vector3>(StreamKind::Weights, this, stream, meshName, nullptr, 0, nullptr);
}

void K5VertexBuffer::SetCompressed(bool on)
{
    if (mNumVerts == 0)
        return;
    if (on)
        mFlags.mFlags |= kFlagCompressed;
    else
        mFlags.mFlags &= ~kFlagCompressed;
}

int64_t K5VertexBuffer::GetDataSize() const
{
    const int64_t n = mNumVerts;
    const int64_t plain = n * (int64_t)mVertSize;
    if (!IsCompressed())
        return plain;
    switch (mType) {
    case 1: {
        const int64_t octree = CompressedPositionsSize(n);
        return octree < plain ? octree : plain;
    }
    case 2: case 4: return 2 * n;
    case 3: return 4 * n;
    default: return plain;
    }
}
