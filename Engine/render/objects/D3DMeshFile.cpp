// The stored form of a mesh, both ways. Reading checks everything before it allocates or decodes:
// counts and sizes against the bytes left (a compressed block's count against its bits) and a
// 256 MiB cap, strides, every vertex slot against the positions' count, every index against the
// vertex count, every drawing set's index range, strips, vertex range and palette, and the device
// buffers. An inconsistent file fails whole with
// one "Render" line and leaves no buffer behind. Writing stores every buffer raw: the engine has
// no compressor, so a buffer read from a compressed block is written with its bit cleared.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hwy/highway.h"

#include "core/console/ConsoleBase.h"
#include "core/math/MathUtil.h"
#include "meta/MetaClassDescription.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderSettings.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5PixelShader.h"
#include "render/objects/D3DMesh.h"
#include "resources/cache/ObjCacheMgr.h"

namespace {

// Every completed read takes the next id, so render objects prepare again after a reload.
uint32_t sNextRenderMeshId = 0;

constexpr uint32_t kCompressedBit = 1;
constexpr uint32_t kWeightsBit = 1u << D3DMesh::kSlotBlendWeights;

// The vertex slots in stored order; 11 and 3 only with their flag members.
constexpr int kStoredVertexSlots[] = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 3};

// The smallest stride a slot's data fits in.
int32_t MinimumStride(int slot)
{
    switch (slot) {
    case D3DMesh::kSlotBlendIndices:
    case D3DMesh::kSlotVertexAlpha: return 4;
    case D3DMesh::kSlotTexCoords0:
    case D3DMesh::kSlotTexCoords1:
    case D3DMesh::kSlotTexCoords2:
    case D3DMesh::kSlotTexCoords3: return 8;
    default: return 12;
    }
}

// Whether a slot's compressed bit selects a decoder (bone indices, alpha and smoothed normals are
// always raw).
bool HasDecoder(int slot)
{
    return slot != D3DMesh::kSlotBlendIndices && slot != D3DMesh::kSlotVertexAlpha &&
           slot != D3DMesh::kSlotSmoothNormals;
}

// Bytes of a compressed block's header up to and including its byte count.
uint32_t CompressedHeaderBytes(int slot) { return slot == D3DMesh::kSlotPositions ? 5 + 20 + 4 : 4 + 16 + 4; }

// Float by float: a 12-byte copy through memory makes the loads of its components wait for the
// stores (they are not forwarded), which took most of the time of the predictions.
float ReadFloat(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

Vector3 ReadVector3(const uint8_t* base, int32_t stride, int32_t i)
{
    const uint8_t* at = base + (size_t)i * (size_t)stride;
    return Vector3(ReadFloat(at), ReadFloat(at + 4), ReadFloat(at + 8));
}

Vector2 ReadVector2(const uint8_t* base, int32_t stride, int32_t i)
{
    const uint8_t* at = base + (size_t)i * (size_t)stride;
    return Vector2(ReadFloat(at), ReadFloat(at + 4));
}

// The largest of the locked buffer's indices of one size, in one pass the compiler vectorises:
// kept in the indices' own width (eight 16-bit lanes a vector), in 32 running maxima so that each
// vector's maximum waits only on its own last one.
template <class Index>
uint32_t LargestIndex(const uint8_t* data, int32_t count)
{
    constexpr int kLanes = 32;
    Index lanes[kLanes] = {};
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (int k = 0; k < kLanes; ++k) {
            Index value;
            std::memcpy(&value, data + (size_t)(i + k) * sizeof(Index), sizeof(Index));
            lanes[k] = std::max<Index>(lanes[k], value);
        }
    }
    Index largest = 0;
    for (int k = 0; k < kLanes; ++k)
        largest = std::max<Index>(largest, lanes[k]);
    for (; i < count; ++i) {
        Index value;
        std::memcpy(&value, data + (size_t)i * sizeof(Index), sizeof(Index));
        largest = std::max<Index>(largest, value);
    }
    return largest;
}

// The position of the locked buffer's first index that is not below the limit, or -1.
int64_t FirstIndexNotBelow(const K5IndexBuffer& ib, uint32_t limit)
{
    const auto* data = static_cast<const uint8_t*>(ib.mpData);
    if (data && (ib.mIndexSize == 2 || ib.mIndexSize == 4)) {
        const uint32_t largest = ib.mIndexSize == 2 ? LargestIndex<uint16_t>(data, ib.mNumIndicies)
                                                    : LargestIndex<uint32_t>(data, ib.mNumIndicies);
        if (largest < limit)
            return -1;
    }
    for (int32_t i = 0; i < ib.mNumIndicies; ++i)
        if (ib.GetIndex(i) >= limit)
            return i;
    return -1;
}

