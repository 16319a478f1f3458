/*
 * Runs effects from a payload that has already been parsed: named parameters, and techniques made
 * of passes with states and shader programs. Build matches parameters to program constants and
 * samplers by name once, so that a pass later only walks ready lists of uploads. A caller picks a
 * technique, calls Begin, then BeginPass and EndPass for each pass, and End; setters store values,
 * which reach the device at BeginPass or, within a pass, at CommitChanges. Handles are pointers
 * into the stored names, so the parameter and technique vectors must not change after Build.
 */
#include "platform/d3dx/D3DXEffect.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3dx/D3DXEffectFile.h"

namespace os::d3dx {

using namespace os::d3d;

namespace {

using Class = ID3DXConstantTable::Class;

// The effect's own copy of a value, stored as flat floats: 1 for each float element, 4 for a
// vector, 16 for a matrix. `texture` holds a reference of its own.
struct Parameter {
    EffectParameterData data;
    IDirect3DBaseTexture9* texture = nullptr;
    // CommitChanges alone looks at this; BeginPass uploads without asking and then clears it.
    bool dirty = true;  // set since the last upload
};

// A parameter reaching a constant of one of the pass's programs.
struct ConstantUpload {
    // An index into mParameters, not a pointer, so the upload reads whatever value the parameter
    // holds at that moment.
    uint32_t parameter;
    bool pixel;
    UINT reg;
    UINT elements;  // of the parameter that fit the constant
    Class kind;
};

// A texture parameter reaching a sampler of the pass's pixel program ("Sampler_" + its name).
struct TextureUpload {
    uint32_t parameter;
    UINT sampler;
};

// A null program means that the pass names none of that kind, and BeginPass then leaves the
// device's current shader in place. The two shader objects are owned and released by the effect;
// the program pointers are only borrowed.
struct Pass {
    std::string name;
    const ShaderProgram* vertexProgram = nullptr;
    const ShaderProgram* pixelProgram = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    std::vector<EffectStateData> states;
    std::vector<ConstantUpload> constants;
    std::vector<TextureUpload> textures;
};

struct Technique {
    std::string name;
    std::vector<Pass> passes;
};

// Whether a parameter can feed a constant of this class. Both matrix orders fit, since
// UploadConstant transposes where needed. Textures fit no constant; they reach programs through
// samplers.
bool Fits(EffectParameterType type, Class kind)
{
    switch (type) {
    case EffectParameterType::Float:
        return kind == Class::Scalar;
    case EffectParameterType::Vector:
        return kind == Class::Vector;
    case EffectParameterType::Matrix:
        return kind == Class::MatrixColumns || kind == Class::MatrixRows;
    default:
        return false;
    }
}

class Effect final : public ID3DXEffect {
public:
    // Keeps the device alive until the destructor, which still has to release shaders made by it.
    explicit Effect(IDirect3DDevice9* device) : mDevice(device) { mDevice->AddRef(); }

    // Builds the parameters and passes from a read payload: finds every program, binds parameters
    // to the programs' constants and samplers and makes the device shaders. False with the reason.
    HRESULT Build(EffectData& data, std::string* reason);

    UINT AddRef() override { return ++mRefs; }
    UINT Release() override
    {
        // The count is kept in a local because the members are gone after the delete.
        const UINT refs = --mRefs;
        if (refs == 0)
            delete this;
        return refs;
    }

    // The pointer returned is the stored name's own, which FindParameter recognises by address
    // without comparing text. A parent handle gives null, as parameters have no members here.
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) override
    {
        if (parent || !name)
            return nullptr;
        for (const Parameter& p : mParameters)
            if (p.data.name == name)
                return p.data.name.c_str();
        return nullptr;
    }

    D3DXHANDLE GetTechniqueByName(const char* name) override
    {
        for (const Technique& t : mTechniques)
            if (name && t.name == name)
                return t.name.c_str();
        return nullptr;
    }

    D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) override
    {
        Technique* t = FindTechnique(technique);
        return t && index < t->passes.size() ? t->passes[index].name.c_str() : nullptr;
    }

    D3DXHANDLE GetPassByName(D3DXHANDLE technique, const char* name) override
    {
        Technique* t = FindTechnique(technique);
        if (!t || !name)
            return nullptr;
        for (const Pass& p : t->passes)
            if (p.name == name)
                return p.name.c_str();
        return nullptr;
    }

