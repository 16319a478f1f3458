/*
 * Answers the shader compiler calls without translating any shader text: a text only names a
 * program whose C++ functions were registered beforehand. The answer is a four-word code buffer
 * carrying the program's number, which the device's resolver and the reflection calls turn back
 * into the registered program. Programs are registered directly or built by a family on the first
 * request for a macro set, checked once, and then kept for the life of the process. The Run
 * functions prepare the register files and call the program's functions, whose sampling and
 * constant reads go through the range-checked helpers here. One non-recursive mutex guards the
 * registry, so code holding it must not call the public lookups.
 */
#include "platform/d3dx/D3DXShader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/d3d/D3DResources.h"

namespace os::d3dx {

using namespace os::d3d;

namespace {

// The words of a code buffer: the packed version, a mark, the program's number in the registry
// and the end token.
constexpr DWORD kProgramMark = MakeFourCC('Q', 'V', 'P', 'G');
// Closes each code buffer, and is compared with the other words when a buffer is looked up.
constexpr DWORD kEndToken = 0x0000FFFFu;

using ConstantLayout = std::vector<ID3DXConstantTable::Constant>;

// Orders layouts by their constants, field by field.
struct LayoutLess {
    // A strict ordering for the set of layouts: two layouts count as the same one only if every
    // field matches, so a field left out here would make different layouts share one entry.
    bool operator()(const ConstantLayout& a, const ConstantLayout& b) const
    {
        if (a.size() != b.size())
            return a.size() < b.size();
        for (size_t i = 0; i < a.size(); ++i) {
            const ID3DXConstantTable::Constant& x = a[i];
            const ID3DXConstantTable::Constant& y = b[i];
            if (x.registerIndex != y.registerIndex)
                return x.registerIndex < y.registerIndex;
            if (x.registerCount != y.registerCount)
                return x.registerCount < y.registerCount;
            if (x.kind != y.kind)
                return x.kind < y.kind;
            // Compared last and only once, since compare gives the order and the equality in one
            // pass.
            if (const int c = x.name.compare(y.name))
                return c < 0;
        }
        return false;
    }
};

// All members are reached under the mutex. Program pointers are handed out and used after it is
// released, which works because entries are only appended and are not changed once stored.
struct Registry {
    std::mutex mutex;
    std::deque<ShaderProgram> programs;  // never moved: handles point into it
    // Every distinct constant layout once; the programs' layouts point into it (set elements
    // never move).
    std::set<ConstantLayout, LayoutLess> layouts;
    // Every distinct macro list once, likewise.
    std::set<std::vector<std::string>> macroLists;
    // Keyed by the names the programs hold.
    std::map<std::string_view, size_t, std::less<>> byName;
    // Functions that build a description from a macro list, by the plain program name.
    std::map<std::string, ShaderFamily, std::less<>> families;
    // Refusal texts by plain program name, read only when a compile call looks a program up.
    std::map<std::string, std::string, std::less<>> failures;
};

Registry& TheRegistry()
{
    // Built on first use, so a registration made during static initialisation finds it ready
    // whatever the order of the source files.
    static Registry registry;
    return registry;
}

// Ties together the two spellings of a version: the compile call and the descriptions use `name`,
// the first line of an assembly text uses `line`.
struct Profile {
    const char* name;   // "vs_1_1"
    const char* line;   // "vs.1.1"
    ShaderKind kind;
    DWORD major, minor;
};

constexpr Profile kProfiles[] = {
    {"vs_1_1", "vs.1.1", ShaderKind::Vertex, 1, 1}, {"vs_2_0", "vs.2.0", ShaderKind::Vertex, 2, 0},
    {"vs_3_0", "vs.3.0", ShaderKind::Vertex, 3, 0}, {"ps_1_1", "ps.1.1", ShaderKind::Pixel, 1, 1},
    {"ps_1_2", "ps.1.2", ShaderKind::Pixel, 1, 2},  {"ps_1_3", "ps.1.3", ShaderKind::Pixel, 1, 3},
    {"ps_1_4", "ps.1.4", ShaderKind::Pixel, 1, 4},  {"ps_2_0", "ps.2.0", ShaderKind::Pixel, 2, 0},
    {"ps_3_0", "ps.3.0", ShaderKind::Pixel, 3, 0},
};

const Profile* FindProfile(std::string_view name)
{
    for (const Profile& p : kProfiles)
        if (name == p.name)
            return &p;
    return nullptr;
}

const Profile* FindVersionLine(std::string_view line)
{
    for (const Profile& p : kProfiles)
        if (line == p.line)
            return &p;
    return nullptr;
}

// Vertex and pixel programs have separate version macros, so vs_2_0 and ps_2_0 differ in the first
// word of their code although their numbers are equal.
DWORD PackedVersion(const Profile& p)
{
    return p.kind == ShaderKind::Vertex ? D3DVS_VERSION(p.major, p.minor) : D3DPS_VERSION(p.major, p.minor);
}

// Accepts ASCII letters, digits and underscores with no leading digit. Brackets are excluded, so a
// program text cannot spell the name of a macro instance such as "Name[LGT_TEXTURE]"; it gets
// there only through its macro list.
bool IsIdentifier(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return !(s[0] >= '0' && s[0] <= '9');
}

// A matrix takes four registers whichever way it is laid out, so an array of three takes twelve;
// every other class takes one per element.
UINT RegistersPerElement(ID3DXConstantTable::Class kind)
{
    return kind == ID3DXConstantTable::Class::MatrixColumns || kind == ID3DXConstantTable::Class::MatrixRows ? 4 : 1;
}

// The device's way back from code words to a program, handed over as an opaque pointer. A vertex
// program offered as a pixel shader, or the reverse, gives null. It takes the registry lock
// through the lookup.
const void* ResolveForDevice(const DWORD* function, bool pixel)
{
    const ShaderProgram* program = FindShaderProgramByFunction(function);
    if (!program || (program->desc.kind == ShaderKind::Pixel) != pixel)
        return nullptr;
    return program;
}

// Registers a sound description; the caller holds the lock.
const ShaderProgram* RegisterLocked(Registry& r, ShaderProgramDesc desc, std::vector<std::string> macros)
{
    // The first registration of a name wins: a later description is dropped and the existing
    // program returned. This also settles the case of two threads building the same macro instance
    // at once.
    const auto found = r.byName.find(desc.name);
    if (found != r.byName.end())
        return &r.programs[found->second];
    const Profile* profile = FindProfile(desc.profile);
    // The kind is stated both in the description and by the profile, and the two have to agree.
    if (desc.name.empty() || desc.name.size() > 255 || !profile || profile->kind != desc.kind)
        return nullptr;
    // A program may carry functions of its own kind only, and its basic function is required; the
    // run and row forms are optional extras. Samplers belong to pixel programs.
    if (desc.kind == ShaderKind::Vertex ? (!desc.vertexFunction || desc.pixelFunction || desc.pixelRowFunction ||
                                           desc.pixelScreenRowFunction || desc.pixelCoordRowFunction ||
                                           !desc.samplers.empty())
                                        : (!desc.pixelFunction || desc.vertexFunction || desc.vertexRunFunction))
        return nullptr;
    // D3DXCompileShader compares the entry point with the caller's, so an HLSL program must have a
    // usable one.
    if (desc.form == ShaderForm::Hlsl && !IsIdentifier(desc.entryPoint))
        return nullptr;
    // A coordinate row is a narrower form of the row function: alone it would never run.
    if (desc.coordRowSet >= kTexCoordRegisters || (desc.pixelCoordRowFunction && !desc.pixelRowFunction))
        return nullptr;
    if (desc.inputs.size() > kVertexInputRegisters)
        return nullptr;

    ShaderProgram program;
    ConstantLayout layout;
    layout.reserve(desc.constants.size());
    const UINT limit = desc.kind == ShaderKind::Vertex ? kVertexConstantRegisters : kPixelConstantRegisters;
    // Constants get consecutive registers from 0 in the order they are declared. A matrix, then a
    // three-element vector array, then a single vector take registers 0 to 3, 4 to 6 and 7, so
    // reordering a description moves its registers.
    uint64_t next = 0;
    for (const ShaderConstantDesc& c : desc.constants) {
        // Bounding the elements first, together with the 64-bit sums below, keeps a huge count
        // from wrapping round past the limit test.
        if (c.name.empty() || c.elements == 0 || c.elements > limit)
            return nullptr;
        const uint64_t count = (uint64_t)c.elements * RegistersPerElement(c.kind);
        if (next + count > limit)
            return nullptr;
        // RegisterOf stops at the first matching name, so a second constant of that name could not
        // be reached.
        for (const ID3DXConstantTable::Constant& seen : layout)
            if (seen.name == c.name)
                return nullptr;
        layout.push_back({c.name, c.kind, (UINT)next, (UINT)count});
        next += count;
    }
    // Names must be unique and indices in range; two names may share one index.
    for (size_t i = 0; i < desc.samplers.size(); ++i) {
        if (desc.samplers[i].name.empty() || desc.samplers[i].index >= kPixelSamplers)
            return nullptr;
        for (size_t k = 0; k < i; ++k)
            if (desc.samplers[k].name == desc.samplers[i].name)
                return nullptr;
    }

    // All checks are done by now, so the shared sets receive data of accepted programs only.
    // insert gives the element already present when an equal layout exists, and the program keeps
    // a pointer to that element.
    program.layout = SharedList<ID3DXConstantTable::Constant>(&*r.layouts.insert(std::move(layout)).first);
    program.version = PackedVersion(*profile);
    program.macros = SharedList<std::string>(&*r.macroLists.insert(std::move(macros)).first);
    // The size before the append is the index this program is about to get. Taking the number and
    // appending have to happen under the same lock, or two programs could carry one number.
    program.code = {program.version, kProgramMark, (DWORD)r.programs.size(), kEndToken};
    program.desc = std::move(desc);
    // Kept for the life of the process: no room beyond the lists' lengths.
    program.desc.inputs.shrink_to_fit();
    program.desc.constants.shrink_to_fit();
    program.desc.samplers.shrink_to_fit();
    // Stored before it is named: the map's key is a view of the name inside the stored program. A
    // view of the local's name would dangle, since short strings keep their characters in the
    // object itself.
    r.programs.push_back(std::move(program));
    r.byName.emplace(r.programs.back().desc.name, r.programs.size() - 1);
    // Repeated with the same function at each registration, so the device can resolve programs as
    // soon as there is one to resolve.
    SetProgramResolver(&ResolveForDevice);
    return &r.programs.back();
}

// ---- Text -----------------------------------------------------------------------------------

// The lines of a program text that say something: not blank, not a comment ("//" or ";") and
// not a "#line" directive; each trimmed.
bool SignificantLines(const char* source, UINT length, std::vector<std::string_view>* lines, std::string* reason)
{
    // Works from the given length and needs no terminator. The collected lines are views into the
    // caller's text, which has to outlive them.
    const std::string_view text(source, length);
    size_t at = 0;
    while (at < text.size()) {
        // The last line may lack its newline; `at` then ends up past the text and the loop stops.
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Carriage returns count as blanks, so texts with CRLF line ends read the same.
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.empty() || line.substr(0, 2) == "//" || line.front() == ';')
            continue;
        if (line.substr(0, 5) == "#line" && (line.size() == 5 || line[5] == ' ' || line[5] == '\t'))
            continue;
        // Tested after comments are skipped, so a zero byte inside a comment line passes. A length
        // that also counts the terminator after the program line is refused here.
        if (line.find('\0') != std::string_view::npos) {
            *reason = "the text holds a zero byte";
            return false;
        }
        lines->push_back(line);
    }
    return true;
}

// "program <Name>" -> Name.
bool ProgramLine(std::string_view line, std::string* name, std::string* reason)
{
    constexpr std::string_view kWord = "program";
    // The size test comes before the look at the character after the word. That character must be
    // a blank, so "programSky" is not taken for a program line.
    if (line.substr(0, kWord.size()) != kWord || line.size() == kWord.size() ||
        (line[kWord.size()] != ' ' && line[kWord.size()] != '\t')) {
        *reason = "expected \"program <Name>\"";
        return false;
    }
    std::string_view rest = line.substr(kWord.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    // Blanks at the line's end were already trimmed, so one found here lies between two words:
    // "program A B" is refused.
    if (!IsIdentifier(rest)) {
        *reason = "the program name is not a plain name";
        return false;
    }
    *name = std::string(rest);
    return true;
}

bool MacroList(const D3DXMACRO* defines, std::vector<std::string>* macros, std::string* reason)
{
    // A null list is an empty one, and a null Name ends a list. Only names are read, not the
    // values given to them.
    for (size_t i = 0; defines && defines[i].Name; ++i) {
        // The count is tested first, so the 33rd entry ends the walk even when a list has no
        // terminating entry. Repeated macros pass here and are turned down by
        // InstantiateShaderProgram.
        if (i >= 32 || !IsAllowedShaderMacro(defines[i].Name)) {
            *reason = i >= 32 ? "too many macros" : std::string("unknown macro ") + defines[i].Name;
            return false;
        }
        macros->push_back(defines[i].Name);
    }
    return true;
}

// Every refusal of a text ends here, with the same result code; the reason is the only way to tell
// them apart. A caller that passed no error pointer gets the code alone.
HRESULT Refuse(const std::string& reason, ID3DXBuffer** errors)
{
    if (errors) {
        std::vector<uint8_t> bytes(reason.begin(), reason.end());
        // The closing zero lets the buffer be read as a C string.
        bytes.push_back(0);
        *errors = ID3DXBuffer::Make(std::move(bytes));
    }
    return D3DXERR_INVALIDDATA;
}

// Hands out a byte copy of the program's four words, 16 bytes in all. The copy is enough to find
// the program again, as the lookup compares contents and not addresses.
HRESULT Answer(const ShaderProgram& program, ID3DXBuffer** shader)
{
    std::vector<uint8_t> bytes(program.code.size() * sizeof(DWORD));
    std::memcpy(bytes.data(), program.code.data(), bytes.size());
    *shader = ID3DXBuffer::Make(std::move(bytes));
    return D3D_OK;
}

// Finds the program a text names and checks the failures a test injected; answers the program or
// null with the reason.
const ShaderProgram* Named(const std::string& name, const std::vector<std::string>& macros, std::string* reason)
{
    // Called before the lock is taken, since it locks the registry itself. An unregistered program
    // is therefore reported as such even if a failure was injected for its name.
    const ShaderProgram* program = InstantiateShaderProgram(name.c_str(), macros);
    if (!program) {
        *reason = "program " + name + " is not registered" + (macros.empty() ? "" : " for these macros");
        return nullptr;
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Looked up by the plain name, so one injected failure hits the program with every macro list.
    const auto failure = r.failures.find(name);
    if (failure != r.failures.end()) {
        *reason = failure->second;
        return nullptr;
    }
    return program;
}

} // namespace

// ---- Register files ---------------------------------------------------------------------------

namespace {

// Constant register `index` of `c` (`limit` of them); zero where there are none or it is outside.
D3DXVECTOR4 ConstantOf(const float (*c)[4], int64_t index, int64_t limit)
{
    // The index is signed and wide so that a register number computed by a program can be tested
    // before it is used, negative ones included.
    if (!c || index < 0 || index >= limit)
        return {};
    return {c[index][0], c[index][1], c[index][2], c[index][3]};
}

// A row's samples from sampler `s` at `coords`: zero where there is no such sampler.
void SampleRowOrZero(PixelSamplers* samplers, UINT s, const D3DXVECTOR4* coords, uint32_t count, D3DXVECTOR4* out)
{
    // `out` needs room for this many results; a longer count is cut to one row.
    const uint32_t n = count < kPixelRowLength ? count : kPixelRowLength;
    if (!samplers || s >= kPixelSamplers) {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = {};
        return;
    }
    samplers->SampleRow(s, coords, n, out);
}

} // namespace

D3DXVECTOR4 VertexRegisters::C(int64_t index) const { return ConstantOf(c, index, (int64_t)kVertexConstantRegisters); }

D3DXVECTOR4 PixelQuadRegisters::C(int64_t index) const { return ConstantOf(c, index, (int64_t)kPixelConstantRegisters); }

void PixelQuadRegisters::Sample(UINT s, const D3DXVECTOR4 coords[4], D3DXVECTOR4 out[4]) const
{
    // All four pixels of the quad get zero, so a program can go on computing without a sampler
    // bound.
    if (!samplers || s >= kPixelSamplers) {
        for (int i = 0; i < 4; ++i)
            out[i] = {};
        return;
    }
    samplers->Sample(s, coords, out);
}

void PixelSamplers::SampleRow(UINT sampler, const D3DXVECTOR4* coords, uint32_t count, D3DXVECTOR4* out)
{
    // Samples in groups of four and fills a short last group by repeating the final coordinate.
    // With count 6 the second group samples coordinates 4, 5, 5, 5 and keeps the first two
    // results. A count of 0 never enters the loop, so count - 1 cannot wrap.
    for (uint32_t i = 0; i < count; i += 4) {
        D3DXVECTOR4 in[4], got[4];
        for (uint32_t k = 0; k < 4; ++k)
            in[k] = coords[i + k < count ? i + k : count - 1];
        Sample(sampler, in, got);
        for (uint32_t k = 0; k < 4 && i + k < count; ++k)
            out[i + k] = got[k];
    }
}

void PixelSamplers::SampleRowStrided(UINT sampler, const D3DXVECTOR4* coords, size_t coordStride, uint32_t count,
                                     D3DXVECTOR4* out, size_t outStride)
{
    // Has to come before the loops, which fill arrays of exactly one row.
    if (count > kPixelRowLength)
        count = kPixelRowLength;
    D3DXVECTOR4 in[kPixelRowLength], got[kPixelRowLength];
    // Strides are in bytes, so coordinates and results can be fields inside larger structures.
    // They are gathered, sampled as a packed row and scattered back; writing only after everything
    // is read allows both to lie in the same structures.
    for (uint32_t i = 0; i < count; ++i)
        in[i] = *reinterpret_cast<const D3DXVECTOR4*>(reinterpret_cast<const uint8_t*>(coords) + i * coordStride);
    SampleRow(sampler, in, count, got);
    for (uint32_t i = 0; i < count; ++i)
        *reinterpret_cast<D3DXVECTOR4*>(reinterpret_cast<uint8_t*>(out) + i * outStride) = got[i];
}

namespace {

// The first `count` (at most a row) coordinates of the planes as registers; returns that count.
uint32_t CoordinatesOfPlanes(const float* xs, const float* ys, uint32_t count, D3DXVECTOR4* in)
{
    // The callers' arrays hold one row, so they must go on with the returned count and not the one
    // they passed in.
    if (count > kPixelRowLength)
        count = kPixelRowLength;
    for (uint32_t i = 0; i < count; ++i)
        in[i] = {xs[i], ys[i], 0.0f, 0.0f};
    return count;
}

} // namespace

// The unnamed flag is not needed in this form, which rebuilds full coordinates from the planes and
// gives the same result whatever its value.
void PixelSamplers::SampleRowPlanes(UINT sampler, const float* xs, const float* ys, bool, uint32_t count,
                                    D3DXVECTOR4* out)
{
    D3DXVECTOR4 in[kPixelRowLength];
    count = CoordinatesOfPlanes(xs, ys, count, in);
    SampleRow(sampler, in, count, out);
}

bool PixelSamplers::SampleRowTapsPlanes(UINT sampler, const float* xs, const float* ys, bool, bool, uint32_t count,
                                        uint32_t axis, const float* offsets, const float* weights, uint32_t taps,
                                        D3DXVECTOR4* out)
{
    // Turns the planes into packed coordinates and passes on the answer of SampleRowTaps, so false
    // here means that call did not do the work.
    D3DXVECTOR4 in[kPixelRowLength];
    count = CoordinatesOfPlanes(xs, ys, count, in);
    return SampleRowTaps(sampler, in, sizeof(D3DXVECTOR4), count, axis, offsets, weights, taps, out,
                         sizeof(D3DXVECTOR4));
}

D3DXVECTOR4 PixelScreenRow::C(int64_t index) const { return ConstantOf(c, index, (int64_t)kPixelConstantRegisters); }

void PixelScreenRow::SampleAt(UINT s, const float* xs, const float* ys, bool sameY, D3DXVECTOR4* to) const
{
    const uint32_t n = count < kPixelRowLength ? count : kPixelRowLength;
    // A missing plane is treated like a missing sampler, because the row functions behind this
    // read the planes without testing them.
    if (!samplers || s >= kPixelSamplers || !xs || !ys) {
        for (uint32_t i = 0; i < n; ++i)
            to[i] = {};
        return;
    }
    samplers->SampleRowPlanes(s, xs, ys, sameY, n, to);
}

void PixelScreenRow::Sample(UINT s, uint32_t set, D3DXVECTOR4* to) const
{
    // An out-of-range set falls back to 0, which keeps both the plane index and the shift of the
    // flag bits in range.
    if (set >= kTexCoordRegisters)
        set = 0;
    SampleAt(s, u[set], v[set], (vSame >> set) & 1, to);
}

bool PixelScreenRow::SamplePlanes(UINT s, uint32_t set, float* planes, size_t pitch) const
{
    if (set >= kTexCoordRegisters)
        set = 0;
    // Answers false with `planes` untouched, unlike Sample, which writes zeros; the caller can
    // then take another path.
    if (!samplers || s >= kPixelSamplers || !u[set] || !v[set])
        return false;
    const uint32_t n = count < kPixelRowLength ? count : kPixelRowLength;
    return samplers->SampleRowChannelPlanes(s, u[set], v[set], (vSame >> set) & 1, n, planes, pitch);
}

bool PixelScreenRow::SampleTaps(UINT s, uint32_t set, uint32_t axis, const float* offsets, const float* weights,
                                uint32_t taps, D3DXVECTOR4* to) const
{
    if (set >= kTexCoordRegisters)
        set = 0;
    // The planes have to be tested here, since SampleRowTapsPlanes reads them directly. On false
    // from this test, `to` has not been written.
    if (!samplers || s >= kPixelSamplers || !u[set] || !v[set])
        return false;
    const uint32_t n = count < kPixelRowLength ? count : kPixelRowLength;
    return samplers->SampleRowTapsPlanes(s, u[set], v[set], (uSame >> set) & 1, (vSame >> set) & 1, n, axis,
                                         offsets, weights, taps, to);
}

bool PixelScreenRow::SampleTapsIntoWords(UINT s, uint32_t set, uint32_t axis, const float* offsets,
                                         const float* weights, uint32_t taps)
{
    if (set >= kTexCoordRegisters)
        set = 0;
    // Also needs a word buffer to write to. Leaving here does not change wordsWritten, which keeps
    // what an earlier call set.
    if (!words || !samplers || s >= kPixelSamplers || !u[set] || !v[set])
        return false;
    const uint32_t n = count < kPixelRowLength ? count : kPixelRowLength;
    // The outcome is both stored and returned, so whoever ran the row can see afterwards whether
    // its words were filled.
    wordsWritten = samplers->SampleRowTapsWords(s, u[set], v[set], (uSame >> set) & 1, (vSame >> set) & 1, n, axis,
                                                offsets, weights, taps, words, wordBits);
    return wordsWritten;
}

D3DXVECTOR4 PixelRowRegisters::C(int64_t index) const { return ConstantOf(c, index, (int64_t)kPixelConstantRegisters); }

void PixelRowRegisters::Sample(UINT s, const D3DXVECTOR4* coords, D3DXVECTOR4* out) const
{
    SampleRowOrZero(samplers, s, coords, count, out);
}

void PixelRowRegisters::SampleIntoOutputs(UINT s, uint32_t texcoord)
{
    const uint32_t n = count < kPixelRowLength ? count : kPixelRowLength;
    // Without a sampler the outputs become zero, for as many pixels as the row holds.
    if (!samplers || s >= kPixelSamplers) {
        for (uint32_t i = 0; i < n; ++i)
            pixels[i].oC0 = {};
        return;
    }
    if (texcoord >= kTexCoordRegisters)
        texcoord = 0;
    // Both strides are one Pixel, so coordinates are read from and colours written to the pixels
    // themselves, with no temporary rows in the program function.
    samplers->SampleRowStrided(s, &pixels[0].t[texcoord], sizeof(PixelQuadRegisters::Pixel), n, &pixels[0].oC0,
                               sizeof(PixelQuadRegisters::Pixel));
}

bool PixelRowRegisters::SampleTapsIntoOutputs(UINT s, uint32_t texcoord, uint32_t axis, const float* offsets,
                                              const float* weights, uint32_t taps)
{
    // Returns before any output is touched, so a false from here leaves the colours as they were.
    if (!samplers || s >= kPixelSamplers)
        return false;
    if (texcoord >= kTexCoordRegisters)
        texcoord = 0;
    const uint32_t n = count < kPixelRowLength ? count : kPixelRowLength;
    return samplers->SampleRowTaps(s, &pixels[0].t[texcoord], sizeof(PixelQuadRegisters::Pixel), n, axis, offsets,
                                   weights, taps, &pixels[0].oC0, sizeof(PixelQuadRegisters::Pixel));
}

D3DXVECTOR4 PixelCoordRow::C(int64_t index) const { return ConstantOf(c, index, (int64_t)kPixelConstantRegisters); }

void PixelCoordRow::Sample(UINT s, const D3DXVECTOR4* coords, D3DXVECTOR4* out) const
{
    SampleRowOrZero(samplers, s, coords, count, out);
}

// ---- Registry ---------------------------------------------------------------------------------

int ShaderProgram::RegisterOf(const char* name) const
{
    // Gives the first register of the constant, or -1 for an unknown or null name. For an array or
    // matrix the others follow on from it.
    for (const ID3DXConstantTable::Constant& c : layout)
        if (name && c.name == name)
            return (int)c.registerIndex;
    return -1;
}

const std::vector<std::string>& AllowedShaderMacros()
{
    // The order matters as well as the names: InstantiateShaderProgram sorts macro lists into it
    // and builds instance names from the result.
    static const std::vector<std::string> macros = {
        "SKINNING_ON",     "BUMP_TEXTURE", "SPECULAR_COLOR_TEXTURE", "LGT_TEXTURE", "ENV_TEXTURE",
        "AMBIENT_TEXTURE", "VAR_NO_DIFFUSE_LIGHTMAP", "VAR_2_LIGHT",  "VAR_1_LIGHT", "VAR_0_LIGHT",
    };
    return macros;
}

bool IsAllowedShaderMacro(const std::string& name)
{
    const std::vector<std::string>& allowed = AllowedShaderMacros();
    return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
}

// For programs without macros. Null means the description was refused; a name already taken gives
// the program registered first.
const ShaderProgram* RegisterShaderProgram(ShaderProgramDesc desc)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return RegisterLocked(r, std::move(desc), {});
}

const ShaderProgram* FindShaderProgram(const char* name)
{
    // Tested before the name becomes a string_view, which may not be made from null.
    if (!name)
        return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Matches stored names exactly and builds nothing: a macro instance is found only by its full
    // bracketed name, and only once it has been made.
    const auto found = r.byName.find(std::string_view(name));
    return found == r.byName.end() ? nullptr : &r.programs[found->second];
}

void RegisterShaderFamily(const char* name, ShaderFamily family)
{
    // Requiring a plain name keeps family names distinct from the bracketed names of their
    // instances.
    if (!name || !IsIdentifier(name) || !family)
        return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // emplace leaves an existing entry alone, so the first family of a name stays.
    r.families.emplace(name, family);
}

const ShaderProgram* InstantiateShaderProgram(const char* name, const std::vector<std::string>& macros)
{
    if (!name)
        return nullptr;
    // The list in the allowed order, each macro once.
    const std::vector<std::string>& allowed = AllowedShaderMacros();
    // Sorting makes the caller's order irrelevant: {VAR_1_LIGHT, SKINNING_ON} and the reverse both
    // lead to "Name[SKINNING_ON,VAR_1_LIGHT]" and so to one program.
    std::vector<std::string> ordered;
    for (const std::string& m : allowed)
        if (std::count(macros.begin(), macros.end(), m))
            ordered.push_back(m);
    size_t known = 0;
    for (const std::string& m : macros)
        known += IsAllowedShaderMacro(m) ? 1 : 0;
    // An unknown macro makes `known` too small, a repeated one makes `ordered` too small:
    // VAR_1_LIGHT given twice counts 2 known but 1 ordered. Either gives null.
    if (known != macros.size() || ordered.size() != macros.size())
        return nullptr;

    ShaderFamily family = nullptr;
    std::string instance = name;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto f = r.families.find(std::string_view(name));
        // Without a family the name can only be a directly registered program, which has no macro
        // variants.
        if (f == r.families.end()) {
            if (!macros.empty())
                return nullptr;
            const auto found = r.byName.find(std::string_view(name));
            return found == r.byName.end() ? nullptr : &r.programs[found->second];
        }
        // Copied out so the family can be called after the lock is released.
        family = f->second;
        if (!ordered.empty()) {
            instance += '[';
            for (size_t i = 0; i < ordered.size(); ++i)
                instance += (i ? "," : "") + ordered[i];
            instance += ']';
        }
        // An instance made earlier is reused, so the family normally runs once per macro set. With
        // no macros the instance name is the plain name, which also finds a program registered
        // directly under it.
        const auto found = r.byName.find(instance);
        if (found != r.byName.end())
            return &r.programs[found->second];
    }
    ShaderProgramDesc desc;
    // Runs without the lock, because a family that looks up or registers programs would otherwise
    // deadlock. Another thread may finish the same instance meanwhile; RegisterLocked then returns
    // that one and this description is dropped.
    if (!family(ordered, &desc))
        return nullptr;
    // Replaces any name the family set, since the lookup above searches for exactly this one.
    desc.name = instance;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return RegisterLocked(r, std::move(desc), std::move(ordered));
}