// Normalised unless shorter than 1e-20.
Vector3 NormalisedOrSame(const Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Dividing by 1 keeps v exactly: no branch to mispredict on the degenerate triangles.
    return v / (length < 1e-20f ? 1.0f : length);
}

// Index number `at` of an index block of Index-sized entries.
template <class Index>
int32_t ReadIndex(const uint8_t* data, int64_t at)
{
    Index value;
    std::memcpy(&value, data + (size_t)at * sizeof(Index), sizeof(Index));
    return (int32_t)value;
}

// Calls fn(i0, i1, i2) for every triangle of every set's list (indices already checked).
template <class Index, class Fn>
void ForEachTriangleOfSize(const D3DMesh& mesh, const uint8_t* data, int32_t count, Fn& fn)
{
    auto index = [data](int64_t at) { return ReadIndex<Index>(data, at); };
    for (const D3DMesh::TriangleSet& set : mesh.mTriangleSets) {
        const int64_t end = set.EndIndex();
        if (set.mStartIndex < 0 || end > count)
            continue;
        for (int64_t at = set.mStartIndex; at < end; at += 3)
            fn(index(at), index(at + 1), index(at + 2));
    }
}

template <class Fn>
void ForEachTriangle(const D3DMesh& mesh, Fn fn)
{
    K5IndexBuffer* ib = mesh.mpIndexBuffer;
    if (!ib || !ib->Lock())
        return;
    const auto* data = static_cast<const uint8_t*>(ib->mpData);
    // The checked lists lie inside the buffer: its indices are read in place.
    if (data && ib->mIndexSize == 2) {
        ForEachTriangleOfSize<uint16_t>(mesh, data, ib->mNumIndicies, fn);
    } else if (data && ib->mIndexSize == 4) {
        ForEachTriangleOfSize<uint32_t>(mesh, data, ib->mNumIndicies, fn);
    } else {
        for (const D3DMesh::TriangleSet& set : mesh.mTriangleSets) {
            for (int32_t k = 0; k < set.mNumPrimitives; ++k) {
                const int32_t at = set.mStartIndex + 3 * k;
                fn((int32_t)ib->GetIndex(at), (int32_t)ib->GetIndex(at + 1), (int32_t)ib->GetIndex(at + 2));
            }
        }
    }
    ib->Unlock();
}

} // namespace

namespace {

// The plain form of the normal predictions, one triangle and one vertex at a time: for index
// buffers read through the getter and for meshes with 2^24 triangles or more (whose face counts a
// float lane would no longer hold exactly).
std::vector<Vector2> PredictNormalAnglesPlain(const D3DMesh& mesh)
{
    const int32_t count = mesh.GetVertexCount();
    std::vector<Vector3> sums((size_t)count);
    std::vector<int32_t> faces((size_t)count, 0);
    K5VertexBuffer* positions = mesh.mpPositions;
    if (count > 0 && positions && positions->Lock()) {
        const auto* p = static_cast<const uint8_t*>(positions->mpLockedData);
        const int32_t stride = positions->mVertSize;
        ForEachTriangle(mesh, [&](int32_t i0, int32_t i1, int32_t i2) {
            const Vector3 p0 = ReadVector3(p, stride, i0), p1 = ReadVector3(p, stride, i1),
                          p2 = ReadVector3(p, stride, i2);
            const Vector3 n = NormalisedOrSame(Cross(p0 - p1, p0 - p2));
            for (int32_t i : {i0, i1, i2}) {
                sums[(size_t)i] = sums[(size_t)i] + n;
                ++faces[(size_t)i];
            }
        });
        positions->Unlock();
    }
    std::vector<Vector2> angles((size_t)count);
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 n = faces[(size_t)i] > 0 ? NormalisedOrSame(sums[(size_t)i] / (float)faces[(size_t)i]) : Vector3();
        angles[(size_t)i] = NormalToSpherical(n);
    }
    return angles;
}

// Four float lanes; every operation is the single-precision one of each lane, so a value computed
// in a lane has the bits the plain code computes alone.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t IntLanes __attribute__((vector_size(16)));

// Whether the face counts of every vertex fit a float lane exactly.
constexpr int64_t kMostLaneTriangles = (int64_t)1 << 24;

