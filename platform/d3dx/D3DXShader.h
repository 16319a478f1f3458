#pragma once
// Shader compiler stand-in. A program is a C++ function over a register file, registered here by
// name with its interface: kind (vertex or pixel), form (assembly or HLSL), profile, inputs by
// usage and usage index, named constants and samplers. "Compiling" a program text finds the
// registered program it names and answers a code buffer holding the program's handle; the
// device makes shaders from that buffer. A program's own literal constants live inside its
// function and never reach the device.
//
// Program text: a version line ("vs.1.1", "ps.1.4"; comment lines and "#line" lines may come
// first), then "program <Name>". The HLSL form is "program <Name>" alone, its entry point and
// profile given by the compile call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/D3DTypes.h"
#include "platform/d3dx/D3DXBuffer.h"
#include "platform/d3dx/D3DXConstantTable.h"
#include "platform/d3dx/D3DXMath.h"

namespace os::d3dx {

constexpr os::d3d::HRESULT D3DXERR_INVALIDDATA = os::d3d::MakeD3DResult(2905);

struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};

struct D3DXSEMANTIC {
    os::d3d::UINT Usage;
    os::d3d::UINT UsageIndex;
};

// ---- Register files ---------------------------------------------------------------------------

constexpr os::d3d::UINT kVertexInputRegisters = 16;
constexpr os::d3d::UINT kVertexConstantRegisters = 256;
constexpr os::d3d::UINT kPixelConstantRegisters = 224;
constexpr os::d3d::UINT kTexCoordRegisters = 8;
constexpr os::d3d::UINT kPixelSamplers = 16;

// One vertex: inputs v0-v15 and the device's constants c0-c255 in, oPos, oD0-oD1 and oT0-oT7
// out. RunVertexProgram clears the outputs before the call and clamps oD0-oD1 to 0..1 after it.
struct VertexRegisters {
    D3DXVECTOR4 v[kVertexInputRegisters] = {};
    const float (*c)[4] = nullptr;  // kVertexConstantRegisters registers
    D3DXVECTOR4 oPos = {};
    D3DXVECTOR4 oD[2] = {};
    D3DXVECTOR4 oT[kTexCoordRegisters] = {};

    // Constant register `index`, as a relative address reads it: (0, 0, 0, 0) outside c0-c255.
    D3DXVECTOR4 C(int64_t index) const;
};

// What a pixel program samples through: the rasteriser binds its textures and sampler states
// behind it. Takes the four coordinates of a 2x2 quad so that it can choose a mip level.
class PixelSamplers {
public:
    virtual void Sample(os::d3d::UINT sampler, const D3DXVECTOR4 coords[4], D3DXVECTOR4 out[4]) = 0;
    // The samples of a row of `count` pixels, for programs run a row at a time: the rasteriser
    // asks for them only where the level cannot depend on neighbours. By default runs of four
    // through Sample (the last one padded with its final coordinate).
    virtual void SampleRow(os::d3d::UINT sampler, const D3DXVECTOR4* coords, uint32_t count, D3DXVECTOR4* out);
    // SampleRow for coordinates and results that lie `coordStride` and `outStride` bytes apart
    // (a register of each pixel of a row). By default gathered and handed to SampleRow.
    virtual void SampleRowStrided(os::d3d::UINT sampler, const D3DXVECTOR4* coords, size_t coordStride, uint32_t count,
                                  D3DXVECTOR4* out, size_t outStride);
    // Weighted sums of samples a row at a time: for each pixel, the sum over k < taps of
    // weights[k] x the sample at its coordinates with offsets[k] added to x (axis 0) or y
    // (axis 1), added from zero in k's order (in float, as a program summing SampleRow results
    // would). False, nothing written, where the set has no such path; by default.
    virtual bool SampleRowTaps(os::d3d::UINT sampler, const D3DXVECTOR4* coords, size_t coordStride, uint32_t count,
                               uint32_t axis, const float* offsets, const float* weights, uint32_t taps,
                               D3DXVECTOR4* out, size_t outStride)
    {
        return false;
    }
    // SampleRow for coordinates given as planes: pixel i at (xs[i], ys[i]), its sample at
    // out[i]. `sameY` says ys holds one float all along. By default through SampleRow.
    virtual void SampleRowPlanes(os::d3d::UINT sampler, const float* xs, const float* ys, bool sameY, uint32_t count,
                                 D3DXVECTOR4* out);
    // SampleRowTaps for coordinates given as planes (`sameX`, `sameY` as above), sums at out[i].
    // By default through SampleRowTaps.
    virtual bool SampleRowTapsPlanes(os::d3d::UINT sampler, const float* xs, const float* ys, bool sameX, bool sameY,
                                     uint32_t count, uint32_t axis, const float* offsets, const float* weights,
                                     uint32_t taps, D3DXVECTOR4* out);
    // SampleRowTapsPlanes straight into 32-bit words as a plain write packs them (bytes B, G, R, A,
    // each channel x 255 rounded; `orBits` set in every word), in narrower arithmetic: each
    // channel within a step (1/255) of the exact sums. False, nothing written, where the set has
    // no such path for the row; by default.
    virtual bool SampleRowTapsWords(os::d3d::UINT sampler, const float* xs, const float* ys, bool sameX, bool sameY,
                                    uint32_t count, uint32_t axis, const float* offsets, const float* weights,
                                    uint32_t taps, uint32_t* out, uint32_t orBits)
    {
        return false;
    }
    // SampleRowPlanes with the samples as channel planes: pixel i's r, g, b, a at planes[i],
    // planes[pitch + i], planes[2 pitch + i], planes[3 pitch + i] (pitch at least count rounded up
    // to eight; the floats past count may be written). The same values SampleRowPlanes gives.
    // False, nothing written, where the set has no such path for these coordinates; by default.
    virtual bool SampleRowChannelPlanes(os::d3d::UINT sampler, const float* xs, const float* ys, bool sameY,
                                        uint32_t count, float* planes, size_t pitch)
    {
        return false;
    }

protected:
    virtual ~PixelSamplers() = default;
};