    // The name in the description belongs to the effect and is valid only while the effect lives.
    HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) override
    {
        Technique* t = FindTechnique(technique);
        if (!t || !desc)
            return D3DERR_INVALIDCALL;
        *desc = {t->name.c_str(), (UINT)t->passes.size(), 0};
        return D3D_OK;
    }

    HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) override
    {
        Pass* p = FindPass(pass);
        if (!p || !desc)
            return D3DERR_INVALIDCALL;
        *desc = {p->name.c_str(), 0, p->vertexProgram ? p->vertexProgram->code.data() : nullptr,
                 p->pixelProgram ? p->pixelProgram->code.data() : nullptr};
        return D3D_OK;
    }

    // Refused between Begin and End: mCurrent must stay put while a pass of it may be active, and
    // Begin saved the states of that technique's passes only.
    HRESULT SetTechnique(D3DXHANDLE technique) override
    {
        Technique* t = FindTechnique(technique);
        if (!t || mbBegun)
            return D3DERR_INVALIDCALL;
        mCurrent = t;
        return D3D_OK;
    }

    D3DXHANDLE GetCurrentTechnique() override { return mCurrent ? mCurrent->name.c_str() : nullptr; }

    HRESULT ValidateTechnique(D3DXHANDLE technique) override;

    HRESULT Begin(UINT* passes, DWORD flags) override;
    HRESULT BeginPass(UINT pass) override;
    HRESULT CommitChanges() override;
    HRESULT EndPass() override
    {
        if (!mPass)
            return D3DERR_INVALIDCALL;
        mPass = nullptr;
        return D3D_OK;
    }
    HRESULT End() override;

    // Writes the first element; further elements of a float array keep their values.
    HRESULT SetFloat(D3DXHANDLE parameter, float f) override
    {
        Parameter* p = FindParameter(parameter);
        if (!p || p->data.type != EffectParameterType::Float)
            return D3DERR_INVALIDCALL;
        p->data.values[0] = f;
        p->dirty = true;
        return D3D_OK;
    }

    HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* v) override
    {
        Parameter* p = FindParameter(parameter);
        if (!p || !v || p->data.type != EffectParameterType::Vector)
            return D3DERR_INVALIDCALL;
        const float values[4] = {v->x, v->y, v->z, v->w};
        std::memcpy(p->data.values.data(), values, sizeof values);
        p->dirty = true;
        return D3D_OK;
    }

    HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* m) override { return SetMatrixArray(parameter, m, 1); }

    // More matrices than the parameter holds: the ones that fit are kept and the call fails.
    HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* m, UINT count) override
    {
        Parameter* p = FindParameter(parameter);
        if (!p || !m || p->data.type != EffectParameterType::Matrix)
            return D3DERR_INVALIDCALL;
        // Example: three matrices for a parameter of two elements copy two, mark the parameter
        // dirty and return D3DERR_INVALIDCALL.
        const UINT n = count < p->data.elements ? count : p->data.elements;
        for (UINT i = 0; i < n; ++i)
            std::memcpy(&p->data.values[(size_t)i * 16], &m[i].m[0][0], 64);
        p->dirty = true;
        return count > p->data.elements ? D3DERR_INVALIDCALL : D3D_OK;
    }

    HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) override
    {
        Parameter* p = FindParameter(parameter);
        if (!p || p->data.type != EffectParameterType::Texture)
            return D3DERR_INVALIDCALL;
        // The new reference is taken before the old one is dropped, so setting the same texture
        // again cannot destroy it in between.
        if (texture)
            texture->AddRef();
        if (p->texture)
            p->texture->Release();
        p->texture = texture;
        p->dirty = true;
        return D3D_OK;
    }

