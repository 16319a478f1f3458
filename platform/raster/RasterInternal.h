#pragma once
// Software rasteriser, its parts: the vertex input (declaration or FVF), vertex processing, the
// texture units, the pixel stage and the per-draw pipeline that clips, sets up and covers
// primitives. Raster.cpp checks packets, assembles primitives and drives them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d/D3DSinks.h"
#include "platform/d3dx/D3DXShader.h"
#include "platform/raster/Raster.h"

namespace os::raster::detail {

using os::d3d::D3DFORMAT;
using os::d3d::DrawPacket;
using os::d3d::DWORD;

// What a pixel reads of its primitive: the colours v0 (diffuse) and v1 (specular), then the
// texture coordinate sets t0-t7, four components each; component k is colour k / 4 for k < 8
// and set (k - 8) / 4 above.
constexpr uint32_t kVaryingCount = 40;
constexpr uint32_t kColourComponents = 8;

// ---- Vertex input -------------------------------------------------------------------------------

struct InputElement {
    uint32_t stream = 0;
    uint32_t offset = 0;
    uint8_t type = 0;  // FLOAT1-4 or D3DCOLOR
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
};

// The elements a vertex is read from, from the declaration or the FVF; for the path without a
// program, which element gives the position, the two colours and each texture set (-1: none).
struct VertexInput {
    InputElement elements[64];
    uint32_t count = 0;
    int position = -1;
    int diffuse = -1;
    int specular = -1;
    int texcoord[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Reads the packet's declaration or FVF; false with the check that fails (vertex format or
// unbound stream).
bool ReadVertexInput(const DrawPacket& packet, VertexInput* input, Check* failed);

// Which varying components the pixel stage reads, and where a processed vertex keeps them: a
// vertex is `stride` floats, the clip-space position (x, y, z, w) and then the live components
// in order.
struct VertexLayout {
    uint8_t live[kVaryingCount] = {};
    uint32_t liveCount = 0;
    uint32_t stride = 4;
    // The slot of component k after the position, or -1 when it is not live.
    int slotOf[kVaryingCount] = {};

    void SetLive(const bool wanted[kVaryingCount]);
};

// Fetches and processes single vertices of one draw.
class VertexProcessor {
public:
    void Prepare(const DrawPacket& packet, const VertexInput& input, const VertexLayout& layout);
    // Vertex `vertex` of the streams into `out` (layout.stride floats); false when one of its
    // fetches lies outside its stream.
    bool Process(int64_t vertex, float* out);
    // Vertices first, first + 1, ... of the streams into `out`, one after another: processes
    // the leading ones whose fetches all lie inside their streams (as Process would) and
    // answers how many; the rest fail.
    uint32_t ProcessRange(int64_t first, uint32_t count, float* out);
    // How many of `count` vertices from `first` ProcessRange would process.
    uint32_t GoodRange(int64_t first, uint32_t count) const;
    // Without a program, for a position of three floats followed in its stream by the colour
    // of four bytes that is the only live register: where vertex 0's position lies, the
    // stride, and world x view x projection (row vectors). False for any other input.
    struct PositionColour {
        const uint8_t* bytes;
        uint64_t stride;
        const float* matrix;  // 4 x 4
    };
    bool CommonInput(PositionColour* out) const;

private:
    // A vertex whose fetches were checked.
    void ProcessFetched(uint64_t n, float* out);
    // A program's input registers of a vertex whose fetches were checked.
    void FetchInputs(uint64_t n, os::d3dx::VertexRegisters& r) const;
    // A program's results as a processed vertex (layout.stride floats).
    void StoreOutputs(const os::d3dx::VertexRegisters& r, float* out) const;
    // Element e of a vertex whose fetches were checked.
    void Read(const InputElement& e, uint64_t vertex, float value[4]) const;

    const DrawPacket* mPacket = nullptr;
    const VertexInput* mInput = nullptr;
    const VertexLayout* mLayout = nullptr;
    const os::d3dx::ShaderProgram* mProgram = nullptr;
    int mProgramInput[os::d3dx::kVertexInputRegisters] = {};  // element of each input register
    float mMatrix[4][4] = {};                                 // world x view x projection
    // The streams a vertex reads and how far past a vertex's start each reads.
    uint32_t mStreams[16] = {};
    uint64_t mStreamEnd[16] = {};
    uint32_t mStreamCount = 0;
    // Without a program: the element of each live colour or set (-1: the default).
    int mGroupElement[kVaryingCount / 4] = {};
};

// ---- Texture units ------------------------------------------------------------------------------

class DxtCache;

// How a unit reads its texels.
enum class TexelKind : uint8_t {
    None,       // no texture: every sample is (0, 0, 0, 1)
    Bgra32,     // 4 bytes B, G, R, A (A8R8G8B8, and decoded DXT levels)
    Bgrx32,     // X8R8G8B8: alpha reads 1
    Colour,     // another colour format, a texel at a time
    Bump,       // V8U8, L6V5U5, X8L8V8U8: signed du and dv, unsigned luminance
    DxtBlocks,  // DXT levels the cache could not hold: a block decoded for each read
};

struct UnitLevel {
    const uint8_t* bits = nullptr;
    uint64_t pitch = 0;
    uint32_t width = 0, height = 0;
    double fw = 0, fh = 0;        // the sizes as doubles
    uint32_t maskX = 0, maskY = 0;  // size - 1 for a side that is a power of two, else 0
    uint64_t changes = 0;           // the level's change counter
};

// What the rows of quads read of a level with a float copy, in the lanes they use it in: the
// sizes (as floats and doubles), the masks of the wrap and the shift of a row's offset.
struct QuadLevelLanes {
    alignas(32) float fw[8];
    alignas(32) float fh[8];
    alignas(32) int32_t maskX[8];
    alignas(32) int32_t maskY[8];
    double fwd = 0, fhd = 0;
    int32_t shift = 0;
    const float* texels = nullptr;
    // The level's footprint copy (null: read `texels`) and the shift of its row offset.
    const float* foot = nullptr;
    int32_t footShift = 0;
};

// Rows of a 32-bit level as channel values, for the bilinear row samples of one draw: a row's
// texels are made in whole chunks as samples first read them (one stretch of a row widened as
// needed), and the last kSlots rows read
// are kept (row y in slot y % kSlots). Texels read directly after every such draw's change:
// PixelStage::Prepare forgets the rows, and gives none to a draw that samples its own target.
// With the wide samples the rows are channel planes (a row's r values, then its g, b and a
// values, PlaneStride() floats apart, each plane padded so that 16 floats can be loaded from
// any of its texels), which eight pixels' samples read in vector lanes; otherwise four floats
// r, g, b, a a texel.
struct UnitRows {
    static constexpr uint32_t kSlots = 8;
    static constexpr uint32_t kChunk = 16;  // texels made at a time
    static constexpr uint32_t kMaxWidth = 8192;  // wider levels are read directly
    // Forgets every row.
    void Reset() { valid = false; }
    // Row y of `l` with its texels x0..x1 made (y below the level's height, x1 below its width).
    const float* Row(const UnitLevel& l, bool x8, uint32_t y, uint32_t x0, uint32_t x1);
    // Whether the rows Row gives are channel planes, and the floats from one plane to the next.
    bool Planar() const { return planar; }
    size_t PlaneStride() const { return planeStride; }

private:
    bool valid = false;
    const uint8_t* bits = nullptr;
    uint64_t pitch = 0;
    uint32_t width = 0;
    bool x8 = false;
    bool planar = false;
    size_t planeStride = 0;
    int64_t tag[kSlots] = {};
    // Each slot's texels [madeLo, madeHi) are made (one stretch).
    uint32_t madeLo[kSlots] = {}, madeHi[kSlots] = {};
    std::unique_ptr<float[]> texels;
    size_t capacity = 0;  // floats
    // Texels [x, end) of a row (its bytes at `source`) into `row`, in the rows' layout.
    void Make(float* row, const uint8_t* source, uint32_t x, uint32_t end) const;
};

// Whether perspective triangles of a lone texture stage go by rows of quads (the same results
// as quad by quad); answers the setting before. On by default; tests turn it off to compare.
bool SetDirectQuads(bool on);

// The sampler's row functions keep a 64-bit mask of their pixels: longer rows are sampled in
// parts of this many pixels (the point rows of 32-bit texels, which keep no mask, whole).
constexpr uint32_t kSampleRowPart = 64;

// One stage's texture with its sampler states, sampled a 2 x 2 quad at a time: the level of
// detail comes from the quad's differences.
struct TextureUnit {
    TexelKind kind = TexelKind::None;
    uint32_t textureId = 0;
    D3DFORMAT format = os::d3d::D3DFMT_UNKNOWN;
    uint32_t texelBytes = 0;
    uint32_t levelCount = 0;
    UnitLevel levels[os::d3d::kMaxTextureLevels];
    DWORD addressU = 1, addressV = 1;
    float border[4] = {};
    DWORD magFilter = 1, minFilter = 1, mipFilter = 0;
    float lodBias = 0.0f;
    uint32_t baseLevel = 0;
    bool needsLod = false;  // whether the level of detail changes anything
    // Where the bilinear row samples of 32-bit texels keep converted rows; none: read directly.
    UnitRows* rows = nullptr;

    // Binds stage/sampler `index` of the packet; DXT levels come decoded from the cache.
    void Bind(const DrawPacket& packet, uint32_t index, DxtCache& cache);
    // The colours (r, g, b, a) at the four pixels' coordinates (u, v).
    void SampleQuad(const float u[4], const float v[4], float out[4][4]) const;
    // The colours at `count` pixels' coordinates (x, y) when the level needs no neighbours
    // (needsLod false): what SampleQuad gives each of them.
    // Coordinates and results lie `coordStride` and `outStride` bytes apart.
    void SampleRow(const os::d3dx::D3DXVECTOR4* coords, size_t coordStride, uint32_t count, float* out,
                   size_t outStride) const;
    // For each of `count` pixels (at most kPixelRowLength), the sum over k < taps (at most 8)
    // of weights[k] x what SampleRow gives at its coordinates with offsets[k] added to x (axis
    // 0) or y (axis 1), added in float from zero in k's order. Only for bilinear 32-bit levels
    // with converted rows: false, nothing written, otherwise.
    bool SampleRowTaps(const os::d3dx::D3DXVECTOR4* coords, size_t coordStride, uint32_t count, uint32_t axis,
                       const float* offsets, const float* weights, uint32_t taps, float* out, size_t outStride) const;

    // SampleRow for coordinates given as planes (pixel i at (xs[i], ys[i]); `sameY`: ys holds
    // one float all along), the results four floats apart: the same results.
    void SampleRowPlanes(const float* xs, const float* ys, bool sameY, uint32_t count, float* out) const;
    // SampleRowPlanes into channel planes `pitch` floats apart (the same values), for rows whose
    // samples take the whole-row paths; false, nothing written, for any other.
    bool SampleRowChannelPlanes(const float* xs, const float* ys, bool sameY, uint32_t count, float* planes,
                                size_t pitch) const;
    // SampleRowTaps for coordinates given as planes, the sums four floats apart: the same results.
    bool SampleRowTapsPlanes(const float* xs, const float* ys, bool sameX, bool sameY, uint32_t count, uint32_t axis,
                             const float* offsets, const float* weights, uint32_t taps, float* out) const;
    // SampleRowTapsPlanes packed into 32-bit words (B, G, R, A bytes, `orBits` set in each) in
    // 16-bit fixed point over the level's bytes: each channel within a step of the exact sums,
    // a texel's own bytes where the taps lie on its centre. Only for screen rows of clamped
    // bilinear 32-bit levels whose taps along u are as far apart as the pixels (and v the same
    // along the row), or whose taps along v read a texel column a pixel: false, nothing
    // written, otherwise.
    bool SampleRowTapsWords(const float* xs, const float* ys, bool sameX, bool sameY, uint32_t count, uint32_t axis,
                            const float* offsets, const float* weights, uint32_t taps, uint32_t* out,
                            uint32_t orBits) const;

    template <TexelKind K>
    void Texel(const UnitLevel& level, uint32_t x, uint32_t y, float out[4]) const;
    template <TexelKind K>
    void SampleLevel(const UnitLevel& level, bool linear, float u, float v, float out[4]) const;
    // SampleLevel where a texel lies outside the level.
    template <TexelKind K>
    void SampleEdge(const UnitLevel& level, bool linear, float u, float v, float out[4]) const;
    template <TexelKind K>
    void SampleQuadAs(const float u[4], const float v[4], float out[4][4]) const;
    // The level and filter for texel steps whose larger square is rho2 (level 0 texels a
    // pixel): `between` is the next level's weight.
    void ChooseLevel(float rho2, uint32_t* level, float* between, bool* linear) const;
    // ChooseLevel for a unit that needs the level, without a bias, with point or no mips: the
    // level only depends on which of the intervals between rho2 = 1, 2, 8, 32, ... (lod 0, 0.5,
    // 1.5, 2.5, ...) holds rho2, and its exponent says so unless rho2 lies within 2^-12 of a
    // bound. False there (and for rho2 not normal and finite), where the logarithm decides.
    bool LevelByExponent(float rho2, uint32_t* level, bool* linear) const
    {
        uint32_t bits;
        std::memcpy(&bits, &rho2, 4);
        const int32_t exponent = (int32_t)(bits >> 23) - 127;  // rho2 >= 0 or NaN: no sign bit
        const uint32_t mantissa = bits & 0x7FFFFFu;
        constexpr uint32_t kNear = 1u << 11;  // 2^-12 of the mantissa's range
        const bool lowNear = mantissa < kNear, highNear = mantissa >= 0x800000u - kNear;
        if (!(bits < 0x7F800000u && exponent >= -126))
            return false;
        // Normal, finite and positive: the bounds are at exponents 0 (lod 0) and odd ones.
        if (exponent < 0) {
            if (exponent == -1 && highNear)
                return false;
            *level = baseLevel;  // lod below 0
            *linear = magFilter >= os::d3d::D3DTEXF_LINEAR;
            return true;
        }
        if ((exponent & 1) ? lowNear : (highNear || (exponent == 0 && lowNear)))
            return false;
        // The nearest level (none without mips), at least the base, at most the last.
        *linear = minFilter >= os::d3d::D3DTEXF_LINEAR;
        uint32_t l = mipFilter == os::d3d::D3DTEXF_POINT ? (uint32_t)(exponent + 1) >> 1 : baseLevel;
        if (l < baseLevel)
            l = baseLevel;
        if (l >= levelCount - 1)
            l = levelCount - 1;
        *level = l;
        return true;
    }
};

// Decoded DXT levels, kept until the level's change counter moves, within kDxtCacheBytes, the
// least recently used dropped first. Levels used by the draw in progress are kept.
class DxtCache {
public:
    DxtCache();
    ~DxtCache();
    // The level decoded to B, G, R, A rows of width x 4 bytes; null when it cannot be held.
    const uint8_t* Get(uint32_t textureId, uint32_t level, const os::d3d::TextureView& view);
    // Ends the draw's hold on its levels.
    void EndDraw();
    uint64_t Bytes() const;

private:
    struct Impl;
    Impl* mImpl;
};

// ---- Pixel stage --------------------------------------------------------------------------------

// The most columns a DirectQuadRow spans.
constexpr int32_t kDirectQuadColumns = 60;

// A row of 2 x 2 quads of a perspective triangle whose lone stage reads its texture (under a
// diffuse colour that is the same at every pixel): rows y and y + 1, quads from x0 (even) up
// to x1 (at most kDirectQuadColumns on), each row's pixels [spans[r][0], spans[r][1]). A
// pixel's coordinate is (row + dx offset) / (q + qdx offset), as the quads interpolate it,
// offset the pixel centre's distance from the origin (exact in float); a coordinate without a
// plane is `row` itself.
// No member initialisers: a batch of rows is left uninitialised until filled.
struct DirectQuadRow {
    int32_t y, x0, x1;
    int32_t spans[2][2];
    float offset0;  // the offset of pixel x0
    // Row parts of rows y and y + 1: u, v, q and an unused lane.
    alignas(16) float parts[2][4];
    double zRow[2];  // depth: zRow + zdx offset
};

// What every row pair of a triangle shares.
struct DirectQuadSteps {
    float udx, vdx, qdx;
    bool uPlane, vPlane;
    int32_t xLimit;  // pixels left of it lie inside the target's and the depth surface's rows
    double zdx;
};

// The colours a primitive's pixels get and what happens to them: the pixel program or the
// texture stages, then alpha test, depth, blending and the write into the target.
class PixelStage {
public:
    // Reads the packet's pixel states; marks the varying components the stage reads.
    void Prepare(const DrawPacket& packet, DxtCache& cache, bool wanted[kVaryingCount]);
    // Whether the draw samples a texture whose memory is the target's or the depth surface's.
    bool SamplesTarget(const DrawPacket& packet) const;
    // Whether unit i's texture is the target's or the depth surface's memory.
    bool UnitSamplesTarget(const DrawPacket& packet, uint32_t i) const;

    // A primitive whose varyings are the same at every pixel and that reads no texture gets one
    // colour: false when the stage needs each pixel (a program, a texture).
    bool CanShadeConstant() const { return !mProgram && !mReadsTexture; }
    // A lone stage reading its texture (times a diffuse colour that must be the same at every
    // pixel) can shade rows of an affine triangle directly: its coordinate set; -1 when not.
    int DirectSet() const { return mDirect ? (int)mStages[0].texcoord : -1; }
    // Fixes level and filter from the coordinates' steps a pixel, and the diffuse colour.
    void BeginDirectSpans(float dudx, float dudy, float dvdx, float dvdy, const float diffuse[4]);
    // A row [x0, x1) with coordinates uRow + uStep x and vRow + vStep x, depth as WriteSpan,
    // where x = (x + 0.5 - xOrigin) in float.
    uint32_t WriteDirectSpan(int32_t y, int32_t x0, int32_t x1, float uRow, float uStep, float vRow, float vStep,
                             double zRow, double zStep, double xOrigin);
    // The colour of such a primitive from its varyings (kVaryingCount components), kept for
    // WriteSpan; false when the alpha test discards it.
    bool ShadeConstant(const float varyings[kVaryingCount]);
    // Whether WriteDirectQuads can take the quads of this draw's perspective triangles (a
    // direct stage on a 32-bit texture that is not the target, written plainly, no alpha test).
    bool DirectQuads() const
    {
        return mDirect && mPlainWrite && !mAlphaTest && !mFeedback &&
               (mUnits[0].kind == TexelKind::Bgra32 || mUnits[0].kind == TexelKind::Bgrx32);
    }
    // The quads of `count` rows of one triangle shaded and written as ShadeQuad and WriteQuad
    // do each (`diffuse` the diffuse colour of every pixel). Answers the pixels written.
    uint32_t WriteDirectQuads(const DirectQuadSteps& steps, const DirectQuadRow* rows, uint32_t count,
                              const float diffuse[4]);
    // Colours of a quad whose inputs are in `regs` (v0, v1, t0-t7 per pixel).
    void ShadeQuad(os::d3dx::PixelQuadRegisters& regs, float colour[4][4]);
    // Whether the pixel program can run a row at a time: it has a row function and no unit's
    // level depends on a quad's neighbours.
    bool RowProgram() const { return mRowProgram; }
    // Colours of a row of such a program, inputs in `regs`.
    void ShadeRow(os::d3dx::PixelRowRegisters& regs, float (*colour)[4]);
    // The coordinate sets (bit s: t[s]) a screen row of the program reads, where a row of an
    // affine primitive without depth can go as a screen row (the program has a screen row
    // function, runs a row at a time, and its pixels are written plainly without tests); 0 where
    // it cannot.
    uint32_t ScreenRowSets() const { return mPlainWrite && !mAlphaTest && !UsesDepth() ? mScreenRowSets : 0; }
    // The program's screen row on `row.count` pixels of row y from x0, written as ShadeWriteRow
    // writes the same row. Answers the pixels written.
    uint32_t ShadeWriteScreenRow(os::d3dx::PixelScreenRow& row, int32_t y, int32_t x0);
    // The coordinate set (0-7) a coordinate row of the program reads, where the program runs a
    // row at a time and has a coordinate row function; -1 where it has none.
    int CoordRowSet() const { return mCoordRowSet; }
    // The program's coordinate row on `row.count` pixels of row y from x0 (row.t and row.oC0
    // set by the caller), written as ShadeWriteRow writes the same row (depths read only when
    // the stage uses depth). Answers the pixels written.
    uint32_t ShadeWriteCoordRow(os::d3dx::PixelCoordRow& row, int32_t y, int32_t x0, const double* depth);
    // The `count` pixels of row y from x0 with their colours and depths, as WriteQuad writes
    // each. Answers the pixels written.
    uint32_t WriteRow(int32_t y, int32_t x0, uint32_t count, const float (*colour)[4], const double* depth);
    // ShadeRow and WriteRow for the row's `regs.count` pixels from x0 (depths read only when
    // the stage uses depth). Answers the pixels written.
    uint32_t ShadeWriteRow(os::d3dx::PixelRowRegisters& regs, int32_t y, int32_t x0, const double* depth);

    // Output: the pixels of `mask` (bit i: pixel i of the quad at (x, y): (x, y), (x + 1, y),
    // (x, y + 1), (x + 1, y + 1)) with their colours and depths. Answers the pixels written.
    uint32_t WriteQuad(int32_t x, int32_t y, uint32_t mask, const float colour[4][4], const double depth[4]);
    // A span of one row [x0, x1) in the colour of the last ShadeConstant, depth
    // zRow + zStep x (x + 0.5 - xOrigin) (zStep 0: one depth for the span).
    uint32_t WriteSpan(int32_t y, int32_t x0, int32_t x1, double zRow, double zStep, double xOrigin);

    // Whether WriteSpan only fills: no depth test, the constant colour's word written as it is.
    bool PlainSpans() const { return !mDepthTest && mPlainWrite; }
    // WriteSpan where PlainSpans holds.
    uint32_t FillSpan(int32_t y, int32_t x0, int32_t x1)
    {
        // Short spans mostly: four, two and one words at a time.
        uint8_t* out = mTarget.bits + (uint64_t)y * mTarget.pitch + (uint64_t)x0 * 4;
        const uint32_t n = (uint32_t)(x1 - x0);
        const uint64_t pair = mConstantWord | ((uint64_t)mConstantWord << 32);
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            std::memcpy(out + 4 * i, &pair, 8);
            std::memcpy(out + 4 * i + 8, &pair, 8);
        }
        if (n & 2) {
            std::memcpy(out + 4 * i, &pair, 8);
            i += 2;
        }
        if (n & 1)
            std::memcpy(out + 4 * i, &mConstantWord, 4);
        return n;
    }

    // The target's word of pixel (x, y), its pitch and the constant colour's word: for writes
    // where PlainSpans holds that put several pixels at once.
    uint8_t* TargetAt(int32_t x, int32_t y) const { return mTarget.bits + (uint64_t)y * mTarget.pitch + (uint64_t)x * 4; }
    uint64_t TargetPitch() const { return mTarget.pitch; }
    uint32_t ConstantWord() const { return mConstantWord; }

    bool UsesDepth() const { return mDepthTest || mDepthWrite; }
    // The varying components the stage reads lie below this one.
    uint32_t WantedCount() const { return mWantedCount; }
    bool FlatShading() const { return mFlat; }

private:
    bool AlphaPasses(float alpha) const;
    uint32_t PackColour(const float c[4], uint32_t dest) const;
    // The texture stages for one pixel: `v` its v0, v1, t0-t7; `samples` each stage's texel.
    void RunChain(const float* v, const float samples[8][4], float out[4]) const;

    // Target and depth.
    os::d3d::SurfaceView mTarget;
    os::d3d::SurfaceView mDepth;
    bool mX8 = false;
    // Colour source.
    const os::d3dx::ShaderProgram* mProgram = nullptr;
    const float* mPixelConstants = nullptr;
    bool mRowProgram = false;
    uint32_t mScreenRowSets = 0;
    int mCoordRowSet = -1;
    bool mReadsTexture = false;
    bool mFlat = false;
    bool mSpecularAdd = false;
    uint32_t mStageCount = 0;  // stages before the first DISABLE
    struct Stage {
        DWORD colourOp, colourArg[3], alphaOp, alphaArg[3], result;
        uint8_t colourArgsUsed, alphaArgsUsed;  // bit k: argument k is read
        uint32_t texcoord;
        bool readsTexture;
        float bump[4];  // 00 01 10 11
        float lumScale, lumOffset;
        float constant[4];
    } mStages[os::d3d::kStageCount] = {};
    float mFactor[4] = {};
    TextureUnit mUnits[os::d3d::kTextureSlotCount];
    // Tests and blending.
    bool mAlphaTest = false;
    DWORD mAlphaFunc = 8;
    uint32_t mAlphaRef = 0;
    bool mDepthTest = false, mDepthWrite = false;
    DWORD mDepthFunc = 4;
    bool mBlend = false, mSeparateAlpha = false;
    DWORD mSrcBlend = 2, mDestBlend = 1, mBlendOp = 1;
    DWORD mSrcBlendAlpha = 2, mDestBlendAlpha = 1, mBlendOpAlpha = 1;
    float mBlendFactor[4] = {};
    uint32_t mWriteMask = 0xF;
    // Whether a written pixel only depends on the colour (no blend, all channels written).
    bool mPlainWrite = false;
    // A lone stage reading its texture: colour = texture x factor (the diffuse colour, or 1),
    // alpha from the texture, the diffuse colour or their product; computed without the chain.
    bool mDirect = false;
    bool mDirectModulate = false;  // the colour times the diffuse colour
    uint8_t mDirectAlpha = 0;      // 0 texture, 1 diffuse, 2 texture x diffuse
    void ShadeDirect(os::d3dx::PixelQuadRegisters& regs, float colour[4][4]) const;
    // ShadeDirect's colours for a quad's coordinates (u, v) of the stage's set.
    void DirectColours(const float u[4], const float v[4], const float diffuse[4], float colour[4][4]) const;
    void DirectColoursOf(const float u[4], const float v[4], const float* const diffuseOf[4], float colour[4][4]) const;
    template <TexelKind K>
    uint32_t DirectSpanAs(int32_t y, int32_t x0, int32_t x1, float uRow, float uStep, float vRow, float vStep,
                          double zRow, double zStep, double xOrigin);
    // One pixel through the tests and into the target; true when written.
    bool WritePixel(uint32_t x, uint32_t y, const float colour[4], double depth);
    float mDirectDiffuse[4] = {};
    // The first unit's 32-bit levels as channel values (B, G, R, A floats a texel) for the
    // directly shaded rows, one texture's level for each level number: a row is made the first
    // time a span reads it, and kept while the texture and the level's change counter stay.
    struct FloatLevel {
        const uint8_t* source = nullptr;
        uint32_t textureId = 0, width = 0;
        uint64_t changes = 0;
        std::unique_ptr<float[]> texels;
        size_t capacity = 0;  // floats
        std::vector<uint8_t> ready;

        // Whether the copy is of the level's texels as they are now.
        bool Holds(const UnitLevel& level, uint32_t id) const
        {
            return source == level.bits && textureId == id && changes == level.changes && width == level.width &&
                   ready.size() == level.height;
        }
        // Room for `need` floats, left uninitialised; the old block goes first, so that the two
        // are never held at once.
        void Reserve(size_t need)
        {
            if (capacity >= need)
                return;
            texels.reset();
            texels.reset(new float[need]);
            capacity = need;
        }
        // The copy now stands for the level, its rows marked made (1) or to be made (0).
        void Take(const UnitLevel& level, uint32_t id, uint8_t rowsMade)
        {
            source = level.bits;
            textureId = id;
            changes = level.changes;
            width = level.width;
            ready.assign(level.height, rowsMade);
        }
    };
    FloatLevel mFloatLevels[os::d3d::kMaxTextureLevels];
    // The float level of unit level `index`, set up anew when it holds another one.
    FloatLevel& FloatLevelOf(uint32_t index, const UnitLevel& level);
    // Whole float levels of the first unit for WriteDirectQuads, kept as mFloatLevels are.
    FloatLevel mQuadLevels[os::d3d::kMaxTextureLevels];
    // Unit level `index` (a tiled 32-bit level) as B, G, R, A floats a texel, every row made;
    // null when it is too large to copy.
    const float* QuadLevel(uint32_t index);
    // Footprint copies for the eight-pixel rows: each texel's 16 floats are itself, the texel
    // below, and what the right-hand neighbour of each of them adds (B, G, R, A each), so one
    // 64-byte line holds a bilinear sample's four texels; made whole, kept as mQuadLevels are.
    FloatLevel mFootLevels[os::d3d::kMaxTextureLevels];
    // Unit level `index` (a tiled 32-bit level) as such a copy; null when it is too large.
    const float* FootLevel(uint32_t index);
    // FootLevel, else QuadLevel, of each level number once a draw (the levels cannot change
    // during it): bit n of mQuadLooked set once level n's is in mQuadTexels[n].
    const float* mQuadTexels[os::d3d::kMaxTextureLevels] = {};
    uint32_t mQuadLooked = 0;
    // The lanes of each level with a float copy, set with mQuadTexels.
    QuadLevelLanes mQuadLanes[os::d3d::kMaxTextureLevels];
    // The row WriteDirectQuads reads and writes for a row of a pair without pixels.
    std::vector<uint32_t> mDirectScratch;
    // The band of rho2 bits (`mDirectBand` from `mDirectLow` on, none at the start of a draw)
    // whose quads WriteDirectQuads gives the level it found last, that level's float copy
    // (whether it has one, its lanes), kept through a draw.
    uint32_t mDirectLow = 0, mDirectBand = 0, mDirectLevelKept = 0, mDirectFast = 0;
    const QuadLevelLanes* mDirectLanes = nullptr;
    bool mFeedback = false;  // a texture of the draw is the target's or the depth surface's memory
    std::unique_ptr<UnitRows> mUnitRows[os::d3d::kTextureSlotCount];
    uint32_t mDirectLevel = 0;
    float mDirectBetween = 0.0f;
    bool mDirectLinear = false;
    // The colour of the last ShadeConstant, and its word when the write is plain.
    float mConstant[4] = {};
    uint32_t mConstantWord = 0;
    float mConstantInputs[kVaryingCount] = {};
    uint32_t mWantedCount = 0;  // components up to the last one the stage reads
    bool mConstantValid = false, mConstantPasses = false;

    class Samplers;
    friend class Samplers;
    // The rows of quads' kernels (RasterDirectQuads.cpp), compiled once per vector target.
    friend struct DirectQuadsAccess;
};

// ---- Pipeline -----------------------------------------------------------------------------------

// Clipping keeps w above kMinW and positions within kGuardBand pixels of the viewport.
constexpr double kGuardBand = 8192.0;
constexpr double kMinW = 1e-6;

// Whether triangle lists take the small-triangle path and the batched screen positions (the
// same pixels either way); answers the setting before. On by default; tests turn it off to
// compare against the one-triangle path.
bool SetTriangleBatches(bool on);

// Depth in the 24 bits of the D24S8 word, rounded as the device's clear rounds (not-a-number
// gives the far end, 1).
inline uint32_t ToDepth(double z)
{
    const double upper = z < 1.0 ? z : 1.0;
    const double clamped = 0.0 < upper ? upper : 0.0;
    return (uint32_t)(int32_t)(clamped * 16777215.0 + 0.5);
}

// A depth or alpha test: `value` against `reference` by the comparison function `func`.
inline bool Compare(os::d3d::DWORD func, uint32_t value, uint32_t reference)
{
    using namespace os::d3d;
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    default: return true;  // ALWAYS, and values outside the table
    }
}

// Clips, sets up and covers the primitives of one draw, hands their pixels to the pixel stage.
class Pipeline {
public:
    // False when nothing of the draw can reach a pixel (an empty viewport or target).
    bool Prepare(const DrawPacket& packet, const VertexLayout& layout, PixelStage& pixels);
    // Vertices are layout.stride floats, the first a primitive's provoking vertex; `flip` is
    // set for the triangles of a strip whose winding is the reverse of their order. False (and
    // nothing drawn) when a position is not finite.
    bool Triangle(const float* a, const float* b, const float* c, bool flip);
    bool Line(const float* a, const float* b);

