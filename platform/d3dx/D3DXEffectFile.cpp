/*
 * Turns effect data into a flat byte payload and reads such a payload back into parameters,
 * techniques and passes. WriteEffectPayload walks the tree and appends through Writer without
 * checking it, while ReadEffectPayload treats its input as unproven and checks each count, name,
 * type, macro and state as it goes. Reader carries the read position and the first failure through
 * the helpers, so a parse step can simply return false and the top level reports the reason. Both
 * directions must keep the same field order, and both size a parameter's values with
 * EffectValueCount. The state tables decide which device states a pass may set, through
 * IsAllowedEffectState.
 */
#include "platform/d3dx/D3DXEffectFile.h"

#include <cstring>

#include "platform/d3d/D3DTypes.h"
#include "platform/d3dx/D3DXShader.h"

namespace os::d3dx {

using namespace os::d3d;

namespace {

// Four separate characters with no terminator, so it has to be copied and compared by length (4),
// not as a C string.
constexpr char kMagic[4] = {'Q', 'V', 'F', 'X'};

// ---- Writing ----------------------------------------------------------------------------------

struct Writer {
    std::vector<uint8_t> bytes;

    void U8(uint8_t v) { bytes.push_back(v); }
    // Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    // Reader::U32 rebuilds the value in the same order.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    // Stores the float's bit pattern, so the value comes back exactly: 1.0f is 0x3F800000 and is
    // written as 00 00 80 3F.
    void F32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    // Longer names than a length byte counts are cut.
    void Name(const std::string& s)
    {
        const size_t n = s.size() < 255 ? s.size() : 255;
        U8((uint8_t)n);
        bytes.insert(bytes.end(), s.begin(), s.begin() + (std::ptrdiff_t)n);
    }
};

// ---- Reading ----------------------------------------------------------------------------------

// A bounded reader: every read checks the bytes left; the first failure keeps its reason and
// every later read fails.
class Reader {
public:
    // Borrows the bytes and copies none up front, so the caller's buffer must outlive the reader.
    Reader(const uint8_t* data, size_t size) : mData(data), mLeft(size) {}

    // Returns false so that a caller can fail and leave in one statement. Zeroing the bytes left
    // also makes size checks made outside Bytes, such as those using Left, see nothing more to
    // read.
    bool Fail(const std::string& reason)
    {
        if (mReason.empty())
            mReason = reason;
        mLeft = 0;
        return false;
    }
    const std::string& Reason() const { return mReason; }
    size_t Left() const { return mLeft; }
    bool Failed() const { return !mReason.empty(); }

