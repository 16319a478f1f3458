/*
 * Composes the renderer's effects in code and packs each into an effect binary. DescribeEffectSet
 * lists the entries, and Techniques picks the vertex and pixel programs for one from its name.
 * BuildEffectSetData adds sampler and render states and derives the parameter list from what those
 * programs read. FillEffectSetBinary and WriteEffectSetBinary then turn the result into a
 * K5EffectBinary and its bytes. Programs have to be registered before any can be instantiated,
 * which BuildEffectSetData sees to itself. Entry names must agree with those EffectRegistry.cpp
 * registers, because the registry finds a binary by name.
 */
#include "render/effects/EffectSet.h"

#include <map>

#include "platform/d3dx/D3DXShader.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "render/effects/EffectParameterNames.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5EffectBinary.h"
#include "render/effects/programs/MeshPrograms.h"
#include "render/effects/programs/ScreenPrograms.h"
#include "resources/files/MetaStreamMemory.h"

using namespace os::d3dx;

namespace {

EffectSetEntry Plain(const char* name, const char* source, std::vector<std::string> macros = {})
{
    return {name, source, std::move(macros), 0};
}

EffectSetEntry Variant(uint32_t flags, uint32_t lightMask)
{
    EffectSetEntry e;
    e.name = GetEffectVariantName(flags, lightMask).c_str();
    e.sourceFile = "NormalMap3Lights.fx";
    int count = 0;
    // The defines are copied into the entry's own strings below, since the array belongs to
    // BuildEffectDefines and the entry may outlive it.
    const String* defines = BuildEffectDefines(flags, lightMask, &count);
    for (int i = 0; i < count; ++i)
        e.macros.push_back(defines[i].c_str());
    e.featureBits = flags;
    return e;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

EffectPassData Pass(const char* name, const std::string& vertex, const std::string& pixel,
                    const std::vector<std::string>& macros)
{
    EffectPassData p;
    p.name = name;
    p.vertexProgram = vertex;
    p.pixelProgram = pixel;
    p.macros = macros;
    return p;
}

// The seven techniques of an effect on the quality path: "<vs>"/"<ps>" programs at 3.0 (the
// pixel programs with the level's suffix), "_2_0" at 2.0 and "_1_0" at 1.x.
std::vector<EffectTechniqueData> QualityTechniques(const std::string& vs, const std::string& ps, bool levelPrograms,
                                                   const std::vector<std::string>& macros,
                                                   const std::vector<EffectStateData>& states)
{
    // Two paths with three levels each give six techniques, and the 1.x one added after the loops
    // makes seven.
    std::vector<EffectTechniqueData> techniques;
    for (const char* path : {"", "_2_0"})
        for (const char* level : {"", "_MEDIUM", "_SLOW"}) {
            EffectTechniqueData t;
            t.name = std::string("DefaultTechnique") + path + level;
            // With levelPrograms, path "_2_0" and level "_SLOW" pair "NormalMap3LightsVS_2_0" with
            // "NormalMap3LightsPS_2_0_SLOW". Without it the three levels of a path share one pixel
            // program and differ in technique name alone, so a technique can still be set for
            // every level.
            t.passes.push_back(Pass("p0", vs + path, ps + path + (levelPrograms ? level : ""), macros));
            techniques.push_back(std::move(t));
        }
    EffectTechniqueData t;
    t.name = "DefaultTechnique_1_0";
    t.passes.push_back(Pass("p0", vs + "_1_0", ps + "_1_0", macros));
    techniques.push_back(std::move(t));
    // Each technique has exactly one pass here, so index 0 covers them all. This assignment
    // replaces the pass's states, which is why BuildEffectSetData appends its own only afterwards.
    for (EffectTechniqueData& technique : techniques)
        technique.passes[0].states = states;
    return techniques;
}

std::vector<EffectTechniqueData> OneTechnique(std::vector<EffectPassData> passes)
{
    return {{"DefaultTechnique", std::move(passes)}};
}

// The name alone decides the programs; the macros are passed on to every pass and select the
// variant when a program is instantiated. Prefix tests let one branch serve a whole family, such
// as "ScenePreZ" and "ScenePreZ_Deformable".
std::vector<EffectTechniqueData> Techniques(const EffectSetEntry& e)
{
    const std::vector<std::string>& m = e.macros;
    if (StartsWith(e.name, "NormalMap3Lights"))
        return QualityTechniques("NormalMap3LightsVS", "NormalMap3LightsPS", true, m, {});
    if (StartsWith(e.name, "ScenePreZ")) {
        // Only the depth-of-field factor is written: colour writes to alpha alone.
        const EffectStateData alphaOnly = {EffectStateKind::Render, 0, 168 /* COLORWRITEENABLE */, 8};
        return QualityTechniques("ScenePreZVS", "ScenePreZPS", false, m, {alphaOnly});
    }
    if (StartsWith(e.name, "SceneGlow"))
        return OneTechnique({Pass("p0", "SceneGlowVS", "SceneGlowPS", m)});
    if (e.name == "Simple")
        return OneTechnique({Pass("p0", "SimpleVS", "SimplePS", m)});
    if (StartsWith(e.name, "FX_GaussianBlurX")) {
        const std::string step = e.name.substr(e.name.size() - 2);  // "X1" to "X4"
        // "FX_GaussianBlurX3" gets "FullScreenBlurUPS_X3" for its first pass, while the second
        // pass is the same program for all four blurs.
        return OneTechnique({Pass("p0", "FullScreenVS", "FullScreenBlurUPS_" + step, m),
                             Pass("p1", "FullScreenVS", "FullScreenBlurVPS", m)});
    }
    static const std::map<std::string, const char*> kScreen = {{"FX_Simple", "FullScreenCopyPS"},
                                                               {"FX_DepthOfField", "FullScreenDepthOfFieldPS"},
                                                               {"FX_DimSelection", "FullScreenDimSelectionPS"},
                                                               {"FX_Glow", "FullScreenGlowPS"}};
    const auto screen = kScreen.find(e.name);
    if (screen != kScreen.end())
        return OneTechnique({Pass("p0", "FullScreenVS", screen->second, m)});
    // An unknown name yields no techniques, and so no parameters either. A new entry in
    // DescribeEffectSet therefore needs a branch here.
    return {};
}

int ParameterId(const std::string& name)
{
    InitEffectParameterNames();
    for (int id = 0; id < kEffectParameterCount; ++id)
        if (name == GetEffectParameterName(id))
            return id;
    // CollectParameters takes -1 as a sign to leave the constant out, so a program may have
    // constants of its own that are not engine parameters.
    return -1;
}

EffectParameterType TypeOf(ID3DXConstantTable::Class kind)
{
    switch (kind) {
    case ID3DXConstantTable::Class::Scalar:
        return EffectParameterType::Float;
    case ID3DXConstantTable::Class::Vector:
        return EffectParameterType::Vector;
    // Whatever is neither scalar nor vector is treated as a matrix, and its size is then counted
    // in registers.
    default:
        return EffectParameterType::Matrix;
    }
}

// Adds what one program reads to the parameters, by parameter id.
void CollectParameters(const ShaderProgram* program, std::map<int, EffectParameterData>* parameters)
{
    // A program that could not be instantiated arrives as null and adds nothing.
    if (!program)
        return;
    for (const ID3DXConstantTable::Constant& c : program->layout) {
        const int id = ParameterId(c.name);
        if (id < 0)
            continue;
        EffectParameterData p;
        p.name = c.name;
        p.type = TypeOf(c.kind);
        // A matrix takes four registers, so an array's length comes from its register count: 4
        // registers are one matrix, 8 are two.
        p.elements = p.type == EffectParameterType::Matrix ? c.registerCount / 4 : 1;
        // emplace keeps the entry already there, so a parameter read by several programs appears
        // once, with the type and element count of the first program that read it.
        parameters->emplace(id, std::move(p));
    }
    for (const ShaderSamplerDesc& s : program->desc.samplers) {
        const int id = ParameterId(s.name.substr(8));  // after "Sampler_"
        if (id >= 0 && s.name.rfind("Sampler_", 0) == 0)
            parameters->emplace(id, EffectParameterData{s.name.substr(8), EffectParameterType::Texture, 1, {}});
    }
}

} // namespace

// Follows the order of LoadAllEffects. Without a command line that is 1 simple effect, 64 base
// variants, 222 light variants and 12 others, 299 in all; with one, only the 13 plain entries
// remain.
std::vector<EffectSetEntry> DescribeEffectSet(bool commandLine)
{
    std::vector<EffectSetEntry> set = {Plain("Simple", "Simple.fx")};
    if (!commandLine) {
        for (uint32_t flags = 0; flags <= kEffectAllFeatures; ++flags)
            set.push_back(Variant(flags, 0));
        for (uint32_t mask : {1u, 3u, 5u, 2u, 4u})
            for (uint32_t flags = 1; flags <= kEffectAllFeatures; ++flags)
                if ((mask & 1) == 0 || (flags & kEffectLightMap))
                    set.push_back(Variant(flags, mask));
    }
    const std::vector<EffectSetEntry> rest = {
        Plain("FX_Simple", "ScreenSpaceFX\\FullScreenSimple.fx"),
        Plain("FX_GaussianBlurX1", "ScreenSpaceFX\\FullScreenGaussianBlur.fx"),
        Plain("FX_GaussianBlurX2", "ScreenSpaceFX\\FullScreenGaussianBlurX2.fx"),
        Plain("FX_GaussianBlurX3", "ScreenSpaceFX\\FullScreenGaussianBlurX3.fx"),
        Plain("FX_GaussianBlurX4", "ScreenSpaceFX\\FullScreenGaussianBlurX4.fx"),
        Plain("FX_DepthOfField", "ScreenSpaceFX\\FullScreenDepthOfField.fx"),
        Plain("FX_DimSelection", "ScreenSpaceFX\\FullScreenDimSelection.fx"),
        Plain("FX_Glow", "ScreenSpaceFX\\FullScreenGlow.fx"),
        Plain("SceneGlow", "SceneGlow.fx"),
        Plain("SceneGlow_Deformable", "SceneGlow.fx", {"SKINNING_ON"}),
        Plain("ScenePreZ", "ScenePreZ.fx"),
        Plain("ScenePreZ_Deformable", "ScenePreZ.fx", {"SKINNING_ON"}),
    };
    set.insert(set.end(), rest.begin(), rest.end());
    return set;
}

// Searches the full set, variants included, whatever the command line. The set is rebuilt on each
// call, which makes it costly in a loop but lets the match be moved out. If nothing matches,
// *entry is left as it was.
bool FindEffectSetEntry(const std::string& name, EffectSetEntry* entry)
{
    for (EffectSetEntry& e : DescribeEffectSet(false))
        if (e.name == name) {
            *entry = std::move(e);
            return true;
        }
    return false;
}

// Called both by InitEffectSystem and once for each effect built, so registering the same programs
// again has to be harmless.
void RegisterEffectSetPrograms()
{
    RegisterMeshPrograms();
    RegisterScreenPrograms();
}

EffectData BuildEffectSetData(const EffectSetEntry& entry)
{
    RegisterEffectSetPrograms();
    EffectData data;
    data.techniques = Techniques(entry);
    // Every sampler a pass's pixel program reads filters linearly, between mip levels too: the
    // device's own default is point sampling, which shows texels as blocks.
    for (EffectTechniqueData& t : data.techniques)
        for (EffectPassData& p : t.passes)
            if (const ShaderProgram* pixel = InstantiateShaderProgram(p.pixelProgram.c_str(), p.macros))
                for (const ShaderSamplerDesc& s : pixel->desc.samplers)
                    for (uint32_t state : {(uint32_t)os::d3d::D3DSAMP_MINFILTER, (uint32_t)os::d3d::D3DSAMP_MAGFILTER, (uint32_t)os::d3d::D3DSAMP_MIPFILTER})
                        p.states.push_back({EffectStateKind::Sampler, (uint8_t)s.index, state, (uint32_t)os::d3d::D3DTEXF_LINEAR});
    // The post effects' full-screen passes replace their target's pixels: blending is off in each,
    // whatever an earlier draw (a text's, a transparent set's) left on the device.
    if (StartsWith(entry.name, "FX_"))
        for (EffectTechniqueData& t : data.techniques)
            for (EffectPassData& p : t.passes)
                p.states.push_back({EffectStateKind::Render, 0, (uint32_t)os::d3d::D3DRS_ALPHABLENDENABLE, 0});
    // Keyed by id, so the parameters come out in ascending id order and not in the order the
    // programs mention them.
    std::map<int, EffectParameterData> parameters;
    for (const EffectTechniqueData& t : data.techniques)
        for (const EffectPassData& p : t.passes) {
            // The vertex program goes first, so its description wins when both programs of a pass
            // read the same parameter.
            CollectParameters(InstantiateShaderProgram(p.vertexProgram.c_str(), p.macros), &parameters);
            CollectParameters(InstantiateShaderProgram(p.pixelProgram.c_str(), p.macros), &parameters);
        }
    for (auto& [id, p] : parameters)
        data.parameters.push_back(std::move(p));
    return data;
}

void FillEffectSetBinary(const EffectSetEntry& entry, K5EffectBinary* binary)
{
    binary->mFxFileName = entry.sourceFile.c_str();
    binary->mFxFileTimestamp = 0;
    // Flags and entries are emptied before filling, so a binary used for an earlier entry does not
    // carry its macros or payload over.
    binary->mFlags.ClearElements();
    for (const std::string& m : entry.macros)
        binary->mFlags.Add(m.c_str());
    binary->mEffectName = entry.name.c_str();
    binary->ClearEntries();
    const std::vector<uint8_t> payload = WriteEffectPayload(BuildEffectSetData(entry));
    binary->AddEntry(K5EffectBinary::kPlatformPC, payload.data(), (uint32_t)payload.size());
}

bool WriteEffectSetBinary(const EffectSetEntry& entry, std::vector<uint8_t>* bytes)
{
    K5EffectBinary binary;
    FillEffectSetBinary(entry, &binary);
    // Earlier contents are dropped, so after a successful write the vector holds this one object
    // alone.
    bytes->clear();
    return MetaStreamMemory::WriteObject(&binary, GetMetaClassDescription<K5EffectBinary>(), *bytes);
}