// Lane-wise NormalisedOrSame of (x, y, z). When every lane is shorter than 1e-20 the division by 1
// changes nothing and is left out (degenerate triangles and vertices without a normal).
// (Compiled for the static vector target, whose operations it inlines.)
HWY_ATTR inline void NormaliseLanes(Lanes& x, Lanes& y, Lanes& z)
{
    const Lanes squares = x * x + y * y + z * z;
    // The vector square root (correctly rounded on every target, so the same bits).
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::FixedTag<float, 4> d;
    Lanes length;
    hn::StoreU(hn::Sqrt(hn::LoadU(d, reinterpret_cast<const float*>(&squares))), d, reinterpret_cast<float*>(&length));
    const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f}, tiny = {1e-20f, 1e-20f, 1e-20f, 1e-20f};
    const IntLanes small = length < tiny;
    if (small[0] & small[1] & small[2] & small[3])
        return;
    const Lanes divisor = small ? one : length;
    x = x / divisor;
    y = y / divisor;
    z = z / divisor;
}

// A position as lanes x, y, z, 0, read float by float.
inline Lanes LoadPosition(const uint8_t* p, size_t stride, int32_t i)
{
    const uint8_t* at = p + (size_t)i * stride;
    return Lanes{ReadFloat(at), ReadFloat(at + 4), ReadFloat(at + 8), 0.0f};
}

// The same lanes x, y, z from one 16-byte read (lane 3 holds the next bytes, which no result
// uses): only for a vertex whose 16 bytes lie inside the buffer.
inline Lanes LoadPositionWide(const uint8_t* p, size_t stride, int32_t i)
{
    Lanes value;
    std::memcpy(&value, p + (size_t)i * stride, 16);
    return value;
}

// The lanes 0-2 of four vectors as three vectors of one component each.
inline void Transpose(const Lanes* v, Lanes& x, Lanes& y, Lanes& z)
{
    const Lanes lo01 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const Lanes lo23 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const Lanes hi01 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const Lanes hi23 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    x = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
    y = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
    z = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
}

// The face normals of four triangles (12 vertex numbers) made at once (the square roots and
// divisions are most of the work), then added to their vertices one triangle after another, each
// with 1 in the face count (lane 3).
// wide: the number of vertices from the first whose 16 bytes can be read at once.
inline void AddFourFaces(const int32_t* v, const uint8_t* p, size_t stride, int32_t wide, Lanes* sums)
{
    // The edges of each triangle, then by component: lanes are built in registers (narrow stores
    // read back as a vector would wait for memory).
    Lanes a[4], b[4];
    int32_t most = v[0];
    for (int k = 1; k < 12; ++k)
        most = std::max(most, v[k]);
    if (most < wide) {
        for (int t = 0; t < 4; ++t) {
            const Lanes p0 = LoadPositionWide(p, stride, v[3 * t]);
            a[t] = p0 - LoadPositionWide(p, stride, v[3 * t + 1]);
            b[t] = p0 - LoadPositionWide(p, stride, v[3 * t + 2]);
        }
    } else {
        for (int t = 0; t < 4; ++t) {
            const Lanes p0 = LoadPosition(p, stride, v[3 * t]);
            a[t] = p0 - LoadPosition(p, stride, v[3 * t + 1]);
            b[t] = p0 - LoadPosition(p, stride, v[3 * t + 2]);
        }
    }
    Lanes ax, ay, az, bx, by, bz;
    Transpose(a, ax, ay, az);
    Transpose(b, bx, by, bz);
    Lanes nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    NormaliseLanes(nx, ny, nz);
    // Back to one vector a triangle: x, y, z and the face's 1.
    const Lanes ones = {1.0f, 1.0f, 1.0f, 1.0f};
    const Lanes xy01 = __builtin_shufflevector(nx, ny, 0, 4, 1, 5), xy23 = __builtin_shufflevector(nx, ny, 2, 6, 3, 7);
    const Lanes z101 = __builtin_shufflevector(nz, ones, 0, 4, 1, 5), z123 = __builtin_shufflevector(nz, ones, 2, 6, 3, 7);
    const Lanes n[4] = {__builtin_shufflevector(xy01, z101, 0, 1, 4, 5), __builtin_shufflevector(xy01, z101, 2, 3, 6, 7),
                        __builtin_shufflevector(xy23, z123, 0, 1, 4, 5), __builtin_shufflevector(xy23, z123, 2, 3, 6, 7)};
    for (int t = 0; t < 4; ++t) {
        sums[v[3 * t]] += n[t];
        sums[v[3 * t + 1]] += n[t];
        sums[v[3 * t + 2]] += n[t];
    }
}

