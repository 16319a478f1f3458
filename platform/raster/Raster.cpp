// Software rasteriser: the checks of a packet, the assembly of its primitives from the vertex
// range (each vertex processed once) and the counters.
#include "platform/raster/Raster.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/raster/RasterInternal.h"

namespace os::raster {

using namespace os::d3d;
using namespace os::raster::detail;

namespace {

ReportHook sReportHook = nullptr;

const char* const kCheckNames[kCheckCount] = {
    "target format", "depth format", "primitive type",      "vertex format", "unbound stream", "vertex range",
    "index range",   "stream fetch", "non-finite position", "lighting",      "feedback",
};

const char* const kCheckMeanings[kCheckCount] = {
    "a draw into a target that is not A8R8G8B8 or X8R8G8B8 was dropped",
    "a draw with a depth surface that is not D24S8 was dropped",
    "a draw of points or a line strip was dropped",
    "a draw whose vertices hold other than FLOAT1-4 and D3DCOLOR elements (or another FVF) was dropped",
    "a draw that reads a stream with no buffer bound was dropped",
    "a draw spanning more than 16 M vertices was dropped",
    "a primitive with an index outside the draw's range was dropped",
    "a primitive reading outside its vertex stream was dropped",
    "a primitive with a position that is not finite was dropped",
    "a draw asked for LIGHTING without a vertex program; it is drawn unlit",
    "a draw samples the texture it draws into",
};

uint64_t PrimitiveVertices(D3DPRIMITIVETYPE type, uint64_t count)
{
    switch (type) {
    case D3DPT_LINELIST: return 2 * count;
    case D3DPT_TRIANGLELIST: return 3 * count;
    case D3DPT_TRIANGLESTRIP: case D3DPT_TRIANGLEFAN: return count + 2;
    default: return 0;
    }
}

constexpr uint32_t kUnset = 0xFFFFFFFFu;
constexpr uint32_t kFailed = 0xFFFFFFFEu;

} // namespace

const char* CheckName(Check check) { return (uint32_t)check < kCheckCount ? kCheckNames[(uint32_t)check] : ""; }

void SetReportHook(ReportHook hook) { sReportHook = hook; }

struct Rasteriser::Impl {
    CheckCounts frame, total;
    bool reported[kCheckCount] = {};
    uint64_t lastFrame = 0;
    uint64_t primitives = 0, pixels = 0;

    DxtCache cache;
    PixelStage pixelStage;
    Pipeline pipeline;
    VertexInput input;
    VertexLayout layout;
    VertexProcessor processor;

    // Processed vertices, layout.stride floats each, and where each vertex of the range went.
    std::vector<float> vertices;
    std::vector<uint32_t> slots;
    std::unordered_map<uint64_t, uint32_t> sparseSlots;
    bool dense = true;
    // For an indexed draw of triangles, each processed vertex's clip code and screen place,
    // worked out once however many triangles share it (by the vertex's place in `vertices`).
    std::vector<Pipeline::PreparedVertex> indexedPrepared;
    bool prepareIndexed = false;
    // A batch of a triangle list's vertices, processed and prepared together.
    std::vector<float> batch;
    std::vector<Pipeline::PreparedVertex> prepared;

    void Count(Check check, uint64_t n = 1)
    {
        frame.counts[(uint32_t)check] += n;
        total.counts[(uint32_t)check] += n;
        if (!reported[(uint32_t)check]) {
            reported[(uint32_t)check] = true;
            if (sReportHook) {
                char line[256];
                std::snprintf(line, sizeof line, "Rasteriser: %s (\"%s\"; further ones are only counted)\n",
                              kCheckMeanings[(uint32_t)check], kCheckNames[(uint32_t)check]);
                sReportHook(line);
            }
        }
    }

