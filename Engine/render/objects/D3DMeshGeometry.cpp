// Geometry operations on a loaded mesh: bounding volumes a file lacks, the per-vertex alpha that
// scripts fade, positions skinned on the CPU, bone palettes resolved against a skeleton, the
// silhouette edges and outline lines of toon meshes, and the conversion of lists to strips.
// Vertex and index reads are bounded by the buffers, so a mesh built by a tool without the load
// checks cannot make them read outside.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/Skeleton.h"
#include "core/console/ConsoleBase.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderLines.h"
#include "render/objects/D3DMesh.h"

using os::d3dx::D3DXMATRIX;
using os::d3dx::D3DXVECTOR4;

namespace {

float LengthSquared(const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// Vectors shorter than 1e-20 come back unchanged, so a collapsed edge or face never causes a
// division by zero; callers then hold a vector that is not unit length.
Vector3 NormalisedOrSame(const Vector3& v)
{
    const float length = std::sqrt(LengthSquared(v));
    return length < 1e-20f ? v : v / length;
}

// A locked vertex buffer read as floats, every access bounded by its count and stride.
class VertexReader {
public:
    // A null buffer, an empty one or a failed lock all leave mpData null. Valid() is then false
    // and Count() 0, so callers may pass nullptr on purpose, as the outline methods do for skinned
    // meshes.
    explicit VertexReader(K5VertexBuffer* vb) : mpBuffer(vb)
    {
        if (vb && vb->mNumVerts > 0 && vb->Lock())
            mpData = static_cast<uint8_t*>(vb->mpLockedData);
    }
    ~VertexReader()
    {
        if (mpData)
            mpBuffer->Unlock();
    }
    // A copy would unlock the same buffer a second time from its destructor.
    VertexReader(const VertexReader&) = delete;
    VertexReader& operator=(const VertexReader&) = delete;

    bool Valid() const { return mpData != nullptr; }
    // The index is 64 bits wide so that an unsigned 32-bit index from the index buffer is compared
    // without turning negative. The byte count is measured from the start of the vertex.
    bool Has(int64_t vertex, int32_t bytes) const
    {
        return mpData && vertex >= 0 && vertex < mpBuffer->mNumVerts && mpBuffer->mVertSize >= bytes;
    }
    // Does no check of its own: call Has() first with the number of bytes to be read.
    uint8_t* At(int64_t vertex) const { return mpData + (size_t)vertex * (size_t)mpBuffer->mVertSize; }
    Vector3 Vector(int64_t vertex) const
    {
        if (!Has(vertex, 12))
            return Vector3();
        float v[3];
        std::memcpy(v, At(vertex), 12);
        return Vector3(v[0], v[1], v[2]);
    }
    // The fallback of 1 means full alpha, so GetVertexAlpha reports an unfaded vertex when there
    // is no alpha buffer or the index is out of range.
    float Float(int64_t vertex) const
    {
        if (!Has(vertex, 4))
            return 1.0f;
        float v;
        std::memcpy(&v, At(vertex), 4);
        return v;
    }
    void SetFloat(int64_t vertex, float value)
    {
        if (Has(vertex, 4))
            std::memcpy(At(vertex), &value, 4);
    }
    int32_t Count() const { return mpData ? mpBuffer->mNumVerts : 0; }

private:
    K5VertexBuffer* mpBuffer;
    uint8_t* mpData = nullptr;
};

// The index buffer locked for reading.
class IndexReader {
public:
    explicit IndexReader(K5IndexBuffer* ib) : mpBuffer(ib) { mbLocked = ib && ib->mNumIndicies > 0 && ib->Lock(); }
    ~IndexReader()
    {
        if (mbLocked)
            mpBuffer->Unlock();
    }
    IndexReader(const IndexReader&) = delete;
    IndexReader& operator=(const IndexReader&) = delete;

    bool Valid() const { return mbLocked; }
    int64_t Count() const { return mbLocked ? mpBuffer->mNumIndicies : 0; }
    // Only the lock is checked here, not the range of i; the loops that call this clamp their end
    // to Count() first.
    uint32_t Get(int64_t i) const { return mbLocked ? mpBuffer->GetIndex((int32_t)i) : 0; }

private:
    K5IndexBuffer* mpBuffer;
    bool mbLocked = false;
};

D3DXVECTOR4 TransformPoint(const Vector3& p, const D3DXMATRIX& m)
{
    // With w at 1 the translation row of the matrix takes part, which TransformDirection leaves
    // out.
    const D3DXVECTOR4 in{p.x, p.y, p.z, 1.0f};
    D3DXVECTOR4 out;
    os::d3dx::D3DXVec4Transform(&out, &in, &m);
    return out;
}

// A direction by the upper 3 x 3 of the matrix.
Vector3 TransformDirection(const Vector3& v, const D3DXMATRIX& m)
{
    return Vector3(v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0), v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
                   v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2));
}