// One 2x2 quad of pixels: per pixel the colours v0-v1 and t0-t7, shared constants c0-c223 and
// samplers s0-s15; per pixel oC0 out. Pixels outside the primitive run too (their results are
// dropped by the rasteriser), so that samples on the quad have neighbours.
struct PixelQuadRegisters {
    struct Pixel {
        D3DXVECTOR4 v[2] = {};
        D3DXVECTOR4 t[kTexCoordRegisters] = {};
        D3DXVECTOR4 oC0 = {};
    };
    Pixel pixels[4];
    const float (*c)[4] = nullptr;  // kPixelConstantRegisters registers
    PixelSamplers* samplers = nullptr;

    // Constant register `index`: (0, 0, 0, 0) outside c0-c223.
    D3DXVECTOR4 C(int64_t index) const;
    // Samples sampler `s` at the texture coordinates `coords` of the four pixels; zeros when no
    // sampler set is bound or `s` is outside s0-s15.
    void Sample(os::d3d::UINT s, const D3DXVECTOR4 coords[4], D3DXVECTOR4 out[4]) const;
};

// A row of pixels for a program that can run a whole row at once (the quad form's results, pixel
// for pixel, for a program whose samples need no neighbours): per pixel the colours v0-v1 and
// t0-t7, shared constants and samplers; per pixel oC0 out.
constexpr uint32_t kPixelRowLength = 128;
struct PixelRowRegisters {
    uint32_t count = 0;  // the row's pixels, at most kPixelRowLength
    // The first pixels whose oC0 the caller has left zero: RunPixelRow clears only the others
    // (and sets this back to 0, the program being free to write them).
    uint32_t zeroOutputs = 0;
    // On a cache line's start: a pixel takes 176 bytes, so no register of any pixel straddles
    // two lines.
    alignas(64) PixelQuadRegisters::Pixel pixels[kPixelRowLength];
    const float (*c)[4] = nullptr;  // kPixelConstantRegisters registers
    PixelSamplers* samplers = nullptr;

    // Constant register `index`: (0, 0, 0, 0) outside c0-c223.
    D3DXVECTOR4 C(int64_t index) const;
    // Samples sampler `s` at `coords` of the row's `count` pixels; zeros when no sampler set is
    // bound or `s` is outside s0-s15.
    void Sample(os::d3d::UINT s, const D3DXVECTOR4* coords, D3DXVECTOR4* out) const;
    // Each pixel's oC0 becomes what Sample gives at its texture coordinates t[texcoord] (set 0
    // for a set outside t0-t7), without copying them out and back.
    void SampleIntoOutputs(os::d3d::UINT s, uint32_t texcoord);
    // Each pixel's oC0 becomes the weighted sum of taps PixelSamplers::SampleRowTaps gives at
    // t[texcoord]; false, nothing written, where the sampler set has no such path.
    bool SampleTapsIntoOutputs(os::d3d::UINT s, uint32_t texcoord, uint32_t axis, const float* offsets,
                               const float* weights, uint32_t taps);
};