// One triangle, as the plain code computes its normal.
inline void AddFace(int32_t i0, int32_t i1, int32_t i2, const uint8_t* p, size_t stride, Lanes* sums)
{
    const Vector3 p0 = ReadVector3(p, (int32_t)stride, i0), p1 = ReadVector3(p, (int32_t)stride, i1),
                  p2 = ReadVector3(p, (int32_t)stride, i2);
    const Vector3 c = NormalisedOrSame(Cross(p0 - p1, p0 - p2));
    const Lanes n = {c.x, c.y, c.z, 1.0f};
    sums[i0] += n;
    sums[i1] += n;
    sums[i2] += n;
}

// Adds each triangle's face normal to its three vertices, and 1 to their face counts, in the
// order of the sets and their triangles (the order each vertex receives its faces in fixes its
// sums' bits).
template <class Index>
void SumFaceNormals(const D3DMesh& mesh, const uint8_t* data, int32_t indexCount, const uint8_t* p, size_t stride,
                    int32_t vertexCount, Lanes* sums)
{
    // The vertices whose 16 bytes end inside the buffer.
    const int64_t bytes = (int64_t)vertexCount * (int64_t)stride;
    const int32_t wide = bytes >= 16 ? (int32_t)std::min<int64_t>((bytes - 16) / (int64_t)stride + 1, vertexCount) : 0;
    auto index = [data](int64_t at) { return ReadIndex<Index>(data, at); };
    for (const D3DMesh::TriangleSet& set : mesh.mTriangleSets) {
        const int64_t end = set.EndIndex();
        if (set.mStartIndex < 0 || end > indexCount)
            continue;
        int64_t at = set.mStartIndex;
        for (; at + 12 <= end; at += 12) {
            int32_t v[12];
            for (int k = 0; k < 12; ++k)
                v[k] = index(at + k);
            AddFourFaces(v, p, stride, wide, sums);
        }
        for (; at < end; at += 3)
            AddFace(index(at), index(at + 1), index(at + 2), p, stride, sums);
    }
}

} // namespace

// The reference angles of compressed normals: per vertex the averaged face normals of the
// triangles it belongs to, as spherical angles.
std::vector<Vector2> PredictNormalAngles(const D3DMesh& mesh)
{
    const int32_t count = mesh.GetVertexCount();
    K5IndexBuffer* ib = mesh.mpIndexBuffer;
    K5VertexBuffer* positions = mesh.mpPositions;
    // Sets may share their triangles: every set's count is added.
    int64_t triangles = 0;
    for (const D3DMesh::TriangleSet& set : mesh.mTriangleSets)
        triangles += std::max<int64_t>(set.mNumPrimitives, 0);
    if (count <= 0 || !positions || !ib || (ib->mIndexSize != 2 && ib->mIndexSize != 4) ||
        triangles >= kMostLaneTriangles)
        return PredictNormalAnglesPlain(mesh);
    if (!ib->Lock())
        return PredictNormalAnglesPlain(mesh);
    const auto* data = static_cast<const uint8_t*>(ib->mpData);
    if (!data) {
        ib->Unlock();
        return PredictNormalAnglesPlain(mesh);
    }
    // Per vertex the sum of its face normals (lanes 0-2) and its face count (lane 3).
    std::unique_ptr<Lanes[]> sums(new Lanes[(size_t)count]());
    if (positions->Lock()) {
        const auto* p = static_cast<const uint8_t*>(positions->mpLockedData);
        const size_t stride = (size_t)positions->mVertSize;
        if (ib->mIndexSize == 2)
            SumFaceNormals<uint16_t>(mesh, data, ib->mNumIndicies, p, stride, positions->mNumVerts, sums.get());
        else
            SumFaceNormals<uint32_t>(mesh, data, ib->mNumIndicies, p, stride, positions->mNumVerts, sums.get());
        positions->Unlock();
    }
    ib->Unlock();

    std::vector<Vector2> angles;
    angles.reserve((size_t)count);
    int32_t i = 0;
    const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f}, one = {1.0f, 1.0f, 1.0f, 1.0f}, minusOne = -one;
    const Vector2 noNormal = NormalToSpherical(Vector3());
    for (; i + 4 <= count; i += 4) {
        // Four vertices as lanes: the averaged normal, normalised, as the plain code computes it
        // (a vertex without faces divides its zero sums by 1 and stays at zero).
        Lanes x, y, z;
        Transpose(&sums[i], x, y, z);
        const Lanes s23 = __builtin_shufflevector(sums[i + 2], sums[i + 3], 2, 6, 3, 7);
        const Lanes s01 = __builtin_shufflevector(sums[i], sums[i + 1], 2, 6, 3, 7);
        Lanes faces = __builtin_shufflevector(s01, s23, 2, 3, 6, 7);
        faces = faces > zero ? faces : one;
        x = x / faces;
        y = y / faces;
        z = z / faces;
        NormaliseLanes(x, y, z);
        // Without a normal (no faces, or only degenerate ones) or straight up or down in all four:
        // the angles NormalToSpherical gives, without its calls (a NaN compares false and takes
        // the call).
        const IntLanes flat = (x == zero) & (y == zero);
        const IntLanes none = flat & ((IntLanes)z == IntLanes{0, 0, 0, 0});  // z is +0
        if (none[0] & none[1] & none[2] & none[3]) {
            for (int k = 0; k < 4; ++k)
                angles.push_back(noNormal);
            continue;
        }
        const IntLanes vertical = flat & ((z >= one) | (z <= minusOne));
        if (vertical[0] & vertical[1] & vertical[2] & vertical[3]) {
            for (int k = 0; k < 4; ++k)
                angles.emplace_back(0.0f, z[k] >= 1.0f ? 0.0f : kPi);
            continue;
        }
        for (int k = 0; k < 4; ++k)
            angles.push_back(NormalToSpherical(Vector3(x[k], y[k], z[k])));
    }
    for (; i < count; ++i) {
        const Lanes s = sums[i];
        const Vector3 sum(s[0], s[1], s[2]);
        angles.push_back(NormalToSpherical(s[3] > 0.0f ? NormalisedOrSame(sum / s[3]) : Vector3()));
    }
    return angles;
}