// Dividing all four components by a positive length leaves the direction of x, y, z alone, so the
// signs that FlipsAt tests do not change.
D3DXVECTOR4 Normalised4(const D3DXVECTOR4& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    if (length == 0.0f)
        return v;
    return D3DXVECTOR4{v.x / length, v.y / length, v.z / length, v.w / length};
}

// Whether the two faces disagree at the point: one product below 0, the other 0 or more.
bool FlipsAt(const D3DXVECTOR4& q, const Vector3& n1, const Vector3& n2)
{
    const Vector3 p(q.x, q.y, q.z);
    // The points are in view space with the eye at the origin, so each product's sign tells which
    // side of a face the eye is on. For example, -0.2 and 0 disagree, while 0 and 0 agree.
    const float d1 = Dot(p, n1), d2 = Dot(p, n2);
    return (d1 < 0.0f && d2 >= 0.0f) || (d2 < 0.0f && d1 >= 0.0f);
}

} // namespace

// ---- Bounding volumes ----

void D3DMesh::ComputeBoundingVolumes()
{
    const Vector3 zero;
    // The sphere encloses the box: its radius is half the diagonal. A box spanning 2 by 2 by 1 has
    // a diagonal of 3 and gets a radius of 1.5.
    auto setSphere = [](TriangleSet& set) {
        const Vector3 span = set.mBoundingBox.mMax - set.mBoundingBox.mMin;
        set.mBoundingSphere = Sphere(set.mBoundingBox.GetCenter(), std::sqrt(LengthSquared(span)) / 2.0f);
    };
    // A mesh box with both corners within 0.0001 of the origin counts as missing. Then the mesh
    // box and the set boxes are rebuilt from the vertices; otherwise the stored boxes are kept and
    // only spheres of radius 0 are filled in.
    if (LengthSquared(mBoundingBox.mMin - zero) < 1e-8f && LengthSquared(mBoundingBox.mMax - zero) < 1e-8f) {
        mBoundingBox = BoundingBox(zero, zero);
        VertexReader positions(mpPositions);
        IndexReader indices(mpIndexBuffer);
        bool first = true;
        for (TriangleSet& set : mTriangleSets) {
            set.mBoundingBox = BoundingBox(zero, zero);
            if (set.mNumPrimitives <= 0)
                continue;
            const int64_t end = std::min<int64_t>(set.EndIndex(), indices.Count());
            if (set.mStartIndex < 0 || set.mStartIndex >= end)
                continue;
            // The box starts at the set's first vertex; growing it from the zero box would pull
            // the origin into every result.
            set.mBoundingBox.SetToPoint(positions.Vector(indices.Get(set.mStartIndex)));
            for (int64_t i = set.mStartIndex; i < end; ++i)
                set.mBoundingBox.Expand(positions.Vector(indices.Get(i)));
            ConsoleOut() << "WARNING!!! Creating Bounding sphere in Non-Tool build";
            setSphere(set);
            // The first set with geometry replaces the zero mesh box for the same reason; skipped
            // sets add nothing to it.
            if (first) {
                mBoundingBox = set.mBoundingBox;
                first = false;
            } else {
                mBoundingBox.Expand(set.mBoundingBox.mMin);
                mBoundingBox.Expand(set.mBoundingBox.mMax);
            }
        }
        return;
    }
    for (TriangleSet& set : mTriangleSets) {
        if (set.mBoundingSphere.mRadius != 0.0f)
            continue;
        ConsoleOut() << "WARNING!!! Creating Bounding sphere in Non-Tool build\n";
        setSphere(set);
    }
}

// ---- Vertex alpha ----