private:
    // Private, so an effect ends through Release only. It also cleans up after a Build that failed
    // halfway, where later passes still have null shaders.
    ~Effect() override
    {
        for (Parameter& p : mParameters)
            if (p.texture)
                p.texture->Release();
        for (Technique& t : mTechniques)
            for (Pass& p : t.passes) {
                if (p.vertexShader)
                    p.vertexShader->Release();
                if (p.pixelShader)
                    p.pixelShader->Release();
            }
        ReleaseSaved();
        mDevice->Release();
    }

    // A handle is the name pointer the effect gave out; the name itself also serves.
    Parameter* FindParameter(D3DXHANDLE h)
    {
        if (!h)
            return nullptr;
        for (Parameter& p : mParameters)
            if (p.data.name.c_str() == h)
                return &p;
        for (Parameter& p : mParameters)
            if (p.data.name == h)
                return &p;
        return nullptr;
    }

    Technique* FindTechnique(D3DXHANDLE h)
    {
        if (!h)
            return nullptr;
        for (Technique& t : mTechniques)
            if (t.name.c_str() == h)
                return &t;
        for (Technique& t : mTechniques)
            if (t.name == h)
                return &t;
        return nullptr;
    }

    // Passes by handle only: names repeat across techniques.
    Pass* FindPass(D3DXHANDLE h)
    {
        for (Technique& t : mTechniques)
            for (Pass& p : t.passes)
                if (h && p.name.c_str() == h)
                    return &p;
        return nullptr;
    }

    // Finds one program of a pass, records which parameters feed it and creates its device shader.
    // Needs mParameters filled, as it matches by name and stores indices.
    HRESULT BindProgram(Pass& pass, const std::string& name, const std::vector<std::string>& macros, bool pixel,
                        std::string* reason);
    void SetState(const EffectStateData& s);
    DWORD GetState(const EffectStateData& s);
    void UploadConstant(const ConstantUpload& u);
    void UploadTexture(const TextureUpload& u);
    void ReleaseSaved();

    IDirect3DDevice9* mDevice;
    // The creator's reference, which D3DXCreateEffect passes on to its caller.
    UINT mRefs = 1;
    std::vector<Parameter> mParameters;
    std::vector<Technique> mTechniques;
    Technique* mCurrent = nullptr;
    bool mbBegun = false;
    // Points into mCurrent's passes from BeginPass until EndPass or End; null means that no pass
    // is active.
    Pass* mPass = nullptr;
    // What Begin saved without D3DXFX_DONOTSAVESTATE.
    bool mbSaved = false;
    std::vector<EffectStateData> mSavedStates;
    IDirect3DVertexShader9* mSavedVertexShader = nullptr;
    IDirect3DPixelShader9* mSavedPixelShader = nullptr;
};

// Parameters come first because BindProgram searches them. The vectors are sized once and filled
// in place, which keeps name pointers valid as handles. `data` is partly moved from and should not
// be used afterwards.
HRESULT Effect::Build(EffectData& data, std::string* reason)
{
    mParameters.resize(data.parameters.size());
    for (size_t i = 0; i < data.parameters.size(); ++i)
        mParameters[i].data = std::move(data.parameters[i]);
    mTechniques.resize(data.techniques.size());
    for (size_t t = 0; t < data.techniques.size(); ++t) {
        Technique& technique = mTechniques[t];
        technique.name = data.techniques[t].name;
        technique.passes.resize(data.techniques[t].passes.size());
        for (size_t k = 0; k < technique.passes.size(); ++k) {
            EffectPassData& source = data.techniques[t].passes[k];
            Pass& pass = technique.passes[k];
            pass.name = source.name;
            pass.states = std::move(source.states);
            HRESULT hr = BindProgram(pass, source.vertexProgram, source.macros, false, reason);
            if (SUCCEEDED(hr))
                hr = BindProgram(pass, source.pixelProgram, source.macros, true, reason);
            // The technique and pass are put in front of BindProgram's reason. The passes built so
            // far stay in the effect for its destructor to release.
            if (FAILED(hr)) {
                *reason = "technique " + technique.name + " pass " + pass.name + ": " + *reason;
                return hr;
            }
        }
    }
    return D3D_OK;
}