    // What a triangle needs of a vertex on its own, worked out once for a vertex that several
    // triangles share or that a batch processes: whether its position is finite, its clip
    // code and, inside every plane, its place on the screen.
    struct PreparedVertex;
    void PrepareVertices(const float* vertices, uint32_t count, PreparedVertex* out) const;
    // Triangle, from prepared vertices (the same result).
    bool Triangle(const float* a, const float* b, const float* c, const PreparedVertex& pa,
                  const PreparedVertex& pb, const PreparedVertex& pc, bool flip);
    // Triangle for each of `count` triangles of a list, in order: vertices 3t, 3t + 1 and 3t + 2
    // of `vertices` (layout.stride floats each) and `prepared` (unless PrepareList or
    // PrepareListStreams made the batch compact). Small constant-coloured
    // triangles take a path of their own with the same pixels. Answers how many triangles had a
    // position that is not finite (and were not drawn).
    uint32_t TriangleList(const float* vertices, const PreparedVertex* prepared, uint32_t count);
    // The most vertices of a triangle list's batch.
    static constexpr uint32_t kListBatch = 192;
    // PrepareVertices for a batch of at most kListBatch vertices of a triangle list, to be drawn
    // by TriangleList next. Where TriangleList sets up groups of triangles in the wider
    // instructions, only each vertex's snapped position and whether it is finite and inside
    // every plane are worked out here (`out` is left as it was), the rest for the triangles
    // that need it.
    void PrepareList(const float* vertices, uint32_t count, PreparedVertex* out);
    // Whether PrepareListStreams may take the draw's triangle-list batches.
    bool CanPrepareListStreams() const;
    // PrepareList for `count` vertices from `first` straight from their streams (CommonInput):
    // the compact positions and flags and each vertex's colour word, the transformed position
    // in lanes. The batch's floats are made by `processor` into `vertices` only when a triangle
    // of the batch needs them.
    void PrepareListStreams(const VertexProcessor::PositionColour& input, uint64_t first, uint32_t count,
                            VertexProcessor* processor, float* vertices);
    // The triangle lists' vector kernels, compiled once per vector target (RasterBatch.cpp).
    template <int64_t kTarget>
    struct BatchLanes;