void D3DMesh::CreateVertexAlphaBuffer()
{
    mbVertexAlphaSupport = true;
    delete mpVertexAlpha;
    mpVertexAlpha = new K5VertexBuffer;
    const int32_t count = GetVertexCount();
    // Four bytes per vertex hold the one float that Float and SetFloat access.
    mpVertexAlpha->Create(count, 4, 6);
    if (count > 0 && mpVertexAlpha->Lock()) {
        // Every vertex starts at full alpha, the level that AdjustVertexAlpha then moves up or
        // down.
        const float one = 1.0f;
        mpVertexAlpha->SetAllVertices(&one);
        mpVertexAlpha->Unlock();
    }
}

float D3DMesh::GetAverageVertexAlpha()
{
    // The buffer is made on demand here, so this query can allocate; AdjustVertexAlpha and
    // GetVertexAlpha never create it.
    if (!mpVertexAlpha)
        CreateVertexAlphaBuffer();
    VertexReader alpha(mpVertexAlpha);
    // Also keeps the division below away from a count of zero.
    if (alpha.Count() <= 0)
        return 1.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < alpha.Count(); ++i)
        sum += alpha.Float(i);
    return sum / (float)alpha.Count();
}

void D3DMesh::AdjustVertexAlpha(const Vector3& centre, float radius, float amount)
{
    VertexReader positions(mpPositions);
    VertexReader alpha(mpVertexAlpha);
    if (!positions.Valid() || !alpha.Valid())
        return;
    for (int32_t i = 0; i < positions.Count() && i < alpha.Count(); ++i) {
        const float d = std::sqrt(LengthSquared(positions.Vector(i) - centre));
        // Written as a negated comparison so that a NaN distance is skipped too. A radius of zero
        // or less passes no vertex, so the division below never sees zero.
        if (!(d < radius))
            continue;
        // The effect fades with the square of the falloff. With radius 10, distance 5 and amount
        // -0.8, falloff is 0.5 and the change is 0.25 * -0.8 = -0.2, taking alpha from 1 to 0.8.
        const float falloff = 1.0f - d / radius;
        float value = alpha.Float(i) + falloff * falloff * amount;
        // Clamps to 0..1; a NaN fails both comparisons and becomes 0.
        value = value >= 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
        alpha.SetFloat(i, value);
    }
}

float D3DMesh::GetVertexAlpha(int32_t vertex)
{
    VertexReader alpha(mpVertexAlpha);
    return alpha.Float(vertex);
}

// ---- Skinning ----

void D3DMesh::SkinPositions(const D3DXMATRIX* matrices, int matrixCount, const TriangleSet& set)
{
    if (!mbDeformable)
        return;
    const int32_t count = GetVertexCount();
    if (count <= 0)
        return;
    // One array serves the whole mesh and is kept between calls, each call filling only the
    // vertices its set uses. It is sized on first use, so the vertex count must not grow while it
    // exists.
    if (!mpSkinnedPositions)
        mpSkinnedPositions = new Vector3[(size_t)count]();
    VertexReader positions(mpPositions), weights(mpBlendWeights), bones(mpBlendIndices);
    IndexReader indices(mpIndexBuffer);
    if (!positions.Valid() || !weights.Valid() || !bones.Valid() || !indices.Valid())
        return;
    D3DXMATRIX identity;
    os::d3dx::D3DXMatrixIdentity(&identity);
    // Without matrices this is 0, and every bone then falls back to the identity.
    const int usable = matrices ? std::min(matrixCount, kMaxPaletteMatrices) : 0;
    const int64_t end = std::min<int64_t>(set.EndIndex(), indices.Count());
    // Walks the indices rather than a vertex range, so a shared vertex is computed more than once,
    // each time with the same result.
    for (int64_t i = std::max<int64_t>(set.mStartIndex, 0); i < end; ++i) {
        const uint32_t v = indices.Get(i);
        // Three float weights need 12 bytes; an index past any of the streams is skipped and its
        // old skinned position stays.
        if (v >= (uint32_t)count || !weights.Has(v, 12) || !bones.Has(v, 4))
            continue;
        const Vector3 p = positions.Vector(v);
        float w[3];
        std::memcpy(w, weights.At(v), 12);
        const uint8_t* b = bones.At(v);
        // The weighted sum of the point moved by three bones. Bone bytes 0, 4, 8 pick matrices 0,
        // 1, 2; with weights 0.5, 0.5, 0 and transformed x of 2 and 4, the result is 3. The
        // weights are not rescaled, so they need to add up to 1.
        D3DXVECTOR4 sum;
        for (int k = 0; k < 3; ++k) {
            // A bone byte selects matrix byte / 4; one past the palette takes the identity.
            const int q = b[k] / 4;
            const D3DXVECTOR4 t = TransformPoint(p, q < usable ? matrices[q] : identity);
            sum.x += t.x * w[k];
            sum.y += t.y * w[k];
            sum.z += t.z * w[k];
        }
        mpSkinnedPositions[v] = Vector3(sum.x, sum.y, sum.z);
    }
}