HRESULT Effect::BindProgram(Pass& pass, const std::string& name, const std::vector<std::string>& macros, bool pixel,
                            std::string* reason)
{
    // A pass may leave out either program; its program pointer then stays null.
    if (name.empty())
        return D3D_OK;
    const ShaderProgram* program = InstantiateShaderProgram(name.c_str(), macros);
    if (!program) {
        *reason = "program " + name + " is not registered" + (macros.empty() ? "" : " for its macros");
        return D3DXERR_INVALIDDATA;
    }
    // Catches a vertex program named where a pixel program belongs, or the reverse, before the
    // device is given its code.
    if ((program->desc.kind == ShaderKind::Pixel) != pixel) {
        *reason = "program " + name + " is not a " + (pixel ? "pixel" : "vertex") + " program";
        return D3DXERR_INVALIDDATA;
    }
    // Every constant of a program usually has its parameter.
    pass.constants.reserve(pass.constants.size() + program->layout.size());
    for (const ID3DXConstantTable::Constant& c : program->layout)
        for (uint32_t i = 0; i < mParameters.size(); ++i) {
            const EffectParameterData& p = mParameters[i].data;
            if (p.name != c.name)
                continue;
            // A parameter with the right name but the wrong type fails the whole effect, while a
            // constant without any parameter is simply not uploaded.
            if (!Fits(p.type, c.kind)) {
                *reason = "parameter " + p.name + " does not fit the constant of program " + name;
                return D3DXERR_INVALIDDATA;
            }
            // A matrix element takes four registers, a scalar or vector one. A matrix constant of
            // 8 registers thus has room for 2 elements, and a parameter of 5 matrices uploads only
            // its first 2, so the upload stays within the constant.
            const UINT perElement = c.kind == Class::MatrixColumns || c.kind == Class::MatrixRows ? 4 : 1;
            const UINT elements = c.registerCount / perElement;
            pass.constants.push_back({i, pixel, c.registerIndex, p.elements < elements ? p.elements : elements, c.kind});
        }
    // A sampler named "Sampler_" + a texture parameter's name, compared in place.
    constexpr std::string_view kSamplerPrefix = "Sampler_";
    for (const ShaderSamplerDesc& s : program->desc.samplers) {
        // For a parameter "Diffuse" the sampler must be called "Sampler_Diffuse". Samplers without
        // the prefix are skipped, and one whose parameter does not exist gets no upload.
        const std::string_view samplerName = s.name;
        if (samplerName.substr(0, kSamplerPrefix.size()) != kSamplerPrefix)
            continue;
        const std::string_view parameterName = samplerName.substr(kSamplerPrefix.size());
        for (uint32_t i = 0; i < mParameters.size(); ++i) {
            const EffectParameterData& p = mParameters[i].data;
            if (p.type == EffectParameterType::Texture && p.name == parameterName)
                pass.textures.push_back({i, s.index});
        }
    }
    HRESULT hr;
    if (pixel) {
        pass.pixelProgram = program;
        hr = mDevice->CreatePixelShader(program->code.data(), &pass.pixelShader);
    } else {
        pass.vertexProgram = program;
        hr = mDevice->CreateVertexShader(program->code.data(), &pass.vertexShader);
    }
    if (FAILED(hr))
        *reason = "the device made no shader of program " + name;
    return hr;
}

