// Software rasteriser: where a vertex's elements lie (declaration or FVF) and the processing of
// single vertices, by the vertex program or by world x view x projection.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/d3d/D3DResources.h"
#include "platform/raster/RasterInternal.h"
#include "platform/raster/RasterTexels.h"
#include "platform/raster/RasterVertexRows.h"

namespace os::raster::detail {

using namespace os::d3d;
using os::d3dx::D3DXVECTOR4;

namespace {

uint32_t ElementBytes(uint8_t type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR: return 4;
    default: return 0;
    }
}

void AddElement(VertexInput* input, uint32_t stream, uint32_t offset, uint8_t type, uint8_t usage, uint8_t index)
{
    const int at = (int)input->count++;
    input->elements[at] = {stream, offset, type, usage, index};
    if (usage == D3DDECLUSAGE_POSITION && index == 0 && input->position < 0)
        input->position = at;
    else if (usage == D3DDECLUSAGE_COLOR && index == 0 && input->diffuse < 0)
        input->diffuse = at;
    else if (usage == D3DDECLUSAGE_COLOR && index == 1 && input->specular < 0)
        input->specular = at;
    else if (usage == D3DDECLUSAGE_TEXCOORD && index < 8 && input->texcoord[index] < 0)
        input->texcoord[index] = at;
}

// FVF bits the rasteriser reads: a position of three floats, two colours, up to eight sets of
// two floats.
constexpr DWORD kKnownFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;

} // namespace