// The reference angles of compressed tangents: per vertex the summed tangents of its triangles
// from positions and texture coordinates 0, made orthogonal to its normal.
std::vector<Vector2> PredictTangentAngles(const D3DMesh& mesh)
{
    const int32_t count = mesh.GetVertexCount();
    std::vector<Vector3> sums((size_t)count);
    K5VertexBuffer *positions = mesh.mpPositions, *normals = mesh.mpNormals, *uvs = mesh.mpTexCoords0;
    std::vector<Vector2> angles((size_t)count);
    if (count <= 0 || !positions || !normals || !uvs || !positions->Lock())
        return angles;
    if (!normals->Lock() || !uvs->Lock()) {
        positions->Unlock();
        normals->Unlock();
        return angles;
    }
    const auto* p = static_cast<const uint8_t*>(positions->mpLockedData);
    const auto* t = static_cast<const uint8_t*>(uvs->mpLockedData);
    const auto* nb = static_cast<const uint8_t*>(normals->mpLockedData);
    ForEachTriangle(mesh, [&](int32_t i0, int32_t i1, int32_t i2) {
        const Vector3 p0 = ReadVector3(p, positions->mVertSize, i0);
        const Vector3 e1 = ReadVector3(p, positions->mVertSize, i1) - p0;
        const Vector3 e2 = ReadVector3(p, positions->mVertSize, i2) - p0;
        const Vector2 t0 = ReadVector2(t, uvs->mVertSize, i0);
        const Vector2 d1 = ReadVector2(t, uvs->mVertSize, i1) - t0;
        const Vector2 d2 = ReadVector2(t, uvs->mVertSize, i2) - t0;
        const float denominator = d1.x * d2.y - d2.x * d1.y;
        const float r = denominator == 0.0f ? 1.0f : 1.0f / denominator;
        const Vector3 tangent = (e1 * d2.y - e2 * d1.y) * r;
        for (int32_t i : {i0, i1, i2})
            sums[(size_t)i] = sums[(size_t)i] + tangent;
    });
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 n = ReadVector3(nb, normals->mVertSize, i);
        const Vector3& s = sums[(size_t)i];
        angles[(size_t)i] = NormalToSpherical(NormalisedOrSame(s - n * Dot(n, s)));
    }
    uvs->Unlock();
    normals->Unlock();
    positions->Unlock();
    return angles;
}

namespace {

class MeshReader {
public:
    MeshReader(D3DMesh& mesh, MetaStream* stream) : mMesh(mesh), mpStream(stream) {}

    // One line naming the mesh, the place and the reason; the stream is marked failed.
    bool Fail(const std::string& where, const std::string& reason)
    {
        if (!mbLogged)
            ConsoleOut(kConsoleLevelNotice, "Render") << "Mesh \"" << MeshName() << "\": " << where << ": " << reason
                                                      << ", not loaded\n";
        mbLogged = true;
        mpStream->SetFailed();
        return false;
    }