// Compares program versions with what the device can run, without changing device state. One pass
// that needs more makes the whole technique unavailable.
HRESULT Effect::ValidateTechnique(D3DXHANDLE technique)
{
    Technique* t = FindTechnique(technique);
    if (!t)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps;
    if (FAILED(mDevice->GetDeviceCaps(&caps)))
        return D3DERR_NOTAVAILABLE;
    // Vertex processing in software runs every vertex program up to 3.0.
    const DWORD behaviour = mDevice->GetBehaviour();
    // With mixed processing the answer depends on the mode the device is in at the time of the
    // call.
    const bool software = (behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ||
                          ((behaviour & D3DCREATE_MIXED_VERTEXPROCESSING) && mDevice->GetSoftwareVertexProcessing());
    // Shader version numbers grow with the version within one kind, so a plain comparison works: a
    // 3.0 vertex program exceeds a hardware limit of 2.0 and is refused.
    const DWORD vertexVersion = software ? D3DVS_VERSION(3, 0) : caps.VertexShaderVersion;
    for (const Pass& p : t->passes) {
        if (p.vertexProgram && p.vertexProgram->version > vertexVersion)
            return D3DERR_NOTAVAILABLE;
        if (p.pixelProgram && p.pixelProgram->version > caps.PixelShaderVersion)
            return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
}

// Serves both ways: BeginPass applies a pass's states with it and End puts the saved ones back.
// `index` is the sampler or stage and is not used for render states.
void Effect::SetState(const EffectStateData& s)
{
    switch (s.kind) {
    case EffectStateKind::Render:
        mDevice->SetRenderState((D3DRENDERSTATETYPE)s.state, s.value);
        break;
    case EffectStateKind::Sampler:
        mDevice->SetSamplerState(s.index, (D3DSAMPLERSTATETYPE)s.state, s.value);
        break;
    case EffectStateKind::Stage:
        mDevice->SetTextureStageState(s.index, (D3DTEXTURESTAGESTATETYPE)s.state, s.value);
        break;
    }
}

DWORD Effect::GetState(const EffectStateData& s)
{
    // Stays 0 if the device writes no value.
    DWORD value = 0;
    switch (s.kind) {
    case EffectStateKind::Render:
        mDevice->GetRenderState((D3DRENDERSTATETYPE)s.state, &value);
        break;
    case EffectStateKind::Sampler:
        mDevice->GetSamplerState(s.index, (D3DSAMPLERSTATETYPE)s.state, &value);
        break;
    case EffectStateKind::Stage:
        mDevice->GetTextureStageState(s.index, (D3DTEXTURESTAGESTATETYPE)s.state, &value);
        break;
    }
    return value;
}

// Drops what Begin saved. End calls it after restoring, and the destructor calls it for an effect
// released between Begin and End. Emptying the list lets the next Begin start afresh.
void Effect::ReleaseSaved()
{
    if (mSavedVertexShader)
        mSavedVertexShader->Release();
    if (mSavedPixelShader)
        mSavedPixelShader->Release();
    mSavedVertexShader = nullptr;
    mSavedPixelShader = nullptr;
    mSavedStates.clear();
    mbSaved = false;
}

// Starts the current technique and reports its number of passes, or 0 when refused. Nothing of a
// pass is applied yet; only the values that its passes would overwrite are saved.
HRESULT Effect::Begin(UINT* passes, DWORD flags)
{
    if (passes)
        *passes = 0;
    if (!mCurrent || mbBegun)
        return D3DERR_INVALIDCALL;
    mbBegun = true;
    if (!(flags & D3DXFX_DONOTSAVESTATE)) {
        // Every state a pass sets, once, with its value now.
        for (const Pass& p : mCurrent->passes)
            for (const EffectStateData& s : p.states) {
                // Two passes that set the same render state give one entry. Kind, index and state
                // must all match, so the same sampler state on samplers 0 and 1 gives two.
                bool seen = false;
                for (const EffectStateData& saved : mSavedStates)
                    seen = seen || (saved.kind == s.kind && saved.index == s.index && saved.state == s.state);
                if (!seen)
                    mSavedStates.push_back({s.kind, s.index, s.state, GetState(s)});
            }
        // The shaders are saved even if no pass sets one, and End puts both back. The references
        // obtained here are held until ReleaseSaved.
        mDevice->GetVertexShader(&mSavedVertexShader);
        mDevice->GetPixelShader(&mSavedPixelShader);
        mbSaved = true;
    }
    if (passes)
        *passes = (UINT)mCurrent->passes.size();
    return D3D_OK;
}

// Lays the parameter's elements out as four-float registers and sends them in one call.
// BindProgram has already limited `elements` to what the constant holds.
void Effect::UploadConstant(const ConstantUpload& u)
{
    const EffectParameterData& p = mParameters[u.parameter].data;
    float registers[kVertexConstantRegisters][4];
    UINT count = 0;
    for (UINT e = 0; e < u.elements; ++e) {
        switch (p.type) {
        case EffectParameterType::Float:
            // Each float takes a whole register with the rest zeroed, so the value is read from
            // the first component.
            registers[count][0] = p.values[e];
            registers[count][1] = registers[count][2] = registers[count][3] = 0.0f;
            ++count;
            break;
        case EffectParameterType::Vector:
            std::memcpy(registers[count++], &p.values[(size_t)e * 4], 16);
            break;
        default: {
            // Column-major constants hold the columns: the transpose of the row-major matrix.
            const float* m = &p.values[(size_t)e * 16];
            // Register r gets column r or row r of the matrix. For r = 1 a MatrixColumns constant
            // receives m[1], m[5], m[9], m[13], and a MatrixRows constant m[4] to m[7].
            for (int r = 0; r < 4; ++r, ++count)
                for (int k = 0; k < 4; ++k)
                    registers[count][k] = u.kind == Class::MatrixColumns ? m[k * 4 + r] : m[r * 4 + k];
            break;
        }
        }
    }
    if (u.pixel)
        mDevice->SetPixelShaderConstantF(u.reg, &registers[0][0], count);
    else
        mDevice->SetVertexShaderConstantF(u.reg, &registers[0][0], count);
}

// A parameter without a texture sends null, which clears the sampler instead of leaving an earlier
// texture bound.
void Effect::UploadTexture(const TextureUpload& u) { mDevice->SetTexture(u.sampler, mParameters[u.parameter].texture); }

// Applies a pass in full: states, shaders, then its constants and textures whether dirty or not,
// since another pass may have overwritten the registers. The previous pass must have been ended.
// mCurrent needs no check, because Begin refuses to start without a technique.
HRESULT Effect::BeginPass(UINT index)
{
    if (!mbBegun || mPass || index >= mCurrent->passes.size())
        return D3DERR_INVALIDCALL;
    Pass& pass = mCurrent->passes[index];
    mPass = &pass;
    for (const EffectStateData& s : pass.states)
        SetState(s);
    if (pass.vertexProgram)
        mDevice->SetVertexShader(pass.vertexShader);
    if (pass.pixelProgram)
        mDevice->SetPixelShader(pass.pixelShader);
    for (const ConstantUpload& u : pass.constants)
        UploadConstant(u);
    for (const TextureUpload& u : pass.textures)
        UploadTexture(u);
    // Marks are cleared for all parameters, including those this pass does not use. Nothing is
    // lost, as the next BeginPass uploads its values without looking at the marks.
    for (Parameter& p : mParameters)
        p.dirty = false;
    return D3D_OK;
}

// Sends parameters changed since BeginPass or the last commit, and only those the active pass
// uses. Setters called inside a pass have no effect on drawing until this runs.
HRESULT Effect::CommitChanges()
{
    if (!mPass)
        return D3DERR_INVALIDCALL;
    for (const ConstantUpload& u : mPass->constants)
        if (mParameters[u.parameter].dirty)
            UploadConstant(u);
    for (const TextureUpload& u : mPass->textures)
        if (mParameters[u.parameter].dirty)
            UploadTexture(u);
    for (Parameter& p : mParameters)
        p.dirty = false;
    return D3D_OK;
}

// Also ends a pass that is still active. If Begin was told not to save, the device keeps the last
// pass's states and shaders.
HRESULT Effect::End()
{
    if (!mbBegun)
        return D3DERR_INVALIDCALL;
    mPass = nullptr;
    mbBegun = false;
    if (mbSaved) {
        // The order does not matter, since each state is in the list once.
        for (const EffectStateData& s : mSavedStates)
            SetState(s);
        // Null goes back as null, so a device that had no shader before Begin has none again. The
        // saved references are released only after both shaders are set.
        mDevice->SetVertexShader(mSavedVertexShader);
        mDevice->SetPixelShader(mSavedPixelShader);
        ReleaseSaved();
    }
    return D3D_OK;
}

// Passes `hr` through, so a caller can refuse and report in one statement. The text goes out with
// a closing zero byte, so the buffer can be read as a C string; without `errors` the reason is
// dropped.
HRESULT Refuse(HRESULT hr, const std::string& reason, ID3DXBuffer** errors)
{
    if (errors) {
        std::vector<uint8_t> bytes(reason.begin(), reason.end());
        bytes.push_back(0);
        *errors = ID3DXBuffer::Make(std::move(bytes));
    }
    return hr;
}

} // namespace

// Both outputs are set to null before anything can fail on its input, so after a refusal the
// caller finds no stale effect pointer. A null argument is refused without a message; payload and
// build failures put their reason in `errors`.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* defines,
                         void* include, DWORD flags, void* pool, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    if (errors)
        *errors = nullptr;
    if (!effect)
        return D3DERR_INVALIDCALL;
    *effect = nullptr;
    if (!device || !data)
        return D3DERR_INVALIDCALL;
    EffectData payload;
    std::string reason;
    if (!ReadEffectPayload(data, size, &payload, &reason))
        return Refuse(D3DXERR_INVALIDDATA, reason, errors);
    Effect* made = new Effect(device);
    const HRESULT hr = made->Build(payload, &reason);
    if (FAILED(hr)) {
        // Drops the only reference, and the destructor then releases the shaders already made and
        // the device reference.
        made->Release();
        return Refuse(hr, reason, errors);
    }
    *effect = made;
    return D3D_OK;
}

} // namespace os::d3dx