bool ReadVertexInput(const DrawPacket& packet, VertexInput* input, Check* failed)
{
    *input = VertexInput();
    *failed = Check::VertexFormat;
    if (packet.declaration) {
        // The device keeps at most 64 elements before the end marker.
        for (uint32_t i = 0; i < 64 && packet.declaration[i].Stream != 0xFF; ++i) {
            const D3DVERTEXELEMENT9& e = packet.declaration[i];
            if (ElementBytes(e.Type) == 0 || e.Usage == D3DDECLUSAGE_POSITIONT || e.Stream >= 16)
                return false;
            AddElement(input, e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex);
        }
    } else {
        const DWORD fvf = packet.fvf;
        const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
        if ((fvf & ~kKnownFvf) != 0 || !(fvf & D3DFVF_XYZ) || sets > 8)
            return false;
        uint32_t offset = 0;
        AddElement(input, 0, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        offset += 12;
        if (fvf & D3DFVF_DIFFUSE) {
            AddElement(input, 0, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
            offset += 4;
        }
        if (fvf & D3DFVF_SPECULAR) {
            AddElement(input, 0, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
            offset += 4;
        }
        for (DWORD s = 0; s < sets; ++s, offset += 8)
            AddElement(input, 0, offset, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (uint8_t)s);
    }
    if (!packet.vertexShader && input->position < 0)
        return false;
    *failed = Check::UnboundStream;
    for (uint32_t i = 0; i < input->count; ++i)
        if (!packet.streams[input->elements[i].stream].bytes)
            return false;
    return true;
}

void VertexLayout::SetLive(const bool wanted[kVaryingCount])
{
    // Whole registers: a colour or a set is live when any of its components is.
    liveCount = 0;
    for (uint32_t k = 0; k < kVaryingCount; ++k) {
        const uint32_t group = k & ~3u;
        const bool any = wanted[group] || wanted[group + 1] || wanted[group + 2] || wanted[group + 3];
        slotOf[k] = any ? (int)liveCount : -1;
        if (any)
            live[liveCount++] = (uint8_t)k;
    }
    stride = 4 + liveCount;
}

void VertexProcessor::Prepare(const DrawPacket& packet, const VertexInput& input, const VertexLayout& layout)
{
    mPacket = &packet;
    mInput = &input;
    mLayout = &layout;
    mProgram = packet.vertexShader ? static_cast<const os::d3dx::ShaderProgram*>(packet.vertexShader->GetProgram())
                                   : nullptr;
    // Every element is read for a program; without one, the position and what is live.
    bool read[64] = {};
    if (mProgram) {
        // Each input register takes the element of its usage; a program that names none takes
        // the elements in the declaration's order.
        const auto& inputs = mProgram->desc.inputs;
        for (uint32_t r = 0; r < os::d3dx::kVertexInputRegisters; ++r) {
            mProgramInput[r] = -1;
            if (inputs.empty()) {
                mProgramInput[r] = r < input.count ? (int)r : -1;
            } else if (r < inputs.size()) {
                for (uint32_t i = 0; i < input.count; ++i)
                    if (input.elements[i].usage == inputs[r].Usage &&
                        input.elements[i].usageIndex == inputs[r].UsageIndex) {
                        mProgramInput[r] = (int)i;
                        break;
                    }
            }
            if (mProgramInput[r] >= 0)
                read[mProgramInput[r]] = true;
        }
    } else {
        read[input.position] = true;
        for (uint32_t g = 0; g < kVaryingCount / 4; ++g) {
            mGroupElement[g] = -1;
            if (layout.slotOf[4 * g] < 0)
                continue;
            mGroupElement[g] = g == 0 ? input.diffuse : (g == 1 ? input.specular : input.texcoord[g - 2]);
            if (mGroupElement[g] >= 0)
                read[mGroupElement[g]] = true;
        }
        // Row vectors: p x world x view x projection.
        const D3DMATRIX* steps[3] = {packet.world, packet.view, packet.projection};
        float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        for (const D3DMATRIX* step : steps) {
            if (!step)
                continue;
            float product[4][4];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    product[r][c] = m[r][0] * step->m[0][c] + m[r][1] * step->m[1][c] + m[r][2] * step->m[2][c] +
                                    m[r][3] * step->m[3][c];
            std::memcpy(m, product, sizeof m);
        }
        std::memcpy(mMatrix, m, sizeof m);
    }
    // How far into its stream each read element reaches from a vertex's start.
    mStreamCount = 0;
    uint64_t end[16] = {};
    bool used[16] = {};
    for (uint32_t i = 0; i < input.count; ++i) {
        if (!read[i])
            continue;
        const InputElement& e = input.elements[i];
        used[e.stream] = true;
        end[e.stream] = std::max<uint64_t>(end[e.stream], (uint64_t)e.offset + ElementBytes(e.type));
    }
    for (uint32_t s = 0; s < 16; ++s)
        if (used[s]) {
            mStreams[mStreamCount] = s;
            mStreamEnd[mStreamCount++] = end[s];
        }
}

// An element of type `type` at p as (x, y, z, w): missing components 0, w 1.
inline void ReadElement(uint8_t type, const uint8_t* p, float value[4])
{
    value[3] = 1.0f;
    switch (type) {
    case D3DDECLTYPE_D3DCOLOR:
        // Bytes B, G, R, A in memory; read as (r, g, b, a).
        value[0] = kUnit.v[p[2]];
        value[1] = kUnit.v[p[1]];
        value[2] = kUnit.v[p[0]];
        value[3] = kUnit.v[p[3]];
        return;
    case D3DDECLTYPE_FLOAT1:
        std::memcpy(value, p, 4);
        value[1] = value[2] = 0.0f;
        return;
    case D3DDECLTYPE_FLOAT2:
        std::memcpy(value, p, 8);
        value[2] = 0.0f;
        return;
    case D3DDECLTYPE_FLOAT3: std::memcpy(value, p, 12); return;
    default: std::memcpy(value, p, 16); return;
    }
}

inline void VertexProcessor::Read(const InputElement& e, uint64_t vertex, float value[4]) const
{
    const VertexStreamView& s = mPacket->streams[e.stream];
    ReadElement(e.type, s.bytes + vertex * s.stride + e.offset, value);
}

bool VertexProcessor::Process(int64_t vertex, float* out)
{
    // Every fetch inside its stream: the vertex's start plus the furthest element, in 64 bits
    // (a vertex number below 2^32 times a stride below 2^32 cannot wrap).
    if (vertex < 0 || vertex > (int64_t)UINT32_MAX)
        return false;
    const uint64_t n = (uint64_t)vertex;
    for (uint32_t i = 0; i < mStreamCount; ++i) {
        const VertexStreamView& s = mPacket->streams[mStreams[i]];
        if (n * s.stride + mStreamEnd[i] > s.size)
            return false;
    }
    ProcessFetched(n, out);
    return true;
}

bool VertexProcessor::CommonInput(PositionColour* out) const
{
    if (mProgram || mInput->position < 0 || mLayout->liveCount != 4 || mLayout->live[0] != 0 || mGroupElement[0] < 0)
        return false;
    const InputElement& p = mInput->elements[mInput->position];
    const InputElement& c = mInput->elements[mGroupElement[0]];
    if (p.type != D3DDECLTYPE_FLOAT3 || c.type != D3DDECLTYPE_D3DCOLOR || c.stream != p.stream ||
        (uint64_t)c.offset != (uint64_t)p.offset + 12)
        return false;
    const VertexStreamView& v = mPacket->streams[p.stream];
    *out = {v.bytes + p.offset, v.stride, &mMatrix[0][0]};
    return true;
}

uint32_t VertexProcessor::GoodRange(int64_t first, uint32_t count) const
{
    // A vertex's furthest fetch grows with its number: the vertices inside every stream are
    // those below the first one outside (checked as Process checks each).
    if (first < 0 || first > (int64_t)UINT32_MAX)
        return 0;
    uint64_t good = std::min<uint64_t>(count, (uint64_t)UINT32_MAX - (uint64_t)first + 1);
    for (uint32_t i = 0; i < mStreamCount; ++i) {
        const VertexStreamView& s = mPacket->streams[mStreams[i]];
        if (mStreamEnd[i] > s.size) {
            good = 0;
        } else if (s.stride != 0) {
            const uint64_t last = (s.size - mStreamEnd[i]) / s.stride;  // the last vertex inside
            good = last < (uint64_t)first ? 0 : std::min<uint64_t>(good, last - (uint64_t)first + 1);
        }
    }
    return (uint32_t)good;
}

uint32_t VertexProcessor::ProcessRange(int64_t first, uint32_t count, float* out)
{
    if (first < 0 || first > (int64_t)UINT32_MAX)
        return 0;
    const uint64_t good = GoodRange(first, count);
    const uint32_t stride = mLayout->stride;
    if (mProgram) {
        // Runs of vertices through the program at once: its constants are resolved once a run.
        constexpr uint32_t kRun = 32;
        // Only the registers a run uses are made (cleared), not all of them for a short run.
        alignas(os::d3dx::VertexRegisters) unsigned char storage[kRun * sizeof(os::d3dx::VertexRegisters)];
        os::d3dx::VertexRegisters* const run = reinterpret_cast<os::d3dx::VertexRegisters*>(storage);
        static_assert(std::is_trivially_destructible_v<os::d3dx::VertexRegisters>, "registers left without destruction");
        uint32_t made = 0;
        for (uint64_t at = 0; at < good; at += kRun) {
            const uint32_t n = (uint32_t)std::min<uint64_t>(kRun, good - at);
            for (; made < n; ++made)
                new (&run[made]) os::d3dx::VertexRegisters();
            for (uint32_t k = 0; k < n; ++k)
                FetchInputs((uint64_t)first + at + k, run[k]);
            run[0].c = mPacket->vertexConstants;
            os::d3dx::RunVertexPrograms(*mProgram, run, n);
            for (uint32_t k = 0; k < n; ++k)
                StoreOutputs(run[k], out + (at + k) * stride);
        }
        return (uint32_t)good;
    }
    // Without a program: what ProcessFetched does, with each element's place worked out once.
    struct Source {
        const uint8_t* bytes;  // of vertex 0
        uint64_t stride;
        uint8_t type;
        const float* fixed;  // the default when no element gives the register
    };
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f}, kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f},
                       kCoords[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    auto sourceOf = [&](int element, const float* fixed) {
        if (element < 0)
            return Source{nullptr, 0, 0, fixed};
        const InputElement& e = mInput->elements[element];
        const VertexStreamView& v = mPacket->streams[e.stream];
        return Source{v.bytes + e.offset, v.stride, e.type, nullptr};
    };
    const Source position = sourceOf(mInput->position, nullptr);
    Source groups[kVaryingCount / 4];
    uint32_t groupCount = 0;
    const VertexLayout& layout = *mLayout;
    for (uint32_t i = 0; i < layout.liveCount; i += 4) {
        const uint32_t g = layout.live[i] / 4;
        groups[groupCount++] = sourceOf(mGroupElement[g], g == 0 ? kWhite : (g == 1 ? kNone : kCoords));
    }
    float m[4][4];
    std::memcpy(m, mMatrix, sizeof m);
    // The common vertex, a position of three floats and colours of four bytes (or defaults):
    // the loop below with the element types known.
    bool common = position.type == D3DDECLTYPE_FLOAT3;
    for (uint32_t g = 0; g < groupCount; ++g)
        common = common && (groups[g].fixed || groups[g].type == D3DDECLTYPE_D3DCOLOR);
    if (common) {
        // A colour's bytes divided by 255 in float, as the table holds them.
        ColourSource colours[kVaryingCount / 4];
        for (uint32_t g = 0; g < groupCount; ++g)
            colours[g] = {groups[g].fixed ? nullptr : groups[g].bytes + (uint64_t)first * groups[g].stride,
                          groups[g].stride, groups[g].fixed};
        CommonVertices(m, position.bytes + (uint64_t)first * position.stride, position.stride, colours, groupCount,
                       good, out, stride);
        return (uint32_t)good;
    }
    for (uint64_t i = 0; i < good; ++i) {
        const uint64_t n = (uint64_t)first + i;
        float* o = out + i * stride;
        float p[4];
        ReadElement(position.type, position.bytes + n * position.stride, p);
        for (int c = 0; c < 4; ++c)
            o[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + p[3] * m[3][c];
        float* slot = o + 4;
        for (uint32_t g = 0; g < groupCount; ++g, slot += 4) {
            if (groups[g].fixed)
                std::memcpy(slot, groups[g].fixed, 16);
            else
                ReadElement(groups[g].type, groups[g].bytes + n * groups[g].stride, slot);
        }
    }
    return (uint32_t)good;
}

void VertexProcessor::FetchInputs(uint64_t n, os::d3dx::VertexRegisters& r) const
{
    for (uint32_t i = 0; i < os::d3dx::kVertexInputRegisters; ++i) {
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (mProgramInput[i] >= 0)
            Read(mInput->elements[mProgramInput[i]], n, v);
        r.v[i] = {v[0], v[1], v[2], v[3]};
    }
}

void VertexProcessor::StoreOutputs(const os::d3dx::VertexRegisters& r, float* out) const
{
    const VertexLayout& layout = *mLayout;
    float varyings[kVaryingCount];
    out[0] = r.oPos.x;
    out[1] = r.oPos.y;
    out[2] = r.oPos.z;
    out[3] = r.oPos.w;
    std::memcpy(varyings, &r.oD[0], 16);
    std::memcpy(varyings + 4, &r.oD[1], 16);
    for (uint32_t t = 0; t < 8; ++t)
        std::memcpy(varyings + 8 + 4 * t, &r.oT[t], 16);
    for (uint32_t i = 0; i < layout.liveCount; ++i)
        out[4 + i] = varyings[layout.live[i]];
}

void VertexProcessor::ProcessFetched(uint64_t n, float* out)
{
    const VertexLayout& layout = *mLayout;
    if (mProgram) {
        os::d3dx::VertexRegisters r;
        r.c = mPacket->vertexConstants;
        FetchInputs(n, r);
        os::d3dx::RunVertexProgram(*mProgram, r);
        StoreOutputs(r, out);
        return;
    }
    float p[4];
    Read(mInput->elements[mInput->position], n, p);
    for (int c = 0; c < 4; ++c)
        out[c] = p[0] * mMatrix[0][c] + p[1] * mMatrix[1][c] + p[2] * mMatrix[2][c] + p[3] * mMatrix[3][c];
    // Live colours and sets, whole registers in order.
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f}, kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f},
                       kCoords[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float* slot = out + 4;
    for (uint32_t i = 0; i < layout.liveCount; i += 4, slot += 4) {
        const uint32_t g = layout.live[i] / 4;
        if (mGroupElement[g] >= 0)
            Read(mInput->elements[mGroupElement[g]], n, slot);
        else
            std::memcpy(slot, g == 0 ? kWhite : (g == 1 ? kNone : kCoords), 16);
    }
}

} // namespace os::raster::detail