// A row of pixels for a program that reads one texture coordinate set and nothing else of its
// pixels, and writes oC0 alone (ShaderProgramDesc::pixelCoordRowFunction): the set's registers of
// the row's `count` pixels one after another, and the outputs likewise, so that the program hands
// them to Sample as they lie. The outputs are not cleared: the program writes every one of
// oC0[0, count). What the program's row function gives each pixel.
struct PixelCoordRow {
    uint32_t count = 0;  // at most kPixelRowLength
    const D3DXVECTOR4* t = nullptr;  // pixel i's coordinate set at t[i]
    D3DXVECTOR4* oC0 = nullptr;      // pixel i's output at oC0[i]
    const float (*c)[4] = nullptr;   // kPixelConstantRegisters registers
    PixelSamplers* samplers = nullptr;

    // Constant register `index`: (0, 0, 0, 0) outside c0-c223.
    D3DXVECTOR4 C(int64_t index) const;
    // Samples sampler `s` at `coords` of the row's `count` pixels into out[0, count); zeros when
    // no sampler set is bound or `s` is outside s0-s15. `coords` and `out` may be t and oC0.
    void Sample(os::d3d::UINT s, const D3DXVECTOR4* coords, D3DXVECTOR4* out) const;
};

// A row of a screen pass for a program that reads nothing but its texture coordinates: each
// coordinate set the program names (ShaderProgramDesc::screenRowSets) as planes of the row's
// `count` pixels, u[set][i] and v[set][i], the results written by the program into out[0, count)
// (every one of them). What the program's row function gives each pixel, without the pixels'
// register files.
struct PixelScreenRow {
    uint32_t count = 0;  // at most kPixelRowLength
    const float* u[kTexCoordRegisters] = {};
    const float* v[kTexCoordRegisters] = {};
    // Bit s: set s's u (uSame) or v (vSame) is one float all along the row.
    uint32_t uSame = 0, vSame = 0;
    D3DXVECTOR4* out = nullptr;
    // Where the row's results may go as packed words instead (the target's row, `wordBits` set
    // in each), or none; `wordsWritten` set by the program that wrote them there (out is then
    // not read).
    uint32_t* words = nullptr;
    uint32_t wordBits = 0;
    bool wordsWritten = false;
    const float (*c)[4] = nullptr;  // kPixelConstantRegisters registers
    PixelSamplers* samplers = nullptr;

    // Constant register `index`: (0, 0, 0, 0) outside c0-c223.
    D3DXVECTOR4 C(int64_t index) const;
    // Sampler `s` at each pixel's coordinates of set `set` into to[0, count); zeros when no
    // sampler set is bound, `s` is outside s0-s15 or the set has no planes.
    void Sample(os::d3d::UINT s, uint32_t set, D3DXVECTOR4* to) const;
    // Sampler `s` at coordinates given as planes (`sameY`: ys is one float all along).
    void SampleAt(os::d3d::UINT s, const float* xs, const float* ys, bool sameY, D3DXVECTOR4* to) const;
    // The weighted taps PixelSamplers::SampleRowTaps gives at set `set`'s coordinates, into
    // to[0, count); false, nothing written, where the sampler set has no such path.
    bool SampleTaps(os::d3d::UINT s, uint32_t set, uint32_t axis, const float* offsets, const float* weights,
                    uint32_t taps, D3DXVECTOR4* to) const;
    // SampleTaps packed straight into `words` (PixelSamplers::SampleRowTapsWords), setting
    // wordsWritten; false, nothing written, where there are no words or no such path.
    bool SampleTapsIntoWords(os::d3d::UINT s, uint32_t set, uint32_t axis, const float* offsets, const float* weights,
                             uint32_t taps);

    // Results as channel planes instead of `out`, where the rasteriser offers them (outPlanes
    // set, kPlanePitch floats a plane): a program that writes them there sets planarOut.
    static constexpr size_t kPlanePitch = kPixelRowLength;
    float* outPlanes = nullptr;
    bool planarOut = false;
    // Sampler `s` at set `set`'s coordinates as channel planes (PixelSamplers::SampleRowChannelPlanes).
    bool SamplePlanes(os::d3d::UINT s, uint32_t set, float* planes, size_t pitch) const;
};

