// The per-object vertex alpha of a mesh object: two buffers of one float per vertex, the current
// one bound on the object's per-vertex alpha stream, filled from the constant-alpha key or
// painted around a point by scripts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/objects/RenderObject_Mesh.h"

namespace {

// A vertex buffer locked for the length of a scope; Data is null when it could not be locked.
class LockedAlphaStream {
public:
    explicit LockedAlphaStream(K5VertexBuffer* vb) : mpBuffer(vb)
    {
        if (vb && vb->mNumVerts > 0 && vb->Lock())
            mpData = static_cast<uint8_t*>(vb->mpLockedData);
    }
    ~LockedAlphaStream()
    {
        if (mpData)
            mpBuffer->Unlock();
    }
    LockedAlphaStream(const LockedAlphaStream&) = delete;
    LockedAlphaStream& operator=(const LockedAlphaStream&) = delete;

    uint8_t* Data() const { return mpData; }
    int32_t Count() const { return mpData ? mpBuffer->mNumVerts : 0; }
    int32_t Stride() const { return mpBuffer->mVertSize; }

private:
    K5VertexBuffer* mpBuffer;
    uint8_t* mpData = nullptr;
};

// The blend mode a triangle set takes when the object's alpha is blended in.
int32_t AlphaBlendedMode(int32_t mode)
{
    switch (mode) {
    case RenderDevice::kBlendAlphaTest: return RenderDevice::kBlendAlphaAlphaTest;
    case RenderDevice::kBlendAdd: return RenderDevice::kBlendAlphaAdd;
    case RenderDevice::kBlendAlpha:
    case RenderDevice::kBlendAlphaAlphaTest:
    case RenderDevice::kBlendAlphaAdd:
    case RenderDevice::kBlendAlphaSubtract: return mode;
    default: return RenderDevice::kBlendAlpha;
    }
}

} // namespace

void RenderObject_Mesh::CreateAlphaBuffers()
{
    D3DMesh* mesh = LoadMesh();
    if (!mesh)
        return;
    const int32_t count = mesh->GetVertexCount();
    const float one = 1.0f;
    for (K5VertexBuffer*& buffer : mpAlphaBuffers) {
        delete buffer;
        buffer = new (std::nothrow) K5VertexBuffer;
        if (!buffer)
            continue;
        buffer->Create(count, 4, 6);
        if (count > 0 && buffer->Lock()) {
            buffer->SetAllVertices(&one);
            buffer->Unlock();
        }
    }
    mAlphaBufferIndex = 0;
    // The shared mesh: every object that shows it blends from now on.
    for (D3DMesh::TriangleSet& set : mesh->mTriangleSets)
        set.mAlphaMode = AlphaBlendedMode(set.mAlphaMode);
}

void RenderObject_Mesh::SetConstantAlpha(float alpha)
{
    // NaN is neither below 0 nor equal to the last value: it would fill the buffer with NaN.
    if (!std::isfinite(alpha) || alpha < 0.0f || alpha == mConstantAlpha)
        return;
    if (!LoadMesh())
        return;
    if (!GetCurrentAlphaBuffer())
        CreateAlphaBuffers();
    mAlphaBufferIndex = 1 - mAlphaBufferIndex;
    LockedAlphaStream stream(GetCurrentAlphaBuffer());
    if (uint8_t* data = stream.Data()) {
        if (stream.Stride() == (int32_t)sizeof(float)) {
            std::fill_n(reinterpret_cast<float*>(data), (size_t)stream.Count(), alpha);
        } else {
            for (int32_t i = 0; i < stream.Count(); ++i)
                std::memcpy(data + (size_t)i * (size_t)stream.Stride(), &alpha, sizeof(float));
        }
    }
    mConstantAlpha = alpha;
}

float RenderObject_Mesh::GetAverageAlpha()
{
    K5VertexBuffer* current = GetCurrentAlphaBuffer();
    if (!current) {
        D3DMesh* mesh = LoadMesh();
        return mesh ? mesh->GetAverageVertexAlpha() : 1.0f;
    }
    LockedAlphaStream stream(current);
    if (stream.Count() <= 0 || stream.Stride() < (int32_t)sizeof(float))
        return 1.0f;
    double sum = 0.0;
    for (int32_t i = 0; i < stream.Count(); ++i) {
        float value;
        std::memcpy(&value, stream.Data() + (size_t)i * (size_t)stream.Stride(), sizeof(float));
        sum += value;
    }
    return (float)(sum / (double)stream.Count());
}

void RenderObject_Mesh::AdjustAlpha(const Vector3& centre, float radius, float amount)
{
    D3DMesh* mesh = LoadMesh();
    if (!mesh)
        return;
    K5VertexBuffer* current = GetCurrentAlphaBuffer();
    if (!current) {
        mesh->AdjustVertexAlpha(centre, radius, amount);
        return;
    }
    LockedAlphaStream positions(mesh->mpPositions);
    if (!positions.Data() || positions.Stride() < 12)
        return;
    LockedAlphaStream alpha(current);
    if (!alpha.Data() || alpha.Stride() < (int32_t)sizeof(float))
        return;
    const int32_t count = std::min(positions.Count(), alpha.Count());
    for (int32_t i = 0; i < count; ++i) {
        float p[3];
        std::memcpy(p, positions.Data() + (size_t)i * (size_t)positions.Stride(), sizeof(p));
        const float dx = centre.x - p[0], dy = centre.y - p[1], dz = centre.z - p[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(radius > d))
            continue;
        uint8_t* at = alpha.Data() + (size_t)i * (size_t)alpha.Stride();
        float value;
        std::memcpy(&value, at, sizeof(float));
        const float falloff = 1.0f - d / radius;
        value += falloff * falloff * amount;
        // NaN (an infinite or NaN amount) falls to 0 with the low end.
        value = value >= 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
        std::memcpy(at, &value, sizeof(float));
    }
}
