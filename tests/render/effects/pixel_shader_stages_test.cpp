// The pixel-shader objects of the plain road: the registry the device makes, lookup, and the
// stage set-up of each class read back from the device journal against a table written here
// from the stage table of the design, row by row, under both debug flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DResources.h"
#include "platform/os/OsCallLog.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/device/StaticTextures.h"
#include "render/effects/K5PixelShader.h"
#include "render/effects/ShaderParams.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "support/TestPrograms.h"

namespace {

using namespace os::d3d;

// A material whose queries answer what the test stores.
struct StageMaterial : ShaderParams {
    // The overrides simply hand back the fields below, so a test changes the material between
    // set-ups by writing a field.
    float GetBumpHeight() const override { return height; }
    K5Texture* GetBumpMap() const override { return bumpMap; }
    K5Texture* GetLightMap() const override { return lightMap; }
    float GetEccentricity() const override { return eccentricity; }
    K5Texture* GetEnvMap() const override { return envMap; }
    K5Texture* GetToonLightQuantizedMap() const override { return toonQuantized; }
    bool NeedComputeOutline() const override { return computeOutline; }
    int GetToonNumShades() const override { return toonShades; }

    // With 0.5 the detail scale is 0.3 x 0.5 = 0.15, under its limit of 1, and the matrix
    // diagonals come out as 0.5, -0.5 and 1.75, so the three kinds of row stay apart.
    float height = 0.5f;
    K5Texture* bumpMap = nullptr;
    K5Texture* lightMap = nullptr;
    float eccentricity = 0.5f;
    K5Texture* envMap = nullptr;
    K5Texture* toonQuantized = nullptr;
    // False makes pass 0 of "Cartoon" the silhouette pass; true makes it a shading pass like pass
    // 1.
    bool computeOutline = false;
    // A selector rather than the number in the ramp's name: 2 picks "ToonTexture_5".
    int toonShades = 2;
};

// One stage of one class as the design's table gives it. Texture: "-" none, "own" the caller's;
// addressing and filters "-" untouched; an operation "OP ARG1 ARG2" with "-" for an untouched
// argument, "" for an untouched operation; "L" the light-map operation, "BUMP" the device's bump
// operation; "OP|F1=OP2" or "OP|F2=OP2" another operation under a debug flag.
struct StageTableRow {
    const char* cls;
    // Compared as a string with the kind ExpectedCalls works out for the class and pass. A kind
    // that no row carries, such as "none", expects no calls.
    const char* pass;  // "any", "silhouette", "shading"
    int stage;
    // A word Expected does not know is taken as the name of a static texture, so a full name can
    // stand here.
    const char* texture;
    const char* address;
    // "bump" takes the minifying and magnifying filters from RenderSettings with a linear mip
    // filter; "linear" and "point" use one filter for all three.
    const char* filters;  // "bump", "linear", "point"
    const char* colour;
    const char* alpha;
    const char* k;  // bump matrix diagonal: "-", "h", "-h", "3.5h"
};

// clang-format off
const StageTableRow kStageTable[] = {
    {"Default", "any", 0, "own", "-", "-", "MODULATE TEXTURE DIFFUSE", "MODULATE TEXTURE DIFFUSE", "-"},
    {"Default", "any", 1, "-", "-", "-", "DISABLE", "DISABLE", "-"},
    {"Simple", "any", 0, "own", "-", "-", "MODULATE2X TEXTURE DIFFUSE", "MODULATE TEXTURE DIFFUSE", "-"},
    {"Simple", "any", 1, "-", "-", "-", "DISABLE", "DISABLE", "-"},
    {"Lightmap", "any", 0, "lightmap", "WRAP", "bump", "BLENDTEXTUREALPHA TEXTURE DIFFUSE", "SELECTARG1 DIFFUSE DIFFUSE", "-"},
    {"Lightmap", "any", 1, "own", "-", "-", "L TEXTURE CURRENT", "SELECTARG1 TEXTURE DIFFUSE", "-"},
    {"Lightmap", "any", 2, "-", "-", "-", "DISABLE", "DISABLE", "-"},
    {"Bump", "any", 0, "own", "-", "-", "MODULATE2X TEXTURE DIFFUSE", "SELECTARG1 SPECULAR DIFFUSE", "-"},
    {"Bump", "any", 1, "detail", "WRAP", "bump", "MODULATE CURRENT TEXTURE", "SELECTARG1 CURRENT -", "-"},
    {"Bump", "any", 2, "bump", "WRAP", "bump", "BUMP TEXTURE CURRENT", "SELECTARG1 CURRENT CURRENT", "h"},
    {"Bump", "any", 3, "specular", "CLAMP", "bump", "MODULATEALPHA_ADDCOLOR CURRENT TEXTURE", "SELECTARG1 CURRENT CURRENT", "-"},
    {"BumpLightmap", "any", 0, "lightmap", "WRAP", "bump", "BLENDTEXTUREALPHA TEXTURE DIFFUSE", "SELECTARG1 SPECULAR DIFFUSE", "-"},
    {"BumpLightmap", "any", 1, "own", "-", "-", "L TEXTURE CURRENT", "SELECTARG1 CURRENT CURRENT", "-"},
    {"BumpLightmap", "any", 2, "bump", "WRAP", "bump", "BUMP TEXTURE CURRENT", "SELECTARG1 CURRENT CURRENT", "h"},
    {"BumpLightmap", "any", 3, "specular", "CLAMP", "bump", "MODULATEALPHA_ADDCOLOR CURRENT TEXTURE", "SELECTARG1 CURRENT CURRENT", "-"},
    {"Env", "any", 0, "own", "-", "-", "MODULATE2X TEXTURE DIFFUSE", "SELECTARG1 DIFFUSE DIFFUSE", "-"},
    {"Env", "any", 1, "-", "WRAP", "bump", "SELECTARG2 TEXTURE CURRENT", "SELECTARG1 CURRENT CURRENT", "-"},
    {"Env", "any", 2, "bump", "WRAP", "bump", "BUMP TEXTURE CURRENT", "SELECTARG1 CURRENT CURRENT", "h"},
    {"Env", "any", 3, "env", "CLAMP", "bump", "MODULATEALPHA_ADDCOLOR CURRENT TEXTURE", "SELECTARG1 CURRENT CURRENT", "-"},
    {"EnvLightmap", "any", 0, "lightmap", "WRAP", "bump", "BLENDTEXTUREALPHA TEXTURE DIFFUSE", "SELECTARG1 DIFFUSE DIFFUSE", "-"},
    {"EnvLightmap", "any", 1, "own", "-", "-", "L TEXTURE CURRENT", "SELECTARG1 CURRENT CURRENT", "-"},
    {"EnvLightmap", "any", 2, "bump", "WRAP", "bump", "BUMP TEXTURE CURRENT", "SELECTARG1 CURRENT CURRENT", "h"},
    {"EnvLightmap", "any", 3, "env", "CLAMP", "bump", "MODULATEALPHA_ADDCOLOR CURRENT TEXTURE", "SELECTARG1 CURRENT CURRENT", "-"},
    {"BumpDiffuse", "any", 0, "bump", "WRAP", "bump", "BUMP TEXTURE CURRENT", "SELECTARG1 DIFFUSE DIFFUSE", "-h"},
    {"BumpDiffuse", "any", 1, "Static Diffuse Env Map", "MIRROR", "bump", "MODULATE DIFFUSE TEXTURE", "SELECTARG1 CURRENT CURRENT", "-"},
    {"BumpDiffuse", "any", 2, "own", "-", "-", "MODULATE2X TEXTURE CURRENT", "SELECTARG1 CURRENT CURRENT", "-"},
    {"BumpDiffuse", "any", 3, "-", "-", "-", "DISABLE", "DISABLE", "-"},
    {"BumpDiffuseLightmap", "any", 0, "own", "-", "-", "SELECTARG1|F1=SELECTARG2 TEXTURE CURRENT", "SELECTARG1 CURRENT CURRENT", "-"},
    {"BumpDiffuseLightmap", "any", 1, "lightmap", "-", "-", "MODULATE|F2=SELECTARG2 TEXTURE CURRENT", "SELECTARG1 CURRENT CURRENT", "-"},
    {"BumpDiffuseLightmap", "any", 2, "bump", "WRAP", "bump", "BUMP|F2=SELECTARG2 TEXTURE CURRENT", "SELECTARG1 DIFFUSE DIFFUSE", "3.5h"},
    {"BumpDiffuseLightmap", "any", 3, "Static Diffuse Bump Lightmap Env Map", "MIRROR", "bump", "MODULATE2X|F2=SELECTARG1 CURRENT TEXTURE", "SELECTARG1 DIFFUSE DIFFUSE", "-"},
    {"Cartoon", "silhouette", 0, "-", "-", "-", "SELECTARG1 DIFFUSE DIFFUSE", "", "-"},
    {"Cartoon", "silhouette", 1, "-", "-", "-", "DISABLE", "DISABLE", "-"},
    {"Cartoon", "shading", 0, "toon", "CLAMP", "linear", "SELECTARG1 TEXTURE DIFFUSE", "", "-"},
    {"Cartoon", "shading", 1, "own", "WRAP", "linear", "MODULATE TEXTURE CURRENT", "", "-"},
    {"Cartoon", "shading", 2, "-", "-", "-", "DISABLE", "DISABLE", "-"},
    {"CartoonNoOutline", "shading", 0, "toon", "CLAMP", "point", "SELECTARG1 TEXTURE DIFFUSE", "", "-"},
    {"CartoonNoOutline", "shading", 1, "own", "WRAP", "linear", "MODULATE TEXTURE CURRENT", "", "-"},
    {"CartoonNoOutline", "shading", 2, "-", "-", "-", "DISABLE", "DISABLE", "-"},
};
// clang-format on

const char* const kPixelClasses[] = {"Default",     "Simple",      "Lightmap",           "Bump",    "BumpLightmap",
                                "Env",         "EnvLightmap", "BumpDiffuse",        "BumpDiffuseLightmap",
                                "Cartoon",     "CartoonNoOutline"};

// Operations, arguments and address modes share this map because their words do not clash. Lookups
// use at(), which throws on an unknown word, so a misspelt table entry fails loudly instead of
// being compared as zero. "L" and "BUMP" are absent because AddOperation resolves them from the
// flags and the device setting.
const std::map<std::string, DWORD> kStateNames = {
    {"DIFFUSE", D3DTA_DIFFUSE},
    {"CURRENT", D3DTA_CURRENT},
    {"TEXTURE", D3DTA_TEXTURE},
    {"SPECULAR", D3DTA_SPECULAR},
    {"WRAP", D3DTADDRESS_WRAP},
    {"MIRROR", D3DTADDRESS_MIRROR},
    {"CLAMP", D3DTADDRESS_CLAMP},
    {"DISABLE", D3DTOP_DISABLE},
    {"SELECTARG1", D3DTOP_SELECTARG1},
    {"SELECTARG2", D3DTOP_SELECTARG2},
    {"MODULATE", D3DTOP_MODULATE},
    {"MODULATE2X", D3DTOP_MODULATE2X},
    {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
    {"MODULATEALPHA_ADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
};

// Empty text gives an empty list, which AddOperation takes to mean that the operation is left
// untouched.
std::vector<std::string> SplitWords(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Stage states are DWORDs, so Direct3D takes the bump matrix values as the bit pattern of a float:
// 1.0f is passed as 0x3F800000, not as 1. Copying the bytes avoids reading a float through a
// pointer of another type.
DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

using StageCall = std::vector<double>;  // method index, then the arguments
// Leads each StageCall, so calls sort by method first. The numbers only have to differ from each
// other, since Take and AddRow use the same ones.
enum Method { kSetTexture, kSampler, kStage };

// Gives the form in which a SetTexture argument is compared with the journal's. A null texture and
// one without a device texture both give 0.
double TextureId(const K5Texture* texture)
{
    return texture && texture->GetD3DTexture() ? (double)texture->GetD3DTexture()->GetId() : 0.0;
}

class PixelShaderTest : public ::testing::Test {
protected:
    // Static resources and shader objects are made before logging starts, and the closing take
    // drops whatever is already in the journal, so a test begins with its own calls.
    PixelShaderTest()
    {
        RenderDevice::InitStaticResources();
        K5PixelShader::CreateAll();
        RenderSettings& rs = RenderSettings::Get();
        // Values that differ from each other and from the other filters and operations.
        rs.mBumpOperation = D3DTOP_BUMPENVMAPLUMINANCE;
        rs.mMinFilter = D3DTEXF_ANISOTROPIC;
        rs.mMagFilter = D3DTEXF_POINT;
        mBumpSource.Create(8, 8, true, false);
        mLightMap.Create(8, 8, true, false);
        mEnv.Create(8, 8, true, false);
        mQuantized.Create(8, 8, true, false);
        // The material holds plain pointers to fixture members. A test drops a texture by setting
        // its pointer to null, and the texture itself lives on until the fixture goes.
        mMaterial.bumpMap = &mBumpSource;
        mMaterial.lightMap = &mLightMap;
        mMaterial.envMap = &mEnv;
        mMaterial.toonQuantized = &mQuantized;
        os::SetCallLogEnabled(true);
        TakeCallRecords();
    }
    // The registry, the static textures and both logs are shared by the whole process, so they are
    // emptied here; otherwise the next test would find this one's objects and calls.
    ~PixelShaderTest() override
    {
        os::SetCallLogEnabled(false);
        TakeCallRecords();
        os::TakeCallLog();
        K5PixelShader::ClearAll();
        ForgetDefaultPixelShader();
        RenderDevice::ReleaseStaticResources();
        ClearStaticTextures();
    }

    // The stage, sampler and texture calls since the last take, sorted: the order within a
    // set-up is the implementation's.
    static std::vector<StageCall> Take()
    {
        // Other device calls, such as locks, are skipped, so only texture, sampler and stage calls
        // are compared. A call to set stage 1's colour operation becomes {kStage, 1,
        // D3DTSS_COLOROP, value}.
        std::vector<StageCall> calls;
        for (CallRecord& r : TakeCallRecords()) {
            StageCall c;
            if (r.method == "Device.SetTexture")
                c.push_back(kSetTexture);
            else if (r.method == "Device.SetSamplerState")
                c.push_back(kSampler);
            else if (r.method == "Device.SetTextureStageState")
                c.push_back(kStage);
            else
                continue;
            c.insert(c.end(), r.args.begin(), r.args.end());
            calls.push_back(c);
        }
        // The text log is drained together with the records, so that neither carries over into the
        // next take.
        os::TakeCallLog();
        // Sorting hides the order but not the number of calls: a state set twice, or one set in
        // addition to the row, still breaks the comparison.
        std::sort(calls.begin(), calls.end());
        return calls;
    }

    K5Texture* Named(const char* name) { return FindStaticTexture(name); }

    // The texture a row names for the test's material.
    const K5Texture* Expected(const std::string& texture)
    {
        // The fallbacks are written out here on their own rather than asked of the shader objects,
        // so a wrong choice in a set-up cannot also change the expectation.
        const StageMaterial& m = mMaterial;
        if (texture == "lightmap")
            return m.lightMap ? m.lightMap : Named("Static Black Texture");
        if (texture == "detail") {
            // The scale follows the bump height up to 1: height 0.5 asks for 0.15, while height 5
            // would give 1.5 and asks for 1. Without a map for that scale the slot takes the white
            // texture.
            K5Texture* d = m.bumpMap ? m.bumpMap->GetDetailMap(std::min(0.3f * m.height, 1.0f)) : nullptr;
            return d ? d : Named("Static White Texture");
        }
        if (texture == "bump") {
            K5Texture* b = m.bumpMap ? m.bumpMap->GetBumpMap(1.0f) : nullptr;
            // A map that exists but has no device texture counts as missing here, unlike the light
            // map and environment map, for which only the pointer is tested.
            return b && b->HasD3DTexture() ? b : Named("Static Black Texture");
        }
        if (texture == "specular")
            return GetHighlightTexture(m.eccentricity);
        if (texture == "env")
            return m.envMap ? m.envMap : Named("Static Diffuse Env Map");
        if (texture == "toon") {
            // Counts 0 to 5 index this list, so the ramp number is 7 minus the count: 0 gives 7
            // and 5 gives 2. Count 6 takes the material's own map, and any other count, negative
            // ones included, takes ramp 4.
            const int shades[] = {7, 6, 5, 4, 3, 2};
            K5Texture* t = m.toonShades >= 0 && m.toonShades <= 5 ? RenderDevice::GetToonTexture(shades[m.toonShades])
                           : m.toonShades == 6                    ? m.toonQuantized
                                                                  : RenderDevice::GetToonTexture(4);
            // Reached with null when the count is 6 and the material has no quantized map.
            return t ? t : Named("Static Black Texture");
        }
        return Named(texture.c_str());
    }

    // The calls one row makes under the flags.
    void AddRow(const StageTableRow& row, bool f1, bool f2, std::vector<StageCall>& out)
    {
        // StageCall holds doubles, which represent every 32-bit value exactly, so comparing
        // stages, states and bit patterns with == loses nothing.
        const double s = row.stage;
        const std::string texture = row.texture;
        // "own" adds no call: the caller binds that texture itself at GetDiffuseStage, and a
        // set-up that touched the slot would show up as an unexpected call.
        if (texture != "-" && texture != "own")
            out.push_back({kSetTexture, s, TextureId(Expected(texture))});
        // Both coordinates get the same mode, and no call is expected for a third one.
        if (std::string(row.address) != "-") {
            out.push_back({kSampler, s, D3DSAMP_ADDRESSU, (double)kStateNames.at(row.address)});
            out.push_back({kSampler, s, D3DSAMP_ADDRESSV, (double)kStateNames.at(row.address)});
        }
        const std::string filters = row.filters;
        if (filters != "-") {
            // For "bump" these are the values the constructor put into RenderSettings: anisotropic
            // for minifying, point for magnifying and linear for mips. All three differ, so
            // swapped filters are caught.
            const double min = filters == "bump" ? D3DTEXF_ANISOTROPIC : filters == "point" ? D3DTEXF_POINT : D3DTEXF_LINEAR;
            const double mag = filters == "bump" ? D3DTEXF_POINT : filters == "point" ? D3DTEXF_POINT : D3DTEXF_LINEAR;
            const double mip = filters == "point" ? D3DTEXF_POINT : D3DTEXF_LINEAR;
            out.push_back({kSampler, s, D3DSAMP_MINFILTER, min});
            out.push_back({kSampler, s, D3DSAMP_MAGFILTER, mag});
            out.push_back({kSampler, s, D3DSAMP_MIPFILTER, mip});
        }
        AddOperation(row.colour, s, D3DTSS_COLOROP, f1, f2, out);
        AddOperation(row.alpha, s, D3DTSS_ALPHAOP, f1, f2, out);
        const std::string k = row.k;
        if (k != "-") {
            const float h = mMaterial.height;
            // Height 0.5 gives 0.5, -0.5 or 1.75, and height 5 gives 5, -5 or 17.5.
            const float value = k == "h" ? h : k == "-h" ? -h : 3.5f * h;
            const DWORD states[] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                    D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
            // The off-diagonal terms are zero, so each bump component moves only its own
            // coordinate. A luminance scale of 1 with offset 0 is expected even when the bump
            // operation ignores luminance. A bump row therefore always adds six stage calls.
            const float values[] = {value, 0.0f, 0.0f, value, 1.0f, 0.0f};
            for (int i = 0; i < 6; ++i)
                out.push_back({kStage, s, (double)states[i], (double)FloatBits(values[i])});
        }
    }

    // Turns one operation text into at most three calls: the operation, then its first and second
    // argument. It serves colour and alpha alike, with opState telling which.
    static void AddOperation(const std::string& text, double stage, DWORD opState, bool f1, bool f2,
                             std::vector<StageCall>& out)
    {
        const std::vector<std::string> w = SplitWords(text);
        if (w.empty())
            return;
        std::string op = w[0];
        const size_t bar = op.find('|');
        if (bar != std::string::npos) {
            // For "MODULATE|F2=SELECTARG2" the bar is at 8, so the flag is the two characters from
            // 9 and the replacement starts at 12, past the equals sign. Both are cut out before op
            // is shortened, because they are read from the full text.
            const std::string flag = op.substr(bar + 1, 2), other = op.substr(bar + 4);
            op = op.substr(0, bar);
            if ((flag == "F1" && f1) || (flag == "F2" && f2))
                op = other;
        }
        DWORD value;
        if (op == "L")
            value = f2 ? D3DTOP_SELECTARG1 : f1 ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE2X;
        else if (op == "BUMP")
            value = D3DTOP_BUMPENVMAPLUMINANCE;
        else
            value = kStateNames.at(op);
        out.push_back({kStage, stage, (double)opState, (double)value});
        // In Direct3D's numbering the two argument states directly follow their operation:
        // D3DTSS_COLOROP is 1 with arguments 2 and 3, and D3DTSS_ALPHAOP is 4 with arguments 5 and
        // 6. Adding the word's position thus gives the state, and "-" skips an argument without
        // shifting the next.
        for (size_t i = 1; i < w.size() && i < 3; ++i)
            if (w[i] != "-")
                out.push_back({kStage, stage, (double)(opState + i), (double)kStateNames.at(w[i])});
    }

    // What the class sets in the pass: the table's rows of the pass kind the class takes there.
    std::vector<StageCall> ExpectedCalls(const std::string& cls, int pass, bool f1, bool f2)
    {
        // Classes other than the two cartoon ones expect the same rows in every pass. "Cartoon"
        // shades in pass 1, and in pass 0 too when the outline is computed; "CartoonNoOutline"
        // shades in pass 0 only.
        std::string kind = "any";
        if (cls == "Cartoon")
            kind = pass == 0 ? (mMaterial.computeOutline ? "shading" : "silhouette") : pass == 1 ? "shading" : "none";
        else if (cls == "CartoonNoOutline")
            kind = pass == 0 ? "shading" : "none";
        std::vector<StageCall> calls;
        for (const StageTableRow& row : kStageTable)
            if (cls == row.cls && kind == row.pass)
                AddRow(row, f1, f2, calls);
        // Put into the same order as Take's result, since the two lists are compared element by
        // element.
        std::sort(calls.begin(), calls.end());
        return calls;
    }

    // Goes through 4 flag pairs, 11 classes and 3 passes, 132 set-ups in all, with the material as
    // it stands at the call.
    void CheckEveryClass(const char* what)
    {
        for (bool f1 : {false, true})
            for (bool f2 : {false, true}) {
                // The last round leaves both flags on, so set-ups a test makes after this helper
                // run with both of them.
                RenderSettings::Get().mbLightmapsOnly = f1;
                RenderSettings::Get().mbBaseTextureOnly = f2;
                for (const char* cls : kPixelClasses)
                    for (int pass = 0; pass < 3; ++pass) {
                        SCOPED_TRACE(std::string(what) + " " + cls + " pass " + std::to_string(pass) +
                                     (f1 ? " F1" : "") + (f2 ? " F2" : ""));
                        K5PixelShader* shader = K5PixelShader::FindShader(Symbol(cls));
                        // A failed ASSERT returns from this helper only; the calling test goes on.
                        ASSERT_NE(shader, nullptr);
                        const std::vector<StageCall> expected = ExpectedCalls(cls, pass, f1, f2);
                        // Drops everything recorded so far. It comes after ExpectedCalls, so that
                        // calls made while looking up or making the expected textures are not
                        // counted as the shader's.
                        Take();
                        shader->SetupStages(&mMaterial, pass);
                        // The same calls are expected for each pass of most classes, so a set-up
                        // must issue them even when the device already holds those values.
                        EXPECT_EQ(Take(), expected);
                    }
            }
    }

    // Declared before the textures and so destroyed after them, which keeps the device in place
    // while they let go of their resources.
    test::HeadlessDevice mDevice;
    K5Texture mBumpSource, mLightMap, mEnv, mQuantized;
    StageMaterial mMaterial;
};

TEST_F(PixelShaderTest, EveryClassPassAndStageSetsItsRowUnderEitherDebugFlag)
{
    CheckEveryClass("outline drawn");
    mMaterial.computeOutline = true;
    // Only pass 0 of "Cartoon" expects different rows in this second round; for the other classes
    // it must make no difference.
    CheckEveryClass("outline computed");
}

TEST_F(PixelShaderTest, MissingMaterialTexturesTakeTheirFallbacks)
{
    // No bump map: mid grey for the bump slot, white for the detail; no environment map: the
    // diffuse environment map; no light map: the device's default texture; toon count 6 without
    // its texture: mid grey.
    mMaterial.bumpMap = nullptr;
    // Each cleared pointer leads Expected into its fallback branch, so the table check covers the
    // fallbacks for every class that uses the slot.
    mMaterial.envMap = nullptr;
    mMaterial.lightMap = nullptr;
    mMaterial.toonQuantized = nullptr;
    mMaterial.toonShades = 6;
    CheckEveryClass("no textures");
    // A bump map without a device texture gives Bump no detail and no bump texture.
    K5Texture empty;
    // The pointer is now set, so this goes past the null test and reaches the case of a map that
    // has nothing to give.
    mMaterial.bumpMap = &empty;
    K5PixelShader::FindShader(Symbol("Bump"))->SetupStages(&mMaterial, 0);
    const LiveState& live = mDevice.Device()->GetLiveState();
    EXPECT_EQ(live.textures[1], Named("Static White Texture")->GetD3DTexture());
    EXPECT_EQ(live.textures[2], Named("Static Black Texture")->GetD3DTexture());
}

TEST_F(PixelShaderTest, BumpHeightFiveGivesDetailScaleOneAndMatrixFive)
{
    // Large enough to pass the detail limit, while the matrix must still take the full height.
    mMaterial.height = 5.0f;
    CheckEveryClass("height 5");
    K5PixelShader::FindShader(Symbol("Bump"))->SetupStages(&mMaterial, 0);
    // The reference follows the device, so the set-ups further down show through it without
    // fetching it again.
    const LiveState& live = mDevice.Device()->GetLiveState();
    // 0.3 x 5 is limited to 1.
    EXPECT_EQ(live.textures[1], mBumpSource.GetDetailMap(1.0f)->GetD3DTexture());
    EXPECT_EQ(live.stageStates[2][D3DTSS_BUMPENVMAT00], FloatBits(5.0f));
    EXPECT_EQ(live.stageStates[2][D3DTSS_BUMPENVMAT11], FloatBits(5.0f));
    K5PixelShader::FindShader(Symbol("BumpDiffuse"))->SetupStages(&mMaterial, 0);
    EXPECT_EQ(live.stageStates[0][D3DTSS_BUMPENVMAT00], FloatBits(-5.0f));
    K5PixelShader::FindShader(Symbol("BumpDiffuseLightmap"))->SetupStages(&mMaterial, 0);
    // 3.5 x 5 = 17.5. The bump row of this class is at stage 2, while that of "BumpDiffuse" is at
    // stage 0.
    EXPECT_EQ(live.stageStates[2][D3DTSS_BUMPENVMAT11], FloatBits(17.5f));
}

TEST_F(PixelShaderTest, EnvClassesUseThePlainBumpOperationWhenTheBumpSlotHasNoTextureAtAll)
{
    mMaterial.bumpMap = nullptr;
    // Clearing the material's map alone is not enough, because the fallback would fill the slot
    // and the device's operation would stay, as the table check without textures expects.
    // Registering null under the fallback's name leaves the slot with nothing.
    RegisterStaticTexture("Static Black Texture", nullptr);
    const LiveState& live = mDevice.Device()->GetLiveState();
    for (const char* cls : {"Env", "EnvLightmap"}) {
        SCOPED_TRACE(cls);
        K5PixelShader::FindShader(Symbol(cls))->SetupStages(&mMaterial, 0);
        EXPECT_EQ(live.stageStates[2][D3DTSS_COLOROP], (DWORD)D3DTOP_BUMPENVMAP);
    }
    // The other classes keep the device's operation.
    K5PixelShader::FindShader(Symbol("Bump"))->SetupStages(&mMaterial, 0);
    // This differs from the plain operation only because the constructor chose the luminance
    // variant.
    EXPECT_EQ(live.stageStates[2][D3DTSS_COLOROP], (DWORD)D3DTOP_BUMPENVMAPLUMINANCE);
}

TEST_F(PixelShaderTest, ToonShadeCountsChooseTheirRamp)
{
    struct Case {
        int count;
        bool quantized;
        const char* texture;  // a static texture's name, or "quantized"
    };
    // Covers each count from 0 to 6, then 6 without its map, then counts above and below the
    // range, which all share ramp 4.
    const Case cases[] = {
        {0, true, "ToonTexture_7"},  {1, true, "ToonTexture_6"},        {2, true, "ToonTexture_5"},
        {3, true, "ToonTexture_4"},  {4, true, "ToonTexture_3"},        {5, true, "ToonTexture_2"},
        {6, true, "quantized"},      {6, false, "Static Black Texture"}, {7, true, "ToonTexture_4"},
        {9, true, "ToonTexture_4"},  {-1, true, "ToonTexture_4"},
    };
    const LiveState& live = mDevice.Device()->GetLiveState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        mMaterial.toonShades = c.count;
        mMaterial.toonQuantized = c.quantized ? &mQuantized : nullptr;
        const K5Texture* expected = std::string(c.texture) == "quantized" ? &mQuantized : Named(c.texture);
        // The name must be registered, since the pointer is followed below.
        ASSERT_NE(expected, nullptr);
        for (const char* cls : {"Cartoon", "CartoonNoOutline"}) {
            // Empties the slot first, so a set-up that binds nothing cannot pass on the texture
            // left by the class before.
            RenderDevice::SetTexture(0, nullptr);
            // With the outline not computed, pass 0 of "Cartoon" draws the silhouette and binds no
            // ramp, so its ramp is looked for in pass 1.
            K5PixelShader::FindShader(Symbol(cls))->SetupStages(&mMaterial, std::string(cls) == "Cartoon" ? 1 : 0);
            EXPECT_EQ(live.textures[0], expected->GetD3DTexture()) << cls;
        }
    }
}

TEST_F(PixelShaderTest, StagesBeyondAClassRowsAndPassesWithoutRowsKeepTheirState)
{
    const LiveState& live = mDevice.Device()->GetLiveState();
    // No row of the table uses this operation, so finding it afterwards proves that the stage was
    // not written.
    for (int stage = 0; stage < 4; ++stage)
        RenderDevice::SetTextureStageState((DWORD)stage, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
    K5PixelShader::FindShader(Symbol("Default"))->SetupStages(nullptr, 7);  // reads neither
    EXPECT_EQ(live.stageStates[0][D3DTSS_COLOROP], (DWORD)D3DTOP_MODULATE);
    EXPECT_EQ(live.stageStates[1][D3DTSS_COLOROP], (DWORD)D3DTOP_DISABLE);
    EXPECT_EQ(live.stageStates[2][D3DTSS_COLOROP], (DWORD)D3DTOP_MODULATE4X);
    EXPECT_EQ(live.stageStates[3][D3DTSS_COLOROP], (DWORD)D3DTOP_MODULATE4X);
    // Classes that read the material set nothing without one.
    Take();
    // "Default" and "Simple" are left out because their rows need nothing from the material and
    // are set without one.
    for (const char* cls : kPixelClasses)
        if (std::string(cls) != "Default" && std::string(cls) != "Simple")
            K5PixelShader::FindShader(Symbol(cls))->SetupStages(nullptr, 0);
    EXPECT_TRUE(Take().empty());
    // The default pixel stages are the "Default" class's.
    SelectDefaultPixelShader();
    EXPECT_EQ(Take(), ExpectedCalls("Default", 0, false, false));
}

TEST_F(PixelShaderTest, DiffuseStagesByClass)
{
    // Each number is the stage of the class's "own" row in the table. Callers bind their texture
    // there, so the two must change together.
    const std::map<std::string, int> stages = {
        {"Default", 0},     {"Simple", 0},      {"Lightmap", 1},            {"Bump", 0},
        {"BumpLightmap", 1}, {"Env", 0},        {"EnvLightmap", 1},         {"BumpDiffuse", 2},
        {"BumpDiffuseLightmap", 0}, {"Cartoon", 1}, {"CartoonNoOutline", 1}};
    for (const auto& [cls, stage] : stages)
        EXPECT_EQ(K5PixelShader::FindShader(Symbol(cls.c_str()))->GetDiffuseStage(), stage) << cls;
}

TEST_F(PixelShaderTest, LightMapAlphaIsHalvedOnceOverManySetUps)
{
    IDirect3DTexture9* texture = mLightMap.GetD3DTexture();
    // Alpha is the last of a texel's four bytes in little-endian A8R8G8B8. Column 0 always gets 7,
    // the highest value that must stay unchanged, and the other columns get the given alpha.
    auto writeAlpha = [&](uint8_t alpha) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ((uint8_t*)locked.pBits)[y * locked.Pitch + x * 4 + 3] = (uint8_t)(x == 0 ? 7 : alpha);
        texture->UnlockRect(0);
    };
    // Reads the top row only, which is enough because writeAlpha fills every row alike.
    auto alphaAt = [&](int x) {
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        const uint8_t a = ((uint8_t*)locked.pBits)[x * 4 + 3];
        texture->UnlockRect(0);
        return a;
    };
    writeAlpha(200);
    K5PixelShader* lightmap = K5PixelShader::FindShader(Symbol("Lightmap"));
    lightmap->SetupStages(&mMaterial, 0);
    EXPECT_EQ(alphaAt(0), 7);  // 7 and below stay
    EXPECT_EQ(alphaAt(3), 127);
    EXPECT_EQ(mDevice.Device()->GetLiveState().textures[0], texture);  // still the bound texture
    // Writing 200 again makes a second adjustment visible. Ten more set-ups through two different
    // classes must leave it alone, so the adjustment belongs to the texture and not to the shader
    // object or to the value found.
    writeAlpha(200);
    for (int i = 0; i < 5; ++i) {
        lightmap->SetupStages(&mMaterial, 0);
        K5PixelShader::FindShader(Symbol("BumpDiffuseLightmap"))->SetupStages(&mMaterial, 0);
    }
    EXPECT_EQ(alphaAt(3), 200);
}

TEST_F(PixelShaderTest, RegistryLookupCreationAndClearing)
{
    test::ConsoleCapture console;
    ASSERT_EQ(K5PixelShader::GetCount(), 11);
    std::vector<K5PixelShader*> made;
    for (const char* cls : kPixelClasses) {
        K5PixelShader* shader = K5PixelShader::FindShader(Symbol(cls));
        ASSERT_NE(shader, nullptr) << cls;
        // These objects work through stage states alone until CompileShader is called, so they
        // hold no device shader and claim no program.
        EXPECT_EQ(shader->GetD3DShader(), nullptr);
        EXPECT_FALSE(shader->UsesPixelProgram());
        made.push_back(shader);
    }
    // Names fold case; the empty name is "Simple".
    EXPECT_EQ(K5PixelShader::FindShader(Symbol("bumpdiffuselightmap")), made[8]);
    EXPECT_EQ(K5PixelShader::FindShader(Symbol()), made[1]);
    EXPECT_TRUE(console.Texts().empty());

    // Marks the place so that only the output of the failed lookup is counted.
    const size_t mark = console.Mark();
    EXPECT_EQ(K5PixelShader::FindShader(Symbol("Toon")), nullptr);
    const std::vector<test::ConsoleLine> lines = console.LinesSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, "Render");
    char expected[96];
    // The message identifies the shader by the symbol's 64-bit CRC in 16 hex digits, not by its
    // name. The whole text is 72 characters, so it fits the buffer.
    std::snprintf(expected, sizeof expected, "K5PixelShader::FindShader:Unable to find pixel shader \"%016llx\"",
                  (unsigned long long)Symbol("Toon").GetCRC());
    EXPECT_EQ(lines[0].text, expected);

    // A second creation (device reset) makes nothing new.
    K5PixelShader::ReleaseDeviceObjects();
    K5PixelShader::CreateAll();
    EXPECT_EQ(K5PixelShader::GetCount(), 11);
    // The addresses must be the same, not just the count, so pointers kept by users stay good
    // across a device reset.
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(K5PixelShader::FindShader(Symbol(kPixelClasses[i])), made[i]);

    // Unlike ReleaseDeviceObjects this removes the objects themselves, so the pointers in made
    // must not be used from here on.
    K5PixelShader::ClearAll();
    EXPECT_EQ(K5PixelShader::GetCount(), 0);
    K5PixelShader::CreateAll();
    EXPECT_EQ(K5PixelShader::GetCount(), 11);
}

TEST_F(PixelShaderTest, CompileShaderAssemblesWithPixelShadersAndAnswersTrueWithout)
{
    K5PixelShader* shader = K5PixelShader::FindShader(Symbol("Simple"));
    RenderSettings::Get().mbPixelShadersAvailable = false;
    // Without pixel shaders the text is not judged: even nonsense answers true, and the object
    // stays on its stage states.
    EXPECT_TRUE(shader->CompileShader("not a program"));
    EXPECT_FALSE(shader->UsesPixelProgram());
    EXPECT_EQ(shader->GetD3DShader(), nullptr);

    RenderSettings::Get().mbPixelShadersAvailable = true;
    test::ConsoleCapture console;
    EXPECT_FALSE(shader->CompileShader("not a program"));
    // The flag tells that a program was asked for, not that it assembled: it is already set after
    // this failure.
    EXPECT_TRUE(shader->UsesPixelProgram());
    const std::vector<std::string> texts = console.Texts();
    // The function's name and the error text arrive as separate console entries, so each is
    // searched for as a whole string.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "K5PixelShader::CompileShader"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "The data is invalid."), texts.end());

    EXPECT_TRUE(shader->CompileShader(test::TestPixelProgramText(0)));
    ASSERT_NE(shader->GetD3DShader(), nullptr);
    K5PixelShader::ReleaseDeviceObjects();
    EXPECT_EQ(shader->GetD3DShader(), nullptr);
    // Releasing drops the device shader but keeps the flag, so the object still counts as one that
    // uses a program while GetD3DShader gives null.
    EXPECT_TRUE(shader->UsesPixelProgram());
}

} // namespace