// ---- Programs and the registry ----------------------------------------------------------------

enum class ShaderKind { Vertex, Pixel };
enum class ShaderForm { Assembly, Hlsl };

struct ShaderProgram;
using VertexFunction = void (*)(const ShaderProgram& program, VertexRegisters& r);
using VertexRunFunction = void (*)(const ShaderProgram& program, VertexRegisters* r, uint32_t count);
using PixelFunction = void (*)(const ShaderProgram& program, PixelQuadRegisters& r);
using PixelRowFunction = void (*)(const ShaderProgram& program, PixelRowRegisters& r);
using PixelScreenRowFunction = void (*)(const ShaderProgram& program, PixelScreenRow& r);
using PixelCoordRowFunction = void (*)(const ShaderProgram& program, PixelCoordRow& r);

// A named constant of a program's interface. Registers are given out in registration order from
// c0: a float or float4 takes one register (a float its x), a matrix four (its columns), an array
// of n elements n times that.
struct ShaderConstantDesc {
    std::string name;
    ID3DXConstantTable::Class kind = ID3DXConstantTable::Class::Vector;
    os::d3d::UINT elements = 1;
};

struct ShaderSamplerDesc {
    std::string name;
    os::d3d::UINT index = 0;  // s0-s15
};

struct ShaderProgramDesc {
    std::string name;
    ShaderKind kind = ShaderKind::Vertex;
    ShaderForm form = ShaderForm::Assembly;
    // "vs_1_1", "vs_2_0", "ps_1_1", "ps_1_4", "ps_2_0", "ps_3_0", ... An assembly text's version
    // line must name the same version ("vs.1.1").
    std::string profile = "vs_1_1";
    std::string entryPoint;  // HLSL form: the entry point the compile call must name
    std::vector<D3DXSEMANTIC> inputs;
    std::vector<ShaderConstantDesc> constants;
    std::vector<ShaderSamplerDesc> samplers;
    VertexFunction vertexFunction = nullptr;
    // Optional beside a vertex function: the same program over a run of vertices that share one
    // constant file, so that what depends on the constants alone is worked out once for the run.
    // It writes every output of every vertex as RunVertexProgram leaves it (what the program does
    // not write zero, the colours clamped).
    VertexRunFunction vertexRunFunction = nullptr;
    PixelFunction pixelFunction = nullptr;
    // Optional beside a pixel function: the same program a row at a time.
    PixelRowFunction pixelRowFunction = nullptr;
    // Optional beside a row function: the same program on a row of a screen pass, reading only
    // the coordinate sets of the mask screenRowSets (bit s: t[s]), given as planes. Used only
    // where the row function would be.
    PixelScreenRowFunction pixelScreenRowFunction = nullptr;
    uint32_t screenRowSets = 1;
    // Optional beside a row function: the same program on a row for a program that reads only
    // the coordinate set t[coordRowSet] (t0-t7) and writes only oC0. Used where the row function
    // would be and no screen row is.
    PixelCoordRowFunction pixelCoordRowFunction = nullptr;
    uint32_t coordRowSet = 0;
    // Free for a family: what its macro list chose, read by the function.
    uint32_t options = 0;
};

// A read-only list that lives elsewhere and may be shared; read like a const vector. An empty
// view reads as an empty list.
template <class T>
class SharedList {
public:
    using const_iterator = typename std::vector<T>::const_iterator;

    SharedList() = default;
    explicit SharedList(const std::vector<T>* list) : mList(list) {}

    const std::vector<T>& List() const { return mList ? *mList : Empty(); }
    operator const std::vector<T>&() const { return List(); }
    const_iterator begin() const { return List().begin(); }
    const_iterator end() const { return List().end(); }
    size_t size() const { return List().size(); }
    bool empty() const { return List().empty(); }
    const T& operator[](size_t i) const { return List()[i]; }

private:
    static const std::vector<T>& Empty()
    {
        static const std::vector<T> sNone;
        return sNone;
    }
    const std::vector<T>* mList = nullptr;
};

// A registered program: its interface, where each constant lies, and the code that names it.
// The instances of a family mostly lay their constants out alike: programs with the same layout
// share one list, as programs with the same macro list do, kept by the registry for the life of
// the process.
struct ShaderProgram {
    ShaderProgramDesc desc;
    os::d3d::DWORD version = 0;  // packed as the caps pack shader versions
    SharedList<ID3DXConstantTable::Constant> layout;
    SharedList<std::string> macros;  // the instance's macro list, in the allowed order (shared too)
    std::vector<os::d3d::DWORD> code;  // what the code buffer holds