void D3DMesh::ResolvePaletteBoneIndices(const Handle<Skeleton>& skeleton)
{
    // The names are looked up once. An empty handle also counts as that one time and sets each
    // entry to -1; later calls change nothing while the flag is set.
    if (mbBoneIndicesResolved)
        return;
    const Skeleton* skl = skeleton.IsEmpty() ? nullptr : static_cast<const Skeleton*>(skeleton.GetHandleObjectPointer());
    for (DCArray<PaletteEntry>& palette : mBonePalettes)
        for (PaletteEntry& entry : palette)
            entry.mSkeletonIndex = skl ? skl->FindEntryIndex(entry.mBoneName) : -1;
    mbBoneIndicesResolved = true;
}

// Computes the normal from the skinned positions, so SkinPositions has to run first. On false, out
// is left untouched, which lets FindSilhouetteEdges keep the stored normal it passed in.
bool D3DMesh::ComputeFaceNormal(int32_t i1, int32_t i2, int32_t i3, Vector3& out) const
{
    const int32_t count = GetVertexCount();
    if (!mbDeformable || !mpSkinnedPositions)
        return false;
    for (int32_t i : {i1, i2, i3})
        if (i < 0 || i >= count)
            return false;
    const Vector3 d = NormalisedOrSame(mpSkinnedPositions[i2] - mpSkinnedPositions[i1]);
    const Vector3 b = NormalisedOrSame(mpSkinnedPositions[i3] - mpSkinnedPositions[i1]);
    // The operand order fixes which way the normal points: corners (0,0,0), (1,0,0), (0,1,0) give
    // (0,0,-1). Swapping it would reverse the normals of skinned faces.
    out = NormalisedOrSame(Cross(b, d));
    return true;
}

// ---- Outlines ----

void D3DMesh::FindSilhouetteEdges()
{
    D3DXMATRIX m;
    // World first, then view: the edges are tested in camera space, so the list holds only for the
    // current matrices and pose and must be rebuilt when either changes.
    os::d3dx::D3DXMatrixMultiply(&m, &RenderDevice::GetWorldMatrix(), &RenderDevice::GetViewMatrix());
    mSilhouetteEdges = DCArray<int32_t>();
    const int32_t count = GetVertexCount();
    const bool skinned = mbDeformable && mpSkinnedPositions;
    // When skinned positions exist the vertex buffer is not needed and is not locked.
    VertexReader positions(skinned ? nullptr : mpPositions);
    for (int32_t e = 0; e < mEdges.mSize; ++e) {
        const Edge& edge = mEdges[e];
        if (edge.vert1ID < 0 || edge.vert1ID >= count || edge.vert2ID < 0 || edge.vert2ID >= count)
            continue;
        // The stored face normals serve unskinned meshes and remain as the fallback when a skinned
        // normal cannot be computed.
        Vector3 n1 = edge.faceNorm1, n2 = edge.faceNorm2, p1, p2;
        if (skinned) {
            ComputeFaceNormal(edge.connectFace1ID1, edge.connectFace1ID2, edge.connectFace1ID3, n1);
            ComputeFaceNormal(edge.connectFace2ID1, edge.connectFace2ID2, edge.connectFace2ID3, n2);
            p1 = mpSkinnedPositions[edge.vert1ID];
            p2 = mpSkinnedPositions[edge.vert2ID];
        } else {
            p1 = positions.Vector(edge.vert1ID);
            p2 = positions.Vector(edge.vert2ID);
        }
        n1 = TransformDirection(n1, m);
        n2 = TransformDirection(n2, m);
        const D3DXVECTOR4 q1 = Normalised4(TransformPoint(p1, m));
        const D3DXVECTOR4 q2 = Normalised4(TransformPoint(p2, m));
        // Both ends must see one face from the front and the other from behind. Only the edge's
        // index is stored, for BuildOutlineSegments to look up.
        if (FlipsAt(q1, n1, n2) && FlipsAt(q2, n1, n2))
            mSilhouetteEdges.Add(e);
    }
}