const ShaderProgram* FindShaderProgramByFunction(const DWORD* function)
{
    // Reads the second word before anything is known about the code, so `function` must point to
    // at least two words, and to four when the mark matches.
    if (!function || function[1] != kProgramMark)
        return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const DWORD id = function[2];
    if (id >= r.programs.size())
        return nullptr;
    const ShaderProgram& program = r.programs[id];
    // The number alone is not enough: version, mark and end token must match too. The returned
    // pointer stays good after the lock is released, because programs are neither moved nor
    // removed.
    return std::equal(program.code.begin(), program.code.end(), function) ? &program : nullptr;
}

void InjectShaderFailure(const char* name, const char* reason)
{
    if (!name)
        return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A second call for the same name replaces the reason. Only the compile calls consult this
    // list; programs already looked up go on working.
    r.failures[name] = reason ? reason : "failure injected";
}

void ClearShaderFailures()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.failures.clear();
}

namespace {

void ClearVertexOutputs(VertexRegisters& r)
{
    r.oPos = {};
    r.oD[0] = r.oD[1] = {};
    for (D3DXVECTOR4& t : r.oT)
        t = {};
}

// v > 0 ? (v < 1 ? v : 1) : 0 per channel, which also turns a NaN colour into 0.
void ClampVertexColours(VertexRegisters& r)
{
    // The order of the comparisons matters: each one is false for NaN, so it falls through to 0
    // and not to 1.
    const auto clamp = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    for (D3DXVECTOR4& d : r.oD)
        d = {clamp(d.x), clamp(d.y), clamp(d.z), clamp(d.w)};
}

} // namespace