    uint64_t primitivesDrawn = 0;
    uint64_t pixelsWritten = 0;

    struct ClipVertex {
        double p[4];
        float v[kVaryingCount];
    };
    // Every field set by ToScreen (left uninitialised before, as it is made per vertex).
    struct ScreenVertex {
        int64_t X, Y;  // snapped, 1/256 pixel
        double x, y;   // the same in pixels
        double z;      // depth
        double q;      // 1 / w
        const float* v;
    };
    struct Edge {
        int64_t dx, dy, x, y;  // from (x, y), direction (dx, dy), 1/256 pixel
        int64_t bias;          // 0 for a top or left edge, else 1: inside is E >= bias
    };
    struct PreparedVertex {
        ScreenVertex s;  // set when `code` is 0
        uint32_t code;   // the planes the position lies outside
        bool finite;
    };

private:
    bool Load(const float* in, ClipVertex* out) const;
    uint32_t Outcode(double x, double y, double z, double w) const;
    double Distance(const ClipVertex& v, uint32_t plane) const;
    void Lerp(const ClipVertex& a, const ClipVertex& b, double t, ClipVertex* out) const;
    void DrawPolygon(const ClipVertex* polygon, uint32_t count, bool flip, const float* provoking);
    void DrawScreenPolygon(const ScreenVertex* s, uint32_t count, bool flip, const float* provoking);
    void DrawScreenTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                            const float* provoking);
    // Whether the colour of varyings (layout.liveCount floats) passes, shaded through
    // ShadeConstant unless they are the last small triangle's.
    bool SmallColour(const float* varyings);
    void DrawLineSegment(const ClipVertex& a, const ClipVertex& b, const float* provoking);
    void ToScreen(double x, double y, double z, double w, const float* v, ScreenVertex* s) const;
    // PrepareVertices for the leading vertices, a vector's worth at a time in the lanes of the
    // same double operations (only where snapped positions fit 32 bits); answers how many it did.
    uint32_t PrepareVertexPairs(const float* vertices, uint32_t count, PreparedVertex* out) const;
    // Vertex i of the compact arrays from its clip position and varyings at p, one at a time.
    void CompactOne(const float* p, uint32_t i);
    // The colour word whose varyings are the small triangles' (as ProcessRange makes them from
    // a colour's bytes); false when there is none.
    bool SmallWord(uint32_t* word);
    // The pixels [x0, x1) of row y inside the triangle's edges and the pixel bounds; empty
    // when x0 >= x1.
    void RowSpan(int32_t y, int32_t* x0, int32_t* x1) const;
    void ShadeTriangleQuads();
    // The rows of a constant-coloured triangle at most 17 pixels wide and high.
    void ConstantRowsSmall();
    // A row program's triangle: rows of up to kPixelRowLength pixels, the inputs as the quads
    // compute them; `constants` the live components without planes.
    void ShadeTriangleRows(const float* constants);
    // ShadeTriangleRows for the pixels [x0, x1) of row y when their offsets from the first
    // vertex are exact in float.
    void ShadeRowsFloat(int32_t y, int32_t x0, int32_t x1, bool usesDepth);
    // ShadeRowsFloat for a program that takes coordinate rows reading set `set`: only that
    // set's registers, one pixel's after another, the same values.
    void ShadeCoordRowsFloat(int32_t y, int32_t x0, int32_t x1, bool usesDepth, uint32_t set,
                             const float* constants);
    // ShadeRowsFloat for an affine triangle whose program takes screen rows (reading the
    // coordinate sets of `sets`), without depth: the same pixels.
    void ShadeScreenRows(int32_t y, int32_t x0, int32_t x1, uint32_t sets, const float* constants);
    // InterpolatePlanes for the four pixels of a quad at offsets fx[i & 1], fy[i >> 1], the
    // row parts of fy set by BeginQuadRow.
    void BeginQuadRow(const float fy[2]);
    // ShadeTriangleQuads through PixelStage::WriteDirectQuads when the stage and the triangle
    // allow it; false, nothing drawn, otherwise.
    bool ShadeDirectQuads();
    void InterpolateQuad(const float fx[2]);
    // The interpolants at offset (px, py) from the first vertex into a pixel's registers,
    // divided by the interpolated 1 / w for a perspective triangle.
    void InterpolatePlanes(float* regs, float px, float py) const
    {
        if (mPerspective) {
            const float w = 1.0f / (mQ + mQdy * py + mQdx * px);
            for (uint32_t p = 0; p < mPlaneCount; ++p) {
                const Plane& pl = mPlanes[p];
                regs[pl.component] = (pl.base + pl.dy * py + pl.dx * px) * w;
            }
        } else {
            for (uint32_t p = 0; p < mPlaneCount; ++p) {
                const Plane& pl = mPlanes[p];
                regs[pl.component] = pl.base + pl.dy * py + pl.dx * px;
            }
        }
    }