    const char* Name() const { return desc.name.c_str(); }
    // The register a constant starts at; -1 when the program lacks it.
    int RegisterOf(const char* name) const;
};

// The macros an effect or an instantiation may name, in their canonical order.
const std::vector<std::string>& AllowedShaderMacros();
bool IsAllowedShaderMacro(const std::string& name);

// Registers a program. Answers the registered program; a name already taken answers the program
// registered first and changes nothing; a description that is not sound (no name, a function
// missing for its kind, an unknown profile, constants beyond the kind's registers, a sampler
// outside s0-s15, a coordinate row's set outside t0-t7) answers null.
const ShaderProgram* RegisterShaderProgram(ShaderProgramDesc desc);
const ShaderProgram* FindShaderProgram(const char* name);

// A family fills the description of its instance for one macro list (its name is set by the
// registry); answers false when it has no instance for that list.
using ShaderFamily = bool (*)(const std::vector<std::string>& macros, ShaderProgramDesc* desc);
void RegisterShaderFamily(const char* name, ShaderFamily family);
// The instance of program or family `name` for a macro list: a plain program only for the empty
// list; a family's instance, registered on first use as "<name>" (empty list) or
// "<name>[<MACRO>,<MACRO>...]" in the allowed order. Null for an unknown name or macro, or a
// list the family refuses.
const ShaderProgram* InstantiateShaderProgram(const char* name, const std::vector<std::string>& macros);

// The program a code buffer's function names (its four words); null when the words are not a
// program code.
const ShaderProgram* FindShaderProgramByFunction(const os::d3d::DWORD* function);

// Makes every later assembly or compilation of program `name` fail with `reason` in the error
// buffer (tests); ClearShaderFailures lifts all.
void InjectShaderFailure(const char* name, const char* reason);
void ClearShaderFailures();

// Runs a vertex program on one vertex: clears the outputs, calls the function, clamps oD0-oD1.
void RunVertexProgram(const ShaderProgram& program, VertexRegisters& r);
// Runs a vertex program on `count` vertices at once, each with the results RunVertexProgram
// gives it: the constants of the first serve the whole run (every vertex's `c` is set to them).
void RunVertexPrograms(const ShaderProgram& program, VertexRegisters* r, uint32_t count);
// Runs a pixel program on one quad: clears oC0, calls the function.
void RunPixelProgram(const ShaderProgram& program, PixelQuadRegisters& r);
// Runs a pixel program's row function on the row's pixels: clears their oC0, calls it.
void RunPixelRow(const ShaderProgram& program, PixelRowRegisters& r);
// Runs a pixel program's screen row function on a row (count clamped to kPixelRowLength).
void RunPixelScreenRow(const ShaderProgram& program, PixelScreenRow& r);
// Runs a pixel program's coordinate row function on a row (count clamped to kPixelRowLength).
void RunPixelCoordRow(const ShaderProgram& program, PixelCoordRow& r);

// ---- The compiler calls -----------------------------------------------------------------------

// Text in the assembly form. Answers the code buffer, or D3DXERR_INVALIDDATA with the reason in
// `errors` (when given).
os::d3d::HRESULT D3DXAssembleShader(const char* source, os::d3d::UINT length, const D3DXMACRO* defines,
                                    void* include, os::d3d::DWORD flags, ID3DXBuffer** shader,
                                    ID3DXBuffer** errors);
// Text in the HLSL form, with the entry point and profile the program was registered with.
// Also answers the program's constant table when `table` is given.
os::d3d::HRESULT D3DXCompileShader(const char* source, os::d3d::UINT length, const D3DXMACRO* defines,
                                   void* include, const char* entryPoint, const char* profile,
                                   os::d3d::DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errors,
                                   ID3DXConstantTable** table);
// The inputs of a vertex program (none for a pixel program). With null `semantics` answers the
// count only.
os::d3d::HRESULT D3DXGetShaderInputSemantics(const os::d3d::DWORD* function, D3DXSEMANTIC* semantics,
                                             os::d3d::UINT* count);
// A new table of the program's constants (and samplers), writing vertex or pixel constants by
// the program's kind.
os::d3d::HRESULT D3DXGetShaderConstantTable(const os::d3d::DWORD* function, ID3DXConstantTable** table);

} // namespace os::d3dx