    std::string MeshName() const
    {
        return std::string(mpStream->mName.empty() ? mMesh.mName.c_str() : mpStream->mName.c_str());
    }

    bool ReadIndexBuffer();
    bool ReadVertexSlot(int slot);
    bool CheckGeometry();

    D3DMesh& mMesh;
    MetaStream* mpStream;
    bool mbLogged = false;
    int32_t mVertexCount = 0;
};

bool MeshReader::ReadIndexBuffer()
{
    auto* ib = new K5IndexBuffer;
    mMesh.mpIndexBuffer = ib;
    const char* where = "index buffer";
    if (Meta::MetaOperation_Serialize(ib, GetMetaClassDescription<K5IndexBuffer>(), nullptr, mpStream) ==
            eMetaOp_Fail ||
        mpStream->Failed())
        return Fail(where, "the header is cut short");
    ib->mbLocked = false;
    if (ib->mNumIndicies < 0)
        return Fail(where, "negative index count " + std::to_string(ib->mNumIndicies));
    ib->mIndexSize = ib->mFormat == 101 ? 2 : 4;
    const int64_t bytes = ib->GetByteSize();
    if (bytes < 0)
        return Fail(where, std::to_string(ib->mNumIndicies) + " indices pass the 256 MiB cap");
    const int64_t left = mpStream->GetRemainingBytes();
    if (!ib->IsCompressed() && bytes > left)
        return Fail(where, "the index bytes run past the file");
    if (ib->IsCompressed() && left < 6)
        return Fail(where, "the compressed index block runs past the file");
    // The payload makes the device buffer once the count is known to fit it (a compressed
    // count the block's bits cannot hold makes none).
    if (const char* refused = ib->SerializePayload(mpStream))
        return Fail(where, refused);
    return true;
}

bool MeshReader::ReadVertexSlot(int slot)
{
    auto* vb = new K5VertexBuffer;
    mMesh.VertexSlot(slot) = vb;
    const std::string where = "slot " + std::to_string(slot);
    if (Meta::MetaOperation_Serialize(vb, GetMetaClassDescription<K5VertexBuffer>(), nullptr, mpStream) ==
            eMetaOp_Fail ||
        mpStream->Failed())
        return Fail(where, "the header is cut short");
    const int32_t count = vb->mNumVerts, stride = vb->mVertSize;
    if (count < 0 || stride < 0)
        return Fail(where, std::to_string(count) + " vertices of " + std::to_string(stride) + " bytes");
    if (slot == D3DMesh::kSlotPositions)
        mVertexCount = count;
    else if (count != mVertexCount)
        return Fail(where, std::to_string(count) + " vertices where the positions have " +
                               std::to_string(mVertexCount));
    if (count > 0 && stride < MinimumStride(slot))
        return Fail(where, "stride " + std::to_string(stride) + " is below " + std::to_string(MinimumStride(slot)) +
                               " bytes");
    const int64_t bytes = vb->GetByteSize();
    if (bytes < 0)
        return Fail(where, std::to_string(count) + " vertices of " + std::to_string(stride) +
                               " bytes pass the 256 MiB cap");
    const bool compressed = vb->IsCompressed() && HasDecoder(slot);
    const int64_t left = mpStream->GetRemainingBytes();
    if (!compressed && bytes > left)
        return Fail(where, "the vertex bytes run past the file");
    if (compressed && (int64_t)CompressedHeaderBytes(slot) > left)
        return Fail(where, "the compressed block runs past the file");
    if (compressed && slot == D3DMesh::kSlotTangents &&
        (!mMesh.mpPositions || !mMesh.mpNormals || !mMesh.mpTexCoords0))
        return Fail(where, "compressed tangents need positions, normals and texture coordinates 0");
    if (!compressed) {
        vb->Create(count, stride, vb->mType);
        if (count > 0 && !vb->mpD3DBuffer)
            return Fail(where, "the device vertex buffer was not created");
        if (!vb->SerializeData(mpStream))
            return Fail(where, "the vertex buffer cannot be locked or read");
        return true;
    }
    // The stream readers make the device buffer once the block's header shows it can hold the
    // count, and write their own line naming the mesh and the slot.
    const String label((MeshName() + ", " + where).c_str());
    bool ok = false;
    switch (slot) {
    case D3DMesh::kSlotPositions: ok = vb->SerializePositions(mpStream, label, nullptr); break;
    case D3DMesh::kSlotNormals:
    case D3DMesh::kSlotTangents: {
        const std::vector<Vector2> angles =
            slot == D3DMesh::kSlotNormals ? PredictNormalAngles(mMesh) : PredictTangentAngles(mMesh);
        ok = vb->SerializeDirections(mpStream, label, angles.data(), (int32_t)angles.size(), nullptr);
        break;
    }
    case D3DMesh::kSlotBlendWeights: ok = vb->SerializeWeights(mpStream, label); break;
    default: ok = vb->SerializeTexCoords(mpStream, label, slot - D3DMesh::kSlotTexCoords0, nullptr); break;
    }
    if (!ok) {
        mbLogged = true;
        mpStream->SetFailed();
    }
    return ok;
}

bool MeshReader::CheckGeometry()
{
    int64_t indexCount = 0;
    if (K5IndexBuffer* ib = mMesh.mpIndexBuffer) {
        indexCount = ib->mNumIndicies;
        if (indexCount > 0) {
            if (!ib->Lock())
                return Fail("index buffer", "the device index buffer cannot be locked");
            const int64_t bad = FirstIndexNotBelow(*ib, (uint32_t)mVertexCount);
            if (bad >= 0) {
                const uint32_t index = ib->GetIndex((int32_t)bad);
                ib->Unlock();
                return Fail("index buffer", "index " + std::to_string(bad) + " is " + std::to_string(index) +
                                                ", not below the " + std::to_string(mVertexCount) + " vertices");
            }
            ib->Unlock();
        }
    }
    for (int32_t k = 0; k < mMesh.mTriangleSets.mSize; ++k) {
        const D3DMesh::TriangleSet& set = mMesh.mTriangleSets[k];
        const std::string where = "set " + std::to_string(k);
        if (set.mBonePaletteIndex < -1 || set.mBonePaletteIndex >= mMesh.mBonePalettes.mSize)
            return Fail(where, "bone palette " + std::to_string(set.mBonePaletteIndex) + " is not one of the " +
                                   std::to_string(mMesh.mBonePalettes.mSize) + " palettes");
        if (set.mStartIndex < 0 || set.mNumPrimitives < 0)
            return Fail(where, "negative index range");
        if (set.mNumPrimitives > 0 && set.EndIndex() > indexCount)
            return Fail(where, "its triangles end at index " + std::to_string(set.EndIndex()) + ", past the " +
                                   std::to_string(indexCount) + " indices");
        for (int32_t i = 0; i + 1 < set.mTriStrips.mSize; ++i) {
            if ((int32_t)set.mTriStrips[i + 1] < (int32_t)set.mTriStrips[i] + 2 || set.mTriStrips[i + 1] > indexCount)
                return Fail(where, "strip " + std::to_string(i) + " runs outside the index buffer");
        }
        if (set.Draws() &&
            (set.mMinVertIndex < 0 || set.mMinVertIndex > set.mMaxVertIndex || set.mMaxVertIndex >= mVertexCount))
            return Fail(where, "vertex range " + std::to_string(set.mMinVertIndex) + ".." +
                                   std::to_string(set.mMaxVertIndex) + " lies outside the " +
                                   std::to_string(mVertexCount) + " vertices");
    }
    return true;
}

} // namespace