void D3DMesh::BuildOutlineSegments()
{
    // Starts afresh from the edges that FindSilhouetteEdges last collected, so that method must
    // run first.
    mOutlineSegments = DCArray<RenderLine>();
    const int32_t count = GetVertexCount();
    const bool skinned = mbDeformable && mpSkinnedPositions;
    VertexReader positions(skinned ? nullptr : mpPositions);
    for (int32_t index : mSilhouetteEdges) {
        // The stored indices may be older than the edge array, so they are checked again before
        // use.
        if (index < 0 || index >= mEdges.mSize)
            continue;
        const Edge& edge = mEdges[index];
        if (edge.vert1ID < 0 || edge.vert1ID >= count || edge.vert2ID < 0 || edge.vert2ID >= count)
            continue;
        RenderLine line;
        // Positions are copied in mesh space; no world or view matrix is applied here.
        line.mStart = skinned ? mpSkinnedPositions[edge.vert1ID] : positions.Vector(edge.vert1ID);
        line.mEnd = skinned ? mpSkinnedPositions[edge.vert2ID] : positions.Vector(edge.vert2ID);
        line.mStartColor = edge.edgeColor;
        line.mEndColor = edge.edgeColor;
        line.mWidth = edge.edgeThikness;
        mOutlineSegments.Add(line);
    }
}

void D3DMesh::SubmitOutlineSegments()
{
    // Appends to the shared line list without clearing mOutlineSegments, so a second call queues
    // the same lines again.
    std::vector<RenderLine>& lines = GetRenderLines();
    lines.insert(lines.end(), mOutlineSegments.begin(), mOutlineSegments.end());
}

// ---- Strips ----

bool D3DMesh::GenerateTriStrips()
{
    // Only state 1 allows the conversion, and success moves on to state 2, so a repeated call
    // returns false.
    if (mTriangleStripState != 1)
        return false;
    ConsoleOut() << "D3DMesh::GenerateTriStrips" << ":" << mName << "\n";
    for (const TriangleSet& set : mTriangleSets) {
        // One set already in format 1 is enough to mark the whole mesh as done, with no buffer
        // rebuilt.
        if (set.mGeometryFormat == 1) {
            mTriangleStripState = 2;
            return true;
        }
    }
    // Every set's triangles, in order, each its own three-index strip; strip offsets and indices
    // must fit 16 bits, or nothing changes.
    std::vector<uint16_t> gathered;
    std::vector<int64_t> starts;
    {
        IndexReader indices(mpIndexBuffer);
        for (const TriangleSet& set : mTriangleSets) {
            // Records where each set begins in the gathered list; the next entry, or the list's
            // size for the last set, is its end.
            starts.push_back((int64_t)gathered.size());
            const int64_t start = std::max<int64_t>(set.mStartIndex, 0);
            int64_t end = std::min<int64_t>(set.EndIndex(), indices.Count());
            // Drops a trailing partial triangle: start 0 and end 8 give 6. A range that is empty
            // or reversed becomes empty.
            end = end > start ? start + (end - start) / 3 * 3 : start;
            for (int64_t i = start; i < end; ++i) {
                const uint32_t index = indices.Get(i);
                if (index > 0xFFFF)
                    return false;
                gathered.push_back((uint16_t)index);
            }
        }
    }
    // The closing offset of the last set equals the total size, so the size itself must fit 16
    // bits, not just the last index.
    if (gathered.size() > 0xFFFF)
        return false;
    auto* strips = new K5IndexBuffer;
    if (!gathered.empty() &&
        (!strips->Create((int32_t)gathered.size(), os::d3d::D3DFMT_INDEX16) || !strips->Lock())) {
        delete strips;
        return false;
    }
    for (size_t i = 0; i < gathered.size(); ++i)
        strips->SetIndex((int32_t)i, gathered[i]);
    strips->Unlock();
    // The sets are changed only from here on, after the last early return, so a failed conversion
    // leaves the mesh as it was.
    for (int32_t k = 0; k < mTriangleSets.mSize; ++k) {
        TriangleSet& set = mTriangleSets[k];
        ConsoleOut() << "Stripping triang set " << k << "\n";
        const int64_t first = starts[(size_t)k];
        const int64_t last = k + 1 < mTriangleSets.mSize ? starts[(size_t)k + 1] : (int64_t)gathered.size();
        set.mGeometryFormat = 1;
        set.mTriStrips = DCArray<unsigned short>();
        // The end offset is stored as well, so each strip lies between two neighbours: first 6 and
        // last 12 give 6, 9, 12 for two triangles.
        if (last > first)
            for (int64_t at = first; at <= last; at += 3)
                set.mTriStrips.Add((unsigned short)at);
        set.mNumTotalIndices = (int32_t)(last - first);
        // The strips now carry the triangles: a list drawn as well would draw each twice.
        set.mStartIndex = (int32_t)first;
        set.mNumPrimitives = 0;
    }
    // The reader's scope has ended by now, so the old buffer is no longer locked when it is
    // deleted.
    delete mpIndexBuffer;
    mpIndexBuffer = strips;
    mTriangleStripState = 2;
    return true;
}