    bool Checks(const DrawPacket& packet);
    void Run(const DrawPacket& packet);
    // Where the processed vertex `vertex` of the streams lies in `vertices` (in strides),
    // keyed by `key` in the slots; kFailed when a fetch failed. Processing may move the storage,
    // so pointers are taken once a primitive's vertices are all processed.
    uint32_t VertexOf(uint64_t key, int64_t vertex);
    // VertexOf for an unset slot of the dense slots while the draw's triangles take prepared
    // vertices: the vertex and the unset ones after it processed and prepared together.
    uint32_t VertexRunOf(uint64_t key, int64_t vertex);
    void Primitive(const float* const* v, bool flip, D3DPRIMITIVETYPE type);
};

bool Rasteriser::Impl::Checks(const DrawPacket& packet)
{
    const D3DFORMAT target = packet.targets[0].format;
    if (!packet.targets[0].bits || (target != D3DFMT_A8R8G8B8 && target != D3DFMT_X8R8G8B8)) {
        Count(Check::TargetFormat);
        return false;
    }
    if (packet.depthStencil.bits && packet.depthStencil.format != D3DFMT_D24S8) {
        Count(Check::DepthFormat);
        return false;
    }
    if (PrimitiveVertices(packet.type, packet.primitiveCount) == 0 || packet.type == D3DPT_POINTLIST ||
        packet.type == D3DPT_LINESTRIP) {
        Count(Check::PrimitiveType);
        return false;
    }
    Check failed;
    if (!ReadVertexInput(packet, &input, &failed)) {
        Count(failed);
        return false;
    }
    const uint64_t range = packet.indexBytes ? packet.numVertices : PrimitiveVertices(packet.type, packet.primitiveCount);
    if (range > kMaxVertexRange) {
        Count(Check::VertexRange);
        return false;
    }
    return true;
}

uint32_t Rasteriser::Impl::VertexOf(uint64_t key, int64_t vertex)
{
    uint32_t* slot;
    if (dense) {
        slot = &slots[key];
        if (*slot == kUnset && prepareIndexed)
            return VertexRunOf(key, vertex);
    } else {
        slot = &sparseSlots.emplace(key, kUnset).first->second;
    }
    if (*slot == kUnset) {
        const size_t at = vertices.size();
        vertices.resize(at + layout.stride);
        if (processor.Process(vertex, &vertices[at])) {
            *slot = (uint32_t)(at / layout.stride);
            if (prepareIndexed) {
                // Its varyings pointer is set again when a triangle takes it (the storage may move).
                indexedPrepared.resize((size_t)*slot + 1);
                pipeline.PrepareVertices(&vertices[at], 1, &indexedPrepared[*slot]);
            }
        } else {
            vertices.resize(at);
            *slot = kFailed;
        }
    }
    return *slot;
}

uint32_t Rasteriser::Impl::VertexRunOf(uint64_t key, int64_t vertex)
{
    // The vertices from this one on whose slots are still unset, processed as a run (each
    // vertex of the range at most once a draw, so a run never does more than the range holds).
    constexpr uint32_t kRun = 32;
    uint32_t count = 1;
    while (count < kRun && key + count < slots.size() && slots[key + count] == kUnset)
        ++count;
    const size_t stride = layout.stride, at = vertices.size();
    vertices.resize(at + count * stride);
    const uint32_t good = processor.ProcessRange(vertex, count, &vertices[at]);
    vertices.resize(at + good * stride);
    if (good == 0) {
        slots[key] = kFailed;
        return kFailed;
    }
    const uint32_t first = (uint32_t)(at / stride);
    for (uint32_t i = 0; i < good; ++i)
        slots[key + i] = first + i;
    // Their varyings pointers are set again when a triangle takes them (the storage may move).
    indexedPrepared.resize((size_t)first + good);
    pipeline.PrepareVertices(&vertices[at], good, &indexedPrepared[first]);
    return first;
}

void Rasteriser::Impl::Primitive(const float* const* v, bool flip, D3DPRIMITIVETYPE type)
{
    const bool lines = type == D3DPT_LINELIST;
    for (int i = 0; i < (lines ? 2 : 3); ++i)
        if (!v[i]) {
            Count(Check::StreamFetch);
            return;
        }
    const bool finite = lines ? pipeline.Line(v[0], v[1]) : pipeline.Triangle(v[0], v[1], v[2], flip);
    if (!finite)
        Count(Check::NonFinitePosition);
}

void Rasteriser::Impl::Run(const DrawPacket& packet)
{
    if (packet.frame != lastFrame) {
        frame = CheckCounts();
        lastFrame = packet.frame;
    }
    if (!Checks(packet))
        return;
    if (packet.renderStates[D3DRS_LIGHTING] && !packet.vertexShader)
        Count(Check::Lighting);
    bool wanted[kVaryingCount];
    pixelStage.Prepare(packet, cache, wanted);
    if (pixelStage.SamplesTarget(packet))
        Count(Check::Feedback);
    layout.SetLive(wanted);
    processor.Prepare(packet, input, layout);
    const uint64_t before = pipeline.primitivesDrawn, pixelsBefore = pipeline.pixelsWritten;
    if (pipeline.Prepare(packet, layout, pixelStage)) {
        const D3DPRIMITIVETYPE type = packet.type;
        const uint64_t count = packet.primitiveCount;
        const uint32_t perPrimitive = type == D3DPT_LINELIST ? 2 : 3;
        // Vertex number k of the primitive sequence (list, strip or fan order).
        auto sequence = [&](uint64_t p, uint32_t i) -> uint64_t {
            switch (type) {
            case D3DPT_TRIANGLESTRIP: return p + i;
            case D3DPT_TRIANGLEFAN: return i == 0 ? 0 : p + i;
            default: return p * perPrimitive + i;
            }
        };
        vertices.clear();
        if (packet.indexBytes) {
            // Indexed: every index checked against the range, each vertex of it processed once.
            const uint64_t range = packet.numVertices;
            const uint64_t indexSize = packet.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
            const uint64_t indexCount = PrimitiveVertices(type, count);
            // Slots for the whole range when the indices may well visit most of it; else a map.
            dense = range <= 4 * indexCount + 65536;
            if (dense)
                slots.assign(range, kUnset);
            else
                sparseSlots.clear();
            prepareIndexed = type != D3DPT_LINELIST;
            indexedPrepared.clear();
            const bool wide = indexSize == 4;
            for (uint64_t p = 0; p < count; ++p) {
                uint32_t slot[3] = {kFailed, kFailed, kFailed};
                bool inRange = true;
                for (uint32_t i = 0; i < perPrimitive; ++i) {
                    const uint64_t at = ((uint64_t)packet.startIndex + sequence(p, i)) * indexSize;
                    uint32_t index = 0;
                    if (at + indexSize > packet.indexSize) {
                        inRange = false;
                        break;
                    }
                    // Read at its own width (a copy of a variable length goes byte by byte, and
                    // the word read back from those bytes waits for them).
                    if (wide) {
                        std::memcpy(&index, packet.indexBytes + at, 4);
                    } else {
                        uint16_t half;
                        std::memcpy(&half, packet.indexBytes + at, 2);
                        index = half;
                    }
                    if (index < packet.minVertexIndex || (uint64_t)index - packet.minVertexIndex >= range) {
                        inRange = false;
                        break;
                    }
                    slot[i] = VertexOf(index - packet.minVertexIndex, (int64_t)packet.baseVertexIndex + index);
                    if (slot[i] == kFailed)
                        break;
                }
                if (!inRange) {
                    Count(Check::IndexRange);
                    continue;
                }
                const float* v[3] = {};
                for (uint32_t i = 0; i < perPrimitive; ++i)
                    v[i] = slot[i] == kFailed ? nullptr : &vertices[(size_t)slot[i] * layout.stride];
                if (prepareIndexed && v[0] && v[1] && v[2]) {
                    // Primitive's triangle from the vertices prepared once.
                    Pipeline::PreparedVertex ready[3];
                    for (uint32_t i = 0; i < 3; ++i) {
                        ready[i] = indexedPrepared[slot[i]];
                        ready[i].s.v = v[i] + 4;
                    }
                    if (!pipeline.Triangle(v[0], v[1], v[2], ready[0], ready[1], ready[2],
                                           type == D3DPT_TRIANGLESTRIP && (p & 1)))
                        Count(Check::NonFinitePosition);
                    continue;
                }
                Primitive(v, type == D3DPT_TRIANGLESTRIP && (p & 1), type);
            }
            prepareIndexed = false;
        } else if (type == D3DPT_TRIANGLELIST) {
            // Vertices in order, three a triangle: processed and prepared in batches. The
            // vertices whose fetches lie inside their streams lead each batch.
            constexpr uint32_t kBatch = Pipeline::kListBatch;
            batch.resize((size_t)kBatch * layout.stride);
            prepared.resize(kBatch);
            const uint64_t total = 3 * count;
            // The common vertex (a position and a colour) goes from its stream to the screen
            // in one pass where the list's triangles are set up in groups.
            VertexProcessor::PositionColour common;
            const bool streams = pipeline.CanPrepareListStreams() && processor.CommonInput(&common);
            // (In that pass the next batch's count is found a batch early: see below.)
            uint32_t nextGood = streams ? processor.GoodRange((int64_t)packet.startVertex, (uint32_t)std::min<uint64_t>(kBatch, total)) : 0;
            for (uint64_t first = 0; first < total; first += kBatch) {
                const uint32_t n = (uint32_t)std::min<uint64_t>(kBatch, total - first);
                const int64_t at = (int64_t)packet.startVertex + (int64_t)first;
                uint32_t good;
                if (streams) {
                    good = nextGood;
                    pipeline.PrepareListStreams(common, (uint64_t)at, good, &processor, batch.data());
                    // The next batch's vertices inside the stream are asked for while this one
                    // is drawn (the stream is read once, and its lines would otherwise be
                    // waited for at the start of each batch).
                    nextGood = 0;
                    if (first + kBatch < total && good == n) {
                        nextGood = processor.GoodRange(at + kBatch, (uint32_t)std::min<uint64_t>(kBatch, total - first - kBatch));
                        if (nextGood) {
                            // (From the first vertex's position to the last one's colour.)
                            const uint8_t* from = common.bytes + (uint64_t)(at + kBatch) * common.stride;
                            const uint64_t span = (uint64_t)(nextGood - 1) * common.stride + 16;
                            for (uint64_t b = 0; b < span; b += 64)
                                __builtin_prefetch(from + b);
                        }
                    }
                } else {
                    good = processor.ProcessRange(at, n, batch.data());
                    pipeline.PrepareList(batch.data(), good, prepared.data());
                }
                // The triangles whose three vertices were fetched, then those that were not.
                const uint32_t whole = std::min(n, good) / 3;
                if (const uint32_t failed = pipeline.TriangleList(batch.data(), prepared.data(), whole))
                    Count(Check::NonFinitePosition, failed);
                if (n / 3 > whole)
                    Count(Check::StreamFetch, n / 3 - whole);
            }
        } else {
            // Vertices in order: a window of the last three (a fan: its first and the last two)
            // holds each vertex once.
            float store[4][4 + kVaryingCount];
            uint64_t keys[4] = {~0ull, ~0ull, ~0ull, ~0ull};
            bool fetched[4] = {};
            for (uint64_t p = 0; p < count; ++p) {
                const float* v[3] = {};
                for (uint32_t i = 0; i < perPrimitive; ++i) {
                    const uint64_t k = sequence(p, i);
                    const uint32_t w = type == D3DPT_TRIANGLEFAN ? (k == 0 ? 3 : (uint32_t)(k % 2)) : (uint32_t)(k % 3);
                    if (keys[w] != k) {
                        keys[w] = k;
                        fetched[w] = processor.Process((int64_t)packet.startVertex + (int64_t)k, store[w]);
                    }
                    v[i] = fetched[w] ? store[w] : nullptr;
                }
                Primitive(v, type == D3DPT_TRIANGLESTRIP && (p & 1), type);
            }
        }
    }
    primitives += pipeline.primitivesDrawn - before;
    pixels += pipeline.pixelsWritten - pixelsBefore;
    cache.EndDraw();
    // The per-draw buffers are kept for the next draw, unless one very large draw grew them.
    constexpr size_t kKeptBytes = 16u << 20;
    if (vertices.capacity() * sizeof(float) > kKeptBytes) {
        vertices.clear();
        vertices.shrink_to_fit();
    }
    if (slots.capacity() * sizeof(uint32_t) > kKeptBytes) {
        slots.clear();
        slots.shrink_to_fit();
    }
    if (indexedPrepared.capacity() * sizeof(Pipeline::PreparedVertex) > kKeptBytes) {
        indexedPrepared.clear();
        indexedPrepared.shrink_to_fit();
    }
    if (sparseSlots.bucket_count() > (1u << 20))
        std::unordered_map<uint64_t, uint32_t>().swap(sparseSlots);
}

Rasteriser::Rasteriser() : mImpl(new Impl) {}
Rasteriser::~Rasteriser() = default;

void Rasteriser::Draw(const DrawPacket& packet) { mImpl->Run(packet); }

const CheckCounts& Rasteriser::FrameCounts() const { return mImpl->frame; }
const CheckCounts& Rasteriser::TotalCounts() const { return mImpl->total; }

void Rasteriser::ResetCounts()
{
    mImpl->frame = CheckCounts();
    mImpl->total = CheckCounts();
}

uint64_t Rasteriser::PrimitivesDrawn() const { return mImpl->primitives; }
uint64_t Rasteriser::PixelsWritten() const { return mImpl->pixels; }
uint64_t Rasteriser::DxtCacheBytes() const { return mImpl->cache.Bytes(); }

Rasteriser* InstallFromEnvironment()
{
    const char* setting = std::getenv("QV_RASTER");
    if (setting && std::strcmp(setting, "off") == 0) {
        SetDrawSink(nullptr);
        return nullptr;
    }
    static Rasteriser rasteriser;
    // Taken out again before the rasteriser itself goes at exit.
    static const bool removal = [] { return std::atexit([] { SetDrawSink(nullptr); }) == 0; }();
    (void)removal;
    SetDrawSink(&rasteriser);
    return &rasteriser;
}

} // namespace os::raster