bool D3DMesh::ReadBody(MetaStream* stream, MetaClassDescription* pDesc, MetaMemberDescription* pMember)
{
    ReleaseBuffers();
    MeshReader reader(*this, stream);
    if (Meta::MetaOperation_Serialize(this, pDesc, pMember, stream) == eMetaOp_Fail || stream->Failed())
        return reader.Fail("members", "the members cannot be read");
    if (mFlags.mFlags & kWeightsBit)
        mbDeformable = true;
    if ((mFlags.mFlags & 1u) && !reader.ReadIndexBuffer())
        return false;
    for (int slot : kStoredVertexSlots) {
        const bool present = (mFlags.mFlags & (1u << slot)) != 0 &&
                             (slot != kSlotVertexAlpha || mbVertexAlphaSupport) &&
                             (slot != kSlotSmoothNormals || mbMeshHasSmoothNormalsSupport);
        if (present && !reader.ReadVertexSlot(slot))
            return false;
        // The predictions of the later slots read positions through the sets' indices.
        if (slot == kSlotPositions && !reader.CheckGeometry())
            return false;
    }
    return true;
}

bool D3DMesh::WriteBody(MetaStream* stream, MetaClassDescription* pDesc, MetaMemberDescription* pMember)
{
    mVersion = 1;
    uint32_t flags = mpIndexBuffer ? 1u : 0u;
    for (int slot = 1; slot < kSlotCount; ++slot)
        if (GetVertexBuffer(slot))
            flags |= 1u << slot;
    mFlags = Flags(flags);
    if (flags & kWeightsBit)
        mbDeformable = true;
    bool ok = Meta::MetaOperation_Serialize(this, pDesc, pMember, stream) != eMetaOp_Fail;
    if (mpIndexBuffer) {
        K5IndexBuffer& ib = *mpIndexBuffer;
        ib.Unlock();
        const Flags kept = ib.mFlags;
        ib.mFlags = Flags(kept.mFlags & ~kCompressedBit);
        ok = Meta::MetaOperation_Serialize(&ib, GetMetaClassDescription<K5IndexBuffer>(), nullptr, stream) !=
                 eMetaOp_Fail &&
             ok;
        ok = !ib.SerializePayload(stream) && ok;
        ib.mFlags = kept;
    }
    for (int slot : kStoredVertexSlots) {
        K5VertexBuffer* vb = GetVertexBuffer(slot);
        if (!vb || (slot == kSlotVertexAlpha && !mbVertexAlphaSupport) ||
            (slot == kSlotSmoothNormals && !mbMeshHasSmoothNormalsSupport))
            continue;
        const Flags kept = vb->mFlags;
        vb->mFlags = Flags(kept.mFlags & ~kCompressedBit);
        ok = Meta::MetaOperation_Serialize(vb, GetMetaClassDescription<K5VertexBuffer>(), nullptr, stream) !=
                 eMetaOp_Fail &&
             ok;
        ok = vb->SerializeData(stream) && ok;
        vb->mFlags = kept;
    }
    return ok;
}