// ---- Operations no engine path calls ----

int32_t D3DMesh::GetMaxBoneIndex()
{
    // -1 marks a value not yet computed; once found, the result is cached and later changes to the
    // blend indices are not seen.
    if (mMaxBoneIndex != -1)
        return mMaxBoneIndex;
    if (!mpBlendIndices)
        return 0;
    VertexReader bones(mpBlendIndices);
    int32_t largest = 0;
    // The set's last vertex is inclusive, and the walk stops at the first vertex the buffer does
    // not hold.
    for (const TriangleSet& set : mTriangleSets)
        for (int64_t v = std::max(set.mMinVertIndex, 0); v <= set.mMaxVertIndex && bones.Has(v, 4); ++v)
            for (int k = 0; k < 3; ++k)
                largest = std::max<int32_t>(largest, bones.At(v)[k]);
    // Bone bytes are four times the matrix number, as in SkinPositions: a largest byte of 23 gives
    // 5.
    mMaxBoneIndex = largest / 4;
    return mMaxBoneIndex;
}

// A mesh without tangents passes, one without normals does not. Otherwise the two streams must
// match in count, since they are compared vertex by vertex.
bool D3DMesh::AreTangentsUsable()
{
    if (!mpNormals)
        return false;
    if (!mpTangents)
        return true;
    if (mpNormals->mNumVerts != mpTangents->mNumVerts)
        return false;
    VertexReader normals(mpNormals), tangents(mpTangents);
    // For unit vectors a product above 0.98 means an angle under about 11.5 degrees; a single such
    // vertex rejects the whole mesh.
    for (int32_t i = 0; i < normals.Count(); ++i)
        if (Dot(normals.Vector(i), tangents.Vector(i)) > 0.98f)
            return false;
    return true;
}

// Uses the positions in the vertex buffer, not the skinned ones; m must take them to clip space,
// as the result is divided by w.
bool D3DMesh::IsTriangleBackFacing(const D3DXMATRIX& m, int32_t i1, int32_t i2, int32_t i3)
{
    VertexReader positions(mpPositions);
    D3DXVECTOR4 s[3];
    const int32_t ids[3] = {i1, i2, i3};
    for (int k = 0; k < 3; ++k) {
        s[k] = TransformPoint(positions.Vector(ids[k]), m);
        s[k] = D3DXVECTOR4{s[k].x / s[k].w, s[k].y / s[k].w, s[k].z / s[k].w, 1.0f};
    }
    const float ax = s[1].x - s[0].x, ay = s[1].y - s[0].y, bx = s[2].x - s[0].x, by = s[2].y - s[0].y;
    // The sign of twice the projected area gives the winding. Corners (0,0), (1,0), (0,1) give 1,
    // so front facing; swapping the last two gives -1. A triangle with no area counts as back
    // facing.
    return ax * by - ay * bx <= 0.0f;
}