    // Every read ends up here, so this is the one place that moves the position. The failed state
    // is tested first because a zero-length read would otherwise still succeed after a failure.
    // When it returns false, `out` is not written.
    bool Bytes(void* out, size_t n, const char* what)
    {
        if (Failed())
            return false;
        if (n > mLeft)
            return Fail(std::string("the data ends inside ") + what);
        std::memcpy(out, mData, n);
        mData += n;
        mLeft -= n;
        return true;
    }
    bool U8(uint8_t* v, const char* what) { return Bytes(v, 1, what); }
    bool U32(uint32_t* v, const char* what)
    {
        uint8_t b[4];
        if (!Bytes(b, 4, what))
            return false;
        *v = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
        return true;
    }
    bool F32(float* f, const char* what)
    {
        uint32_t bits;
        if (!U32(&bits, what))
            return false;
        std::memcpy(f, &bits, 4);
        return true;
    }
    // A name of up to 63 plain characters; empty only where `mayBeEmpty`.
    bool Name(std::string* s, const char* what, bool mayBeEmpty = false)
    {
        uint8_t n;
        if (!U8(&n, what))
            return false;
        // Has to come before the bytes are read: `buffer` holds exactly kEffectMaxName characters,
        // and the length byte could ask for up to 255.
        if (n > kEffectMaxName)
            return Fail(std::string(what) + " is longer than 63 bytes");
        if (n == 0 && !mayBeEmpty)
            return Fail(std::string(what) + " is empty");
        char buffer[kEffectMaxName];
        if (!Bytes(buffer, n, what))
            return false;
        for (uint8_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return Fail(std::string(what) + " holds a character other than letters, digits and '_'");
        }
        s->assign(buffer, n);
        return true;
    }
    // A count of at most `limit`, of items of at least `minBytes` bytes each that the bytes left
    // must be able to hold.
    bool Count(uint32_t* n, size_t limit, size_t minBytes, const char* what)
    {
        if (!U32(n, what))
            return false;
        if (*n > limit)
            return Fail(std::string(what) + " " + std::to_string(*n) + " is over the limit of " +
                        std::to_string(limit));
        // Checked before the caller resizes a vector, so a short payload can't demand a large
        // allocation. The product is taken in 64 bits so it can't wrap: 100 states of 10 bytes
        // need 1000 bytes left.
        if ((uint64_t)*n * minBytes > mLeft)
            return Fail(std::string(what) + " " + std::to_string(*n) + " is more than the data holds");
        return true;
    }

private:
    const uint8_t* mData;
    size_t mLeft;
    std::string mReason;
};

// Looks only at the first `before` items. Callers pass the index of the item just read, so it
// isn't compared with itself or with the still empty slots after it.
template <class T>
bool HasName(const std::vector<T>& items, const std::string& name, size_t before)
{
    for (size_t i = 0; i < before; ++i)
        if (items[i].name == name)
            return true;
    return false;
}

// Reads the name, type, element count and then the values. It doesn't look for duplicate names;
// ReadEffectPayload does that, as it has the whole list.
bool ReadParameter(Reader& r, EffectParameterData* p)
{
    uint8_t type;
    if (!r.Name(&p->name, "a parameter name") || !r.U8(&type, "a parameter type") ||
        !r.U32(&p->elements, "a parameter's element count"))
        return false;
    // Tested on the raw byte before the cast. Texture is taken as the highest type value, so a
    // type numbered above it would be refused here.
    if (type > (uint8_t)EffectParameterType::Texture)
        return r.Fail("parameter " + p->name + " has an unknown type " + std::to_string(type));
    p->type = (EffectParameterType)type;
    // The element limit is applied before EffectValueCount multiplies by it. A texture parameter
    // is a single slot and can't be an array.
    if (p->elements == 0 || p->elements > kEffectMaxElements ||
        (p->type == EffectParameterType::Texture && p->elements != 1))
        return r.Fail("parameter " + p->name + " has " + std::to_string(p->elements) + " elements");
    const uint32_t values = EffectValueCount(p->type, p->elements);
    // Two matrices give 32 values, so 128 bytes must be left before the vector is sized.
    if ((uint64_t)values * 4 > r.Left())
        return r.Fail("the data ends inside the values of parameter " + p->name);
    p->values.resize(values);
    for (float& f : p->values)
        if (!r.F32(&f, "a parameter value"))
            return false;
    return true;
}

// Reads one pass in the order WriteEffectPayload writes it. Either program name may be empty, but
// the pass name may not.
bool ReadPass(Reader& r, EffectPassData* pass)
{
    if (!r.Name(&pass->name, "a pass name") || !r.Name(&pass->vertexProgram, "a vertex program name", true) ||
        !r.Name(&pass->pixelProgram, "a pixel program name", true))
        return false;
    uint32_t macros;
    // The smallest macro is 2 bytes: a length byte and one character, since macro names can't be
    // empty.
    if (!r.Count(&macros, kEffectMaxMacros, 2, "the macro count"))
        return false;
    pass->macros.resize(macros);
    for (uint32_t i = 0; i < macros; ++i) {
        if (!r.Name(&pass->macros[i], "a macro name"))
            return false;
        if (!IsAllowedShaderMacro(pass->macros[i]))
            return r.Fail("pass " + pass->name + " names unknown macro " + pass->macros[i]);
        // Compares with the earlier names only. The pairwise search stays small because
        // kEffectMaxMacros caps the list.
        for (uint32_t k = 0; k < i; ++k)
            if (pass->macros[k] == pass->macros[i])
                return r.Fail("pass " + pass->name + " names macro " + pass->macros[i] + " twice");
    }
    uint32_t states;
    // A state always takes 10 bytes: kind and index at one byte each, then state and value at four
    // each.
    if (!r.Count(&states, kEffectMaxStates, 10, "the state count"))
        return false;
    pass->states.resize(states);
    for (EffectStateData& s : pass->states) {
        uint8_t kind;
        if (!r.U8(&kind, "a state") || !r.U8(&s.index, "a state") || !r.U32(&s.state, "a state") ||
            !r.U32(&s.value, "a state"))
            return false;
        // The raw byte is checked before it becomes an EffectStateKind, so the switch in
        // IsAllowedEffectState gets a kind no higher than Stage.
        if (kind > (uint8_t)EffectStateKind::Stage)
            return r.Fail("pass " + pass->name + " has a state of unknown kind " + std::to_string(kind));
        s.kind = (EffectStateKind)kind;
        std::string reason;
        if (!IsAllowedEffectState(s, &reason))
            return r.Fail("pass " + pass->name + ": " + reason);
    }
    return true;
}

// ---- States -----------------------------------------------------------------------------------

constexpr uint32_t kAny = 0xFFFFFFFFu;

// One permitted state with its inclusive value range. Some `max` values are markers that make
// InRange apply a bit test instead, and `min` is then ignored.
struct StateRule {
    uint32_t state;
    uint32_t min, max;
};

// An allow list: a render state with no row here is refused by IsAllowedEffectState, so supporting
// another one means adding its row and range.
constexpr StateRule kRenderStates[] = {
    {D3DRS_ZENABLE, 0, 2},
    {D3DRS_FILLMODE, 1, 3},
    {D3DRS_SHADEMODE, 1, 3},
    {D3DRS_ZWRITEENABLE, 0, 1},
    {D3DRS_ALPHATESTENABLE, 0, 1},
    {D3DRS_SRCBLEND, 1, 15},
    {D3DRS_DESTBLEND, 1, 15},
    {D3DRS_CULLMODE, 1, 3},
    {D3DRS_ZFUNC, 1, 8},
    {D3DRS_ALPHAREF, 0, 255},
    {D3DRS_ALPHAFUNC, 1, 8},
    {D3DRS_DITHERENABLE, 0, 1},
    {D3DRS_ALPHABLENDENABLE, 0, 1},
    {D3DRS_FOGENABLE, 0, 1},
    {D3DRS_SPECULARENABLE, 0, 1},
    {D3DRS_FOGCOLOR, 0, kAny},
    {D3DRS_STENCILENABLE, 0, 1},
    {D3DRS_STENCILFAIL, 1, 8},
    {D3DRS_STENCILZFAIL, 1, 8},
    {D3DRS_STENCILPASS, 1, 8},
    {D3DRS_STENCILFUNC, 1, 8},
    {D3DRS_STENCILREF, 0, kAny},
    {D3DRS_STENCILMASK, 0, kAny},
    {D3DRS_STENCILWRITEMASK, 0, kAny},
    {D3DRS_TEXTUREFACTOR, 0, kAny},
    {D3DRS_CLIPPING, 0, 1},
    {D3DRS_LIGHTING, 0, 1},
    {D3DRS_COLORVERTEX, 0, 1},
    {D3DRS_NORMALIZENORMALS, 0, 1},
    {D3DRS_MULTISAMPLEANTIALIAS, 0, 1},
    {D3DRS_COLORWRITEENABLE, 0, 15},
    {D3DRS_BLENDOP, 1, 5},
    {D3DRS_SCISSORTESTENABLE, 0, 1},
    {D3DRS_BLENDFACTOR, 0, kAny},
    {D3DRS_DEPTHBIAS, 0, kAny},  // the bits of a float
    {D3DRS_SEPARATEALPHABLENDENABLE, 0, 1},
    {D3DRS_SRCBLENDALPHA, 1, 15},
    {D3DRS_DESTBLENDALPHA, 1, 15},
    {D3DRS_BLENDOPALPHA, 1, 5},
};

constexpr StateRule kSamplerStates[] = {
    {D3DSAMP_ADDRESSU, 1, 5},      {D3DSAMP_ADDRESSV, 1, 5},      {D3DSAMP_ADDRESSW, 1, 5},
    {D3DSAMP_BORDERCOLOR, 0, kAny}, {D3DSAMP_MAGFILTER, 0, 3},     {D3DSAMP_MINFILTER, 0, 3},
    {D3DSAMP_MIPFILTER, 0, 2},     {D3DSAMP_MIPMAPLODBIAS, 0, kAny}, {D3DSAMP_MAXMIPLEVEL, 0, 15},
    {D3DSAMP_MAXANISOTROPY, 1, 16}, {D3DSAMP_SRGBTEXTURE, 0, 1},
};

// Stage arguments: a source (0-6) with the complement (0x10) and alpha-replicate (0x20) bits.
constexpr uint32_t kArgument = 0xFFFFFFFEu;
// Texture coordinate index: a set (0-7) and a generation mode (0-4) in the high word.
constexpr uint32_t kCoordIndex = 0xFFFFFFFDu;
// Texture transform flags: a count (0-4) and the projected bit (256).
constexpr uint32_t kTransformFlags = 0xFFFFFFFCu;

// Rows ending in kArgument, kCoordIndex or kTransformFlags are bit-packed values that a plain
// range can't describe.
constexpr StateRule kStageStates[] = {
    {D3DTSS_COLOROP, 1, 26},
    {D3DTSS_COLORARG1, 0, kArgument},
    {D3DTSS_COLORARG2, 0, kArgument},
    {D3DTSS_ALPHAOP, 1, 26},
    {D3DTSS_ALPHAARG1, 0, kArgument},
    {D3DTSS_ALPHAARG2, 0, kArgument},
    {D3DTSS_BUMPENVMAT00, 0, kAny},
    {D3DTSS_BUMPENVMAT01, 0, kAny},
    {D3DTSS_BUMPENVMAT10, 0, kAny},
    {D3DTSS_BUMPENVMAT11, 0, kAny},
    {D3DTSS_TEXCOORDINDEX, 0, kCoordIndex},
    {D3DTSS_BUMPENVLSCALE, 0, kAny},
    {D3DTSS_BUMPENVLOFFSET, 0, kAny},
    {D3DTSS_TEXTURETRANSFORMFLAGS, 0, kTransformFlags},
    {D3DTSS_COLORARG0, 0, kArgument},
    {D3DTSS_ALPHAARG0, 0, kArgument},
    {D3DTSS_RESULTARG, 0, kArgument},
    {D3DTSS_CONSTANT, 0, kAny},
};

// Argument 0x12 passes (source 2 plus the complement bit), while 7 and 0x40 fail. Coordinate index
// 0x20003 passes as set 3 with mode 2, and 0x50000 fails on its mode. Transform flags 0x102 leave
// 2 once the projected bit is masked off and pass; 0x105 leaves 5 and fails. kAny has no case of
// its own: as the largest 32-bit value it lets the ordinary comparison accept everything from
// `min` up.
bool InRange(const StateRule& rule, uint32_t v)
{
    switch (rule.max) {
    case kArgument:
        return (v & 0xF) <= 6 && (v & ~0x3Fu) == 0;
    case kCoordIndex:
        return (v & 0xFFFF) <= 7 && (v >> 16) <= 4;
    case kTransformFlags:
        return (v & ~0x100u) <= 4;
    default:
        return v >= rule.min && v <= rule.max;
    }
}

// Takes the table by array reference so that N is deduced and tables of different lengths share
// one search. Null means the state isn't listed.
template <size_t N>
const StateRule* FindRule(const StateRule (&rules)[N], uint32_t state)
{
    for (const StateRule& rule : rules)
        if (rule.state == state)
            return &rule;
    return nullptr;
}

} // namespace

// Number of floats stored for a parameter: 3 vectors give 12, 3 matrices give 48. Textures and
// unknown types hold none. The product is 32-bit, so callers bound `elements` first.
uint32_t EffectValueCount(EffectParameterType type, uint32_t elements)
{
    switch (type) {
    case EffectParameterType::Float:
        return elements;
    case EffectParameterType::Vector:
        return elements * 4;
    case EffectParameterType::Matrix:
        return elements * 16;
    default:
        return 0;
    }
}

// `reason` must not be null; it is written only when the state is refused. The index is checked
// before the table lookup, so a bad index is reported ahead of an unlisted state.
bool IsAllowedEffectState(const EffectStateData& s, std::string* reason)
{
    const StateRule* rule = nullptr;
    const char* kind = "render";
    // There is no default case: a kind outside the three leaves `rule` null and is refused below.
    switch (s.kind) {
    case EffectStateKind::Render:
        rule = s.index == 0 ? FindRule(kRenderStates, s.state) : nullptr;
        if (s.index != 0) {
            *reason = "a render state with a stage index";
            return false;
        }
        break;
    case EffectStateKind::Sampler:
        kind = "sampler";
        if (s.index >= kSamplerCount) {
            *reason = "sampler " + std::to_string(s.index) + " is not s0-s15";
            return false;
        }
        rule = FindRule(kSamplerStates, s.state);
        break;
    case EffectStateKind::Stage:
        kind = "texture stage";
        if (s.index >= kStageCount) {
            *reason = "texture stage " + std::to_string(s.index) + " is not 0-7";
            return false;
        }
        rule = FindRule(kStageStates, s.state);
        break;
    }
    if (!rule) {
        *reason = std::string(kind) + " state " + std::to_string(s.state) + " may not be set by an effect";
        return false;
    }
    if (!InRange(*rule, s.value)) {
        *reason = std::string(kind) + " state " + std::to_string(s.state) + " value " + std::to_string(s.value) +
                  " is out of range";
        return false;
    }
    return true;
}

// Writes whatever it is given, including names, macros and states that ReadEffectPayload would
// refuse, so a payload built here still has to pass the reader's checks.
std::vector<uint8_t> WriteEffectPayload(const EffectData& effect)
{
    Writer w;
    w.bytes.insert(w.bytes.end(), kMagic, kMagic + 4);
    w.U32(kEffectPayloadVersion);
    w.U32((uint32_t)effect.parameters.size());
    for (const EffectParameterData& p : effect.parameters) {
        w.Name(p.name);
        w.U8((uint8_t)p.type);
        w.U32(p.elements);
        // A count over the limit is still written, but with no values after it, which keeps the
        // loop bounded. ReadParameter rejects such a parameter.
        const uint32_t count = EffectValueCount(p.type, p.elements <= kEffectMaxElements ? p.elements : 0);
        // The reader expects exactly `count` floats, so missing values are filled with zero and
        // surplus ones dropped. Two vectors given only 5 floats are written as those 5 and three
        // zeros.
        for (uint32_t i = 0; i < count; ++i)
            w.F32(i < p.values.size() ? p.values[i] : 0.0f);
    }
    w.U32((uint32_t)effect.techniques.size());
    for (const EffectTechniqueData& t : effect.techniques) {
        w.Name(t.name);
        w.U32((uint32_t)t.passes.size());
        for (const EffectPassData& pass : t.passes) {
            w.Name(pass.name);
            w.Name(pass.vertexProgram);
            w.Name(pass.pixelProgram);
            w.U32((uint32_t)pass.macros.size());
            for (const std::string& m : pass.macros)
                w.Name(m);
            w.U32((uint32_t)pass.states.size());
            for (const EffectStateData& s : pass.states) {
                w.U8((uint8_t)s.kind);
                w.U8(s.index);
                w.U32(s.state);
                w.U32(s.value);
            }
        }
    }
    // `bytes` is a member of a local, which a plain return would copy; the explicit move hands the
    // buffer over instead.
    return std::move(w.bytes);
}

// `effect` is cleared at the start and again on failure, so the caller gets either the whole
// effect or an empty one. `reason` is written only on failure and must not be null.
bool ReadEffectPayload(const void* data, size_t size, EffectData* effect, std::string* reason)
{
    *effect = EffectData();
    if (!data) {
        *reason = "there is no data";
        return false;
    }
    Reader r((const uint8_t*)data, size);
    char magic[4];
    uint32_t version = 0;
    // After a failure here the later reads all return false, so the code can run on to the single
    // check at the end with the first reason intact.
    if (r.Bytes(magic, 4, "the header") && std::memcmp(magic, kMagic, 4) != 0)
        r.Fail("the data is not an effect payload");
    if (r.U32(&version, "the header") && version != kEffectPayloadVersion)
        r.Fail("the payload version " + std::to_string(version) + " is not 1");

    uint32_t parameters = 0;
    // A parameter takes at least a name, a type and an element count.
    if (r.Count(&parameters, kEffectMaxParameters, 7, "the parameter count")) {
        effect->parameters.resize(parameters);
        for (uint32_t i = 0; i < parameters && !r.Failed(); ++i) {
            EffectParameterData& p = effect->parameters[i];
            if (ReadParameter(r, &p) && HasName(effect->parameters, p.name, i))
                r.Fail("parameter " + p.name + " is declared twice");
        }
    }
    uint32_t techniques = 0;
    // The least a technique takes is 6 bytes: a length byte, one character and the 4-byte pass
    // count. The 12 for a pass likewise counts one character of its required name.
    if (r.Count(&techniques, kEffectMaxTechniques, 6, "the technique count")) {
        effect->techniques.resize(techniques);
        for (uint32_t i = 0; i < techniques && !r.Failed(); ++i) {
            EffectTechniqueData& t = effect->techniques[i];
            uint32_t passes = 0;
            if (!r.Name(&t.name, "a technique name"))
                break;
            if (HasName(effect->techniques, t.name, i)) {
                r.Fail("technique " + t.name + " is declared twice");
                break;
            }
            // A pass takes at least three name lengths and two counts.
            if (!r.Count(&passes, kEffectMaxPasses, 12, "the pass count"))
                break;
            t.passes.resize(passes);
            for (uint32_t k = 0; k < passes && !r.Failed(); ++k)
                if (ReadPass(r, &t.passes[k]) && HasName(t.passes, t.passes[k].name, k))
                    r.Fail("technique " + t.name + " has pass " + t.passes[k].name + " twice");
        }
    }
    // The payload must be used up exactly, so trailing bytes are an error. The message is built
    // before Fail zeroes the count it reports.
    if (!r.Failed() && r.Left() != 0)
        r.Fail(std::to_string(r.Left()) + " bytes are left over after the techniques");
    if (r.Failed()) {
        *reason = r.Reason();
        *effect = EffectData();
        return false;
    }
    return true;
}

} // namespace os::d3dx