    const VertexLayout* mLayout = nullptr;
    PixelStage* mPixels = nullptr;
    DWORD mCull = 1;
    double mDepthBias = 0.0;
    // Viewport mapping and the rectangle pixels may land in: [x0, x1) x [y0, y1).
    double mVpX = 0, mVpY = 0, mVpW = 0, mVpH = 0, mMinZ = 0, mMaxZ = 1;
    int32_t mClipX0 = 0, mClipY0 = 0, mClipX1 = 0, mClipY1 = 0;
    double mGuard[4] = {};  // left, right, top, bottom, in normalised device x and y
    bool mSnap32 = false;   // every snapped position of the band fits 32 bits
    bool mSnap30 = false;   // and lies below 2^30 each way, so that differences fit 32 bits

    // The triangle being covered: edges, pixel bounds, and the planes of its interpolants
    // around its first vertex (x0, y0): value = base + dx (x + 0.5 - x0) + dy (y + 0.5 - y0).
    Edge mEdges[3];
    int32_t mBoundX0 = 0, mBoundX1 = 0, mBoundY0 = 0, mBoundY1 = 0;  // inclusive
    double mOriginX = 0, mOriginY = 0;
    double mZ = 0, mZdx = 0, mZdy = 0;
    bool mPerspective = false;
    float mQ = 0, mQdx = 0, mQdy = 0;
    struct Plane {
        float base, dx, dy;
        uint32_t component;
    };
    Plane mPlanes[kVaryingCount];
    uint32_t mPlaneCount = 0;
    // Each plane's row part in the four lanes of a quad, and then the row part of 1 / w.
    alignas(16) float mQuadRows[kVaryingCount + 1][4] = {};
    // The varyings (layout.liveCount floats) whose ShadeConstant result the small triangles of
    // a list may take without asking again, and whether they are set.
    float mSmallVaryings[kVaryingCount] = {};
    bool mSmallValid = false;
    bool mSmallPasses = false;
    // The batch PrepareList made compact: each vertex's snapped position (1/256 pixel) and -1
    // where it is finite and inside every plane, else 0; zero past the batch's vertices.
    bool mListCompact = false;
    // PrepareListStreams' batch: mListColour holds each vertex's colour word, and the floats
    // are made by mListProcessor (vertices mListFirst on, mListCount of them) on first need.
    bool mListWords = false;
    bool mListFloatsReady = true;
    VertexProcessor* mListProcessor = nullptr;
    int64_t mListFirst = 0;
    uint32_t mListCount = 0;
    float* mListFloats = nullptr;
    alignas(32) int32_t mListColour[kListBatch + 8] = {};
    // The last colour word found for the small triangles' varyings, and those varyings.
    float mWordVaryings[4] = {};
    uint32_t mWord = 0;
    bool mWordValid = false;
    // The batch's floats, made now if PrepareListStreams left them for later.
    void ListFloats()
    {
        if (!mListFloatsReady) {
            mListProcessor->ProcessRange(mListFirst, mListCount, mListFloats);
            mListFloatsReady = true;
        }
    }
    alignas(32) int32_t mListX[kListBatch + 8] = {};
    alignas(32) int32_t mListY[kListBatch + 8] = {};
    alignas(32) int32_t mListInside[kListBatch + 8] = {};
    os::d3dx::PixelQuadRegisters mRegs;
    os::d3dx::PixelRowRegisters mRowRegs;
    // A coordinate row's registers and outputs.
    alignas(64) os::d3dx::D3DXVECTOR4 mCoordIn[os::d3dx::kPixelRowLength];
    alignas(64) os::d3dx::D3DXVECTOR4 mCoordOut[os::d3dx::kPixelRowLength];
};

} // namespace os::raster::detail