void D3DMesh::AfterSerialize(bool reading)
{
    BuildTextureNameLists();
    if (reading) {
        ObjCacheMgr::CallLoadingCallback();
        ComputeBoundingVolumes();
    }
    const RenderSettings& rs = RenderSettings::Get();
    mbLowQualityRender = rs.mbLowQualityRender || rs.mbForcedLowQuality;
    for (TriangleSet& set : mTriangleSets)
        ChooseShaders(set);
    if (reading)
        mRenderMeshId = ++sNextRenderMeshId;
}

MetaOpResult D3DMesh::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                              void* pUserData)
{
    auto* mesh = static_cast<D3DMesh*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!mesh || !stream)
        return eMetaOp_Fail;
    if (!pDesc)
        pDesc = GetMetaClassDescription<D3DMesh>();
    if (stream->IsReading()) {
        if (!mesh->ReadBody(stream, pDesc, pMember)) {
            // Nothing of a refused file stays.
            mesh->ReleaseBuffers();
            stream->SetFailed();
            return eMetaOp_Fail;
        }
        mesh->AfterSerialize(true);
        return eMetaOp_Succeed;
    }
    const bool ok = mesh->WriteBody(stream, pDesc, pMember);
    mesh->AfterSerialize(false);
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOpResult D3DMesh::TriangleSet::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                           MetaMemberDescription* pMember, void* pUserData)
{
    auto* set = static_cast<TriangleSet*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!set || !stream)
        return eMetaOp_Fail;
    if (!pDesc)
        pDesc = GetMetaClassDescription<TriangleSet>();
    if (Meta::MetaOperation_Serialize(set, pDesc, pMember, stream) == eMetaOp_Fail ||
        (stream->IsReading() && stream->Failed()))
        return eMetaOp_Fail;
    const bool reading = stream->IsReading();
    String vertexName(reading ? "" : "Simple");
    String pixelName("Simple");
    stream->SerializeString(vertexName);
    if (set->mbHasPixelShader_RemoveMe) {
        if (reading)
            pixelName = String();
        stream->SerializeString(pixelName);
    }
    if (reading && stream->Failed())
        return eMetaOp_Fail;
    // The stored names are hashes; a name taken from the texts is looked up (and missed) by name.
    if (set->mpEffectInstance) {
        vertexName = "Simple";
        pixelName = "Simple";
    }
    if (set->mVertexShaderName.IsEmpty())
        set->SetVertexShader(vertexName.c_str());
    else
        set->SetVertexShader(set->mVertexShaderName);
    if (set->mPixelShaderName.IsEmpty())
        set->SetPixelShader(pixelName.c_str());
    else
        set->SetPixelShader(set->mPixelShaderName);
    return eMetaOp_Succeed;
}