void RunVertexProgram(const ShaderProgram& program, VertexRegisters& r)
{
    // Outputs start at zero, so whatever a program leaves unwritten does not carry over from the
    // previous vertex. Clamping has to wait until the function has written its colours.
    ClearVertexOutputs(r);
    if (program.desc.vertexFunction)
        program.desc.vertexFunction(program, r);
    ClampVertexColours(r);
}

void RunVertexPrograms(const ShaderProgram& program, VertexRegisters* r, uint32_t count)
{
    if (count == 0)
        return;
    // The whole run shares the constants of the first entry, so a caller need set them only there.
    // The early return above keeps r[0] from being read for an empty run.
    for (uint32_t i = 0; i < count; ++i)
        r[i].c = r[0].c;
    // The run function receives the registers as the caller left them: the clearing and clamping
    // of RunVertexProgram belong to the one-by-one path below.
    if (program.desc.vertexRunFunction) {
        program.desc.vertexRunFunction(program, r, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        RunVertexProgram(program, r[i]);
}

void RunPixelProgram(const ShaderProgram& program, PixelQuadRegisters& r)
{
    // A program that writes no colour, or has no function, gives zero for all four pixels.
    for (PixelQuadRegisters::Pixel& p : r.pixels)
        p.oC0 = {};
    if (program.desc.pixelFunction)
        program.desc.pixelFunction(program, r);
}

void RunPixelRow(const ShaderProgram& program, PixelRowRegisters& r)
{
    // The shortened count is stored back, so the program function sees the same limit as the loop
    // below.
    if (r.count > kPixelRowLength)
        r.count = kPixelRowLength;
    // A store a pixel, the loop's own steps shared by four of them; the outputs the caller left
    // zero are not stored again.
#pragma GCC unroll 4
    for (uint32_t i = r.zeroOutputs; i < r.count; ++i)
        r.pixels[i].oC0 = {};
    // The program is about to write colours, so the caller's promise of zeros no longer holds;
    // left in place, it would let the next row keep old colours.
    r.zeroOutputs = 0;
    if (program.desc.pixelRowFunction)
        program.desc.pixelRowFunction(program, r);
}

void RunPixelScreenRow(const ShaderProgram& program, PixelScreenRow& r)
{
    if (r.count > kPixelRowLength)
        r.count = kPixelRowLength;
    // Nothing is cleared first, so what the program does not write keeps the caller's contents.
    if (program.desc.pixelScreenRowFunction)
        program.desc.pixelScreenRowFunction(program, r);
}

void RunPixelCoordRow(const ShaderProgram& program, PixelCoordRow& r)
{
    // Stored back for the program function, as in the other row forms.
    if (r.count > kPixelRowLength)
        r.count = kPixelRowLength;
    if (program.desc.pixelCoordRowFunction)
        program.desc.pixelCoordRowFunction(program, r);
}

// ---- The compiler calls -----------------------------------------------------------------------

HRESULT D3DXAssembleShader(const char* source, UINT length, const D3DXMACRO* defines, void* include, DWORD flags,
                           ID3DXBuffer** shader, ID3DXBuffer** errors)
{
    // The outputs are set to null before any check, so no failure leaves an old pointer behind.
    // Missing arguments give D3DERR_INVALIDCALL without a message; everything wrong with the text
    // gives D3DXERR_INVALIDDATA with one.
    if (errors)
        *errors = nullptr;
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (!source)
        return D3DERR_INVALIDCALL;
    std::vector<std::string_view> lines;
    std::string reason;
    if (!SignificantLines(source, length, &lines, &reason))
        return Refuse(reason, errors);
    if (lines.empty())
        return Refuse("the text has no version line", errors);
    // A complete text is two significant lines, such as "vs.1.1" followed by "program Name"; the
    // checks below take them in that order.
    const Profile* profile = FindVersionLine(lines[0]);
    if (!profile)
        return Refuse("the first line is not a version line (\"vs.1.1\", \"ps.1.4\", ...)", errors);
    if (lines.size() < 2)
        return Refuse("the text names no program", errors);
    std::string name;
    if (!ProgramLine(lines[1], &name, &reason))
        return Refuse(reason, errors);
    if (lines.size() > 2)
        return Refuse("the text goes on after the program line", errors);
    std::vector<std::string> macros;
    if (!MacroList(defines, &macros, &reason))
        return Refuse(reason, errors);
    const ShaderProgram* program = Named(name, macros, &reason);
    if (!program)
        return Refuse(reason, errors);
    if (program->desc.form != ShaderForm::Assembly)
        return Refuse("program " + name + " is HLSL, not assembly", errors);
    // The version line has to agree with the registered program: "vs.1.1" is translated to
    // "vs_1_1" through the profile table and compared with the description.
    if (program->desc.profile != profile->name)
        return Refuse("program " + name + " is " + program->desc.profile + ", not " + profile->name, errors);
    return Answer(*program, shader);
}

HRESULT D3DXCompileShader(const char* source, UINT length, const D3DXMACRO* defines, void* include,
                          const char* entryPoint, const char* profile, DWORD flags, ID3DXBuffer** shader,
                          ID3DXBuffer** errors, ID3DXConstantTable** table)
{
    if (errors)
        *errors = nullptr;
    if (table)
        *table = nullptr;
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (!source || !entryPoint || !profile)
        return D3DERR_INVALIDCALL;
    std::vector<std::string_view> lines;
    std::string reason;
    if (!SignificantLines(source, length, &lines, &reason))
        return Refuse(reason, errors);
    if (lines.empty())
        return Refuse("the text names no program", errors);
    // Caught on its own so that assembly text passed to this call gets a clearer reason than a bad
    // program line.
    if (FindVersionLine(lines[0]))
        return Refuse("an HLSL text has no version line", errors);
    std::string name;
    if (!ProgramLine(lines[0], &name, &reason))
        return Refuse(reason, errors);
    if (lines.size() > 1)
        return Refuse("the text goes on after the program line", errors);
    // Tested before the lookup, so a misspelt profile is reported as unknown and not as a mismatch
    // with the program.
    if (!FindProfile(profile))
        return Refuse(std::string("unknown profile ") + profile, errors);
    std::vector<std::string> macros;
    if (!MacroList(defines, &macros, &reason))
        return Refuse(reason, errors);
    const ShaderProgram* program = Named(name, macros, &reason);
    if (!program)
        return Refuse(reason, errors);
    if (program->desc.form != ShaderForm::Hlsl)
        return Refuse("program " + name + " is assembly, not HLSL", errors);
    // Nothing is compiled per entry point or profile: both must equal what the program was
    // registered with.
    if (program->desc.entryPoint != entryPoint)
        return Refuse("program " + name + " has no entry point " + entryPoint, errors);
    if (program->desc.profile != profile)
        return Refuse("program " + name + " is " + program->desc.profile + ", not " + profile, errors);
    // Made only after every check has passed, so a refused text leaves the table null. The program
    // is found again from its own code words.
    if (table)
        D3DXGetShaderConstantTable(program->code.data(), table);
    return Answer(*program, shader);
}

HRESULT D3DXGetShaderInputSemantics(const DWORD* function, D3DXSEMANTIC* semantics, UINT* count)
{
    const ShaderProgram* program = FindShaderProgramByFunction(function);
    if (!program)
        return D3DERR_INVALIDCALL;
    // A pixel program is not an error here: it answers D3D_OK with a count of 0.
    const std::vector<D3DXSEMANTIC> none;
    const std::vector<D3DXSEMANTIC>& inputs = program->desc.kind == ShaderKind::Vertex ? program->desc.inputs : none;
    // The array must have room for all inputs, at most kVertexInputRegisters of them. Calling with
    // null semantics first gives the count alone.
    if (semantics)
        std::copy(inputs.begin(), inputs.end(), semantics);
    if (count)
        *count = (UINT)inputs.size();
    return D3D_OK;
}

HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** table)
{
    if (!table)
        return D3DERR_INVALIDCALL;
    *table = nullptr;
    const ShaderProgram* program = FindShaderProgramByFunction(function);
    if (!program)
        return D3DERR_INVALIDCALL;
    // The target tells the table which kind of program its constants are for. Each call makes a
    // new table.
    ID3DXConstantTable* t = ID3DXConstantTable::Make(program->desc.kind == ShaderKind::Pixel
                                                         ? ID3DXConstantTable::Target::Pixel
                                                         : ID3DXConstantTable::Target::Vertex);
    // Uses the layout fixed at registration, so the table names the same registers that RegisterOf
    // gives the program's functions.
    for (const ID3DXConstantTable::Constant& c : program->layout)
        t->Declare(c);
    for (const ShaderSamplerDesc& s : program->desc.samplers)
        t->DeclareSampler({s.name, s.index});
    *table = t;
    return D3D_OK;
}

} // namespace os::d3dx
