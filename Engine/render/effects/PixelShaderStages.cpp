/*
 * Programs the fixed-function texture stages for the built-in pixel shaders from one constant
 * table, kRows. SetupStages picks the rows that match the object's class and pass and hands each
 * to ApplyRow, which binds the texture and then sets sampler states, operations and the bump
 * matrix through RenderDevice. Material values come from ShaderParams; filters, debug views and
 * the bump operation come from RenderSettings and are read again for each row, so a changed
 * setting shows at the next set-up. The caller binds the diffuse texture itself, on the stage
 * GetDiffuseStage finds in the same table, so moving a kOwn row moves that binding too.
 */
#include "render/effects/PixelShaderStages.h"

#include <cstring>

#include "platform/d3d/D3DTypes.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/device/StaticTextures.h"
#include "render/effects/ShaderParams.h"

using namespace os::d3d;

namespace {

using C = PixelShaderClass;

// What a row binds on its stage. Own: the caller binds the diffuse texture there afterwards.
enum class Tex : uint8_t { kNone, kOwn, kLightMap, kDetail, kBump, kSpecular, kEnv, kDiffuseEnv, kBumpLightmapEnv, kToon };
// Minification, magnification and mip filters: the device's bump filters with a linear mip
// filter, or all three linear or point.
enum class Filters : uint8_t { kNone, kBump, kLinear, kPoint };
// The rows a pass of a cartoon class takes; the other classes' rows hold for every pass.
enum class Pass : uint8_t { kAny, kSilhouette, kShading };
// The bump matrix's diagonal k from the bump height h.
enum class BumpK : uint8_t { kNone, kH, kMinusH, kThreeAndHalfH };

// Marks a table cell to skip. Stage drops such a value and ApplyRow tests the address for it, so
// the device keeps whatever an earlier draw set there.
constexpr DWORD kDash = 0xFFFFFFFF;  // not touched
// Operations chosen at set-up: the light-map combination and the device's bump operation.
constexpr DWORD kOpLightMap = 0x100;
// Like kOpLightMap, this lies above the D3DTOP range and means nothing to the device. ApplyRow
// must replace both before the colour operation reaches Stage, which filters out only kDash.
constexpr DWORD kOpBump = 0x101;

// Short names keep the table readable. Cu is the result of the stage before; on stage 0, where
// there is none, Direct3D reads the diffuse colour for it. S is the interpolated specular colour,
// whose alpha the bump classes use.
constexpr DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, Cu = D3DTA_CURRENT, S = D3DTA_SPECULAR;
constexpr DWORD WRAP = D3DTADDRESS_WRAP, MIRROR = D3DTADDRESS_MIRROR, CLAMP = D3DTADDRESS_CLAMP;
// ARG1 and ARG2 pass one argument through unchanged. MOD2X doubles the product, so in the Simple
// row a vertex colour of 0.5 leaves the texture at its own brightness, where MOD in the Default
// row would halve it.
constexpr DWORD DISABLE = D3DTOP_DISABLE, ARG1 = D3DTOP_SELECTARG1, ARG2 = D3DTOP_SELECTARG2,
                MOD = D3DTOP_MODULATE, MOD2X = D3DTOP_MODULATE2X, BLENDTA = D3DTOP_BLENDTEXTUREALPHA,
                MODA_ADDC = D3DTOP_MODULATEALPHA_ADDCOLOR;

// One stage's settings for one class and pass. Rows are applied in table order. A DISABLE row ends
// the cascade, so stages after it do not contribute; a class that fills stages 0 to 3 has no such
// row and leaves stage 4 as it finds it.
struct StageRow {
    C cls;
    Pass pass;
    int stage;
    // For kOwn and kNone no texture is set here, but the row's addressing, filters and operations
    // still are.
    Tex texture;
    DWORD address;  // U and V
    Filters filters;
    // Argument order matters for MODA_ADDC, which gives arg1 + arg1 alpha * arg2. With Cu first, a
    // current colour of 0.4 with alpha 0.5 and a highlight of 0.6 give 0.4 + 0.5 * 0.6 = 0.7.
    DWORD colourOp, colourArg1, colourArg2;
    // In the bump and environment classes the alpha set on stage 0 is handed on through Cu so that
    // it reaches stage 3, where it scales the highlight or reflection. Changing an alpha cell in
    // between changes that strength.
    DWORD alphaOp, alphaArg1, alphaArg2;
    // A bump operation shifts the texture coordinates of the following stage, so a row with a bump
    // matrix has to stand directly before the row whose texture it disturbs.
    BumpK bump;
    // The colour operation under "Lightmaps only" or "Base Texture only" (dash: as above).
    DWORD colourOpF1, colourOpF2;
};

// clang-format off
constexpr StageRow kRows[] = {
    // class              pass         st texture            addr   filters          colour op (args)          alpha op (args)          bump k          F1     F2
    {C::kDefault,         Pass::kAny,   0, Tex::kOwn,         kDash, Filters::kNone,  MOD, T, D,                MOD, T, D,               BumpK::kNone,   kDash, kDash},
    {C::kDefault,         Pass::kAny,   1, Tex::kNone,        kDash, Filters::kNone,  DISABLE, kDash, kDash,    DISABLE, kDash, kDash,   BumpK::kNone,   kDash, kDash},

    {C::kSimple,          Pass::kAny,   0, Tex::kOwn,         kDash, Filters::kNone,  MOD2X, T, D,              MOD, T, D,               BumpK::kNone,   kDash, kDash},
    {C::kSimple,          Pass::kAny,   1, Tex::kNone,        kDash, Filters::kNone,  DISABLE, kDash, kDash,    DISABLE, kDash, kDash,   BumpK::kNone,   kDash, kDash},

    {C::kLightmap,        Pass::kAny,   0, Tex::kLightMap,    WRAP,  Filters::kBump,  BLENDTA, T, D,            ARG1, D, D,              BumpK::kNone,   kDash, kDash},
    {C::kLightmap,        Pass::kAny,   1, Tex::kOwn,         kDash, Filters::kNone,  kOpLightMap, T, Cu,       ARG1, T, D,              BumpK::kNone,   kDash, kDash},
    {C::kLightmap,        Pass::kAny,   2, Tex::kNone,        kDash, Filters::kNone,  DISABLE, kDash, kDash,    DISABLE, kDash, kDash,   BumpK::kNone,   kDash, kDash},

    {C::kBump,            Pass::kAny,   0, Tex::kOwn,         kDash, Filters::kNone,  MOD2X, T, D,              ARG1, S, D,              BumpK::kNone,   kDash, kDash},
    {C::kBump,            Pass::kAny,   1, Tex::kDetail,      WRAP,  Filters::kBump,  MOD, Cu, T,               ARG1, Cu, kDash,         BumpK::kNone,   kDash, kDash},
    {C::kBump,            Pass::kAny,   2, Tex::kBump,        WRAP,  Filters::kBump,  kOpBump, T, Cu,           ARG1, Cu, Cu,            BumpK::kH,      kDash, kDash},
    {C::kBump,            Pass::kAny,   3, Tex::kSpecular,    CLAMP, Filters::kBump,  MODA_ADDC, Cu, T,         ARG1, Cu, Cu,            BumpK::kNone,   kDash, kDash},

    {C::kBumpLightmap,    Pass::kAny,   0, Tex::kLightMap,    WRAP,  Filters::kBump,  BLENDTA, T, D,            ARG1, S, D,              BumpK::kNone,   kDash, kDash},
    {C::kBumpLightmap,    Pass::kAny,   1, Tex::kOwn,         kDash, Filters::kNone,  kOpLightMap, T, Cu,       ARG1, Cu, Cu,            BumpK::kNone,   kDash, kDash},
    {C::kBumpLightmap,    Pass::kAny,   2, Tex::kBump,        WRAP,  Filters::kBump,  kOpBump, T, Cu,           ARG1, Cu, Cu,            BumpK::kH,      kDash, kDash},
    {C::kBumpLightmap,    Pass::kAny,   3, Tex::kSpecular,    CLAMP, Filters::kBump,  MODA_ADDC, Cu, T,         ARG1, Cu, Cu,            BumpK::kNone,   kDash, kDash},

    {C::kEnv,             Pass::kAny,   0, Tex::kOwn,         kDash, Filters::kNone,  MOD2X, T, D,              ARG1, D, D,              BumpK::kNone,   kDash, kDash},
    {C::kEnv,             Pass::kAny,   1, Tex::kNone,        WRAP,  Filters::kBump,  ARG2, T, Cu,              ARG1, Cu, Cu,            BumpK::kNone,   kDash, kDash},
    {C::kEnv,             Pass::kAny,   2, Tex::kBump,        WRAP,  Filters::kBump,  kOpBump, T, Cu,           ARG1, Cu, Cu,            BumpK::kH,      kDash, kDash},
    {C::kEnv,             Pass::kAny,   3, Tex::kEnv,         CLAMP, Filters::kBump,  MODA_ADDC, Cu, T,         ARG1, Cu, Cu,            BumpK::kNone,   kDash, kDash},

    {C::kEnvLightmap,     Pass::kAny,   0, Tex::kLightMap,    WRAP,  Filters::kBump,  BLENDTA, T, D,            ARG1, D, D,              BumpK::kNone,   kDash, kDash},
    {C::kEnvLightmap,     Pass::kAny,   1, Tex::kOwn,         kDash, Filters::kNone,  kOpLightMap, T, Cu,       ARG1, Cu, Cu,            BumpK::kNone,   kDash, kDash},
    {C::kEnvLightmap,     Pass::kAny,   2, Tex::kBump,        WRAP,  Filters::kBump,  kOpBump, T, Cu,           ARG1, Cu, Cu,            BumpK::kH,      kDash, kDash},
    {C::kEnvLightmap,     Pass::kAny,   3, Tex::kEnv,         CLAMP, Filters::kBump,  MODA_ADDC, Cu, T,         ARG1, Cu, Cu,            BumpK::kNone,   kDash, kDash},

    {C::kBumpDiffuse,     Pass::kAny,   0, Tex::kBump,        WRAP,  Filters::kBump,  kOpBump, T, Cu,           ARG1, D, D,              BumpK::kMinusH, kDash, kDash},
    {C::kBumpDiffuse,     Pass::kAny,   1, Tex::kDiffuseEnv,  MIRROR, Filters::kBump, MOD, D, T,                ARG1, Cu, Cu,            BumpK::kNone,   kDash, kDash},
    {C::kBumpDiffuse,     Pass::kAny,   2, Tex::kOwn,         kDash, Filters::kNone,  MOD2X, T, Cu,             ARG1, Cu, Cu,            BumpK::kNone,   kDash, kDash},
    {C::kBumpDiffuse,     Pass::kAny,   3, Tex::kNone,        kDash, Filters::kNone,  DISABLE, kDash, kDash,    DISABLE, kDash, kDash,   BumpK::kNone,   kDash, kDash},

    {C::kBumpDiffuseLightmap, Pass::kAny, 0, Tex::kOwn,       kDash, Filters::kNone,  ARG1, T, Cu,              ARG1, Cu, Cu,            BumpK::kNone,   ARG2,  kDash},
    {C::kBumpDiffuseLightmap, Pass::kAny, 1, Tex::kLightMap,  kDash, Filters::kNone,  MOD, T, Cu,               ARG1, Cu, Cu,            BumpK::kNone,   kDash, ARG2},
    {C::kBumpDiffuseLightmap, Pass::kAny, 2, Tex::kBump,      WRAP,  Filters::kBump,  kOpBump, T, Cu,           ARG1, D, D,              BumpK::kThreeAndHalfH, kDash, ARG2},
    {C::kBumpDiffuseLightmap, Pass::kAny, 3, Tex::kBumpLightmapEnv, MIRROR, Filters::kBump, MOD2X, Cu, T,       ARG1, D, D,              BumpK::kNone,   kDash, ARG1},

    {C::kCartoon,         Pass::kSilhouette, 0, Tex::kNone,   kDash, Filters::kNone,  ARG1, D, D,               kDash, kDash, kDash,     BumpK::kNone,   kDash, kDash},
    {C::kCartoon,         Pass::kSilhouette, 1, Tex::kNone,   kDash, Filters::kNone,  DISABLE, kDash, kDash,    DISABLE, kDash, kDash,   BumpK::kNone,   kDash, kDash},
    {C::kCartoon,         Pass::kShading, 0, Tex::kToon,      CLAMP, Filters::kLinear, ARG1, T, D,              kDash, kDash, kDash,     BumpK::kNone,   kDash, kDash},
    {C::kCartoon,         Pass::kShading, 1, Tex::kOwn,       WRAP,  Filters::kLinear, MOD, T, Cu,              kDash, kDash, kDash,     BumpK::kNone,   kDash, kDash},
    {C::kCartoon,         Pass::kShading, 2, Tex::kNone,      kDash, Filters::kNone,  DISABLE, kDash, kDash,    DISABLE, kDash, kDash,   BumpK::kNone,   kDash, kDash},

    {C::kCartoonNoOutline, Pass::kShading, 0, Tex::kToon,     CLAMP, Filters::kPoint, ARG1, T, D,               kDash, kDash, kDash,     BumpK::kNone,   kDash, kDash},
    {C::kCartoonNoOutline, Pass::kShading, 1, Tex::kOwn,      WRAP,  Filters::kLinear, MOD, T, Cu,              kDash, kDash, kDash,     BumpK::kNone,   kDash, kDash},
    {C::kCartoonNoOutline, Pass::kShading, 2, Tex::kNone,     kDash, Filters::kNone,  DISABLE, kDash, kDash,    DISABLE, kDash, kDash,   BumpK::kNone,   kDash, kDash},
};
// clang-format on

void Stage(int stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    // The sentinel is tested here once, so ApplyRow can pass each table cell without looking at
    // it.
    if (value != kDash)
        RenderDevice::SetTextureStageState((DWORD)stage, type, value);
}

DWORD FloatBits(float f)
{
    // Texture stage states are DWORDs even where Direct3D reads a float, so the bit pattern is
    // passed and not a converted number: 1.0f becomes 0x3F800000, not 1. Copying the bytes avoids
    // the aliasing trouble of a pointer cast.
    DWORD bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

K5Texture* StaticBlack() { return FindStaticTexture("Static Black Texture"); }

// The derived bump texture of the material's bump map, or the mid-grey default. Bump itself also
// wants the bump map to have a device texture.
K5Texture* BumpTexture(const ShaderParams& params, bool needSourceTexture)
{
    K5Texture* map = params.GetBumpMap();
    // Two textures are tested: the material's own map only when the caller asks, and the derived
    // one before it is returned. Failing either leads to the default below.
    if (map && (!needSourceTexture || map->HasD3DTexture())) {
        K5Texture* bump = map->GetBumpMap(1.0f);
        if (bump && bump->HasD3DTexture())
            return bump;
    }
    return StaticBlack();
}

K5Texture* DetailTexture(const ShaderParams& params)
{
    K5Texture* map = params.GetBumpMap();
    if (map && map->HasD3DTexture()) {
        // The detail strength follows the bump height up to a ceiling of 1: a height of 2 gives
        // 0.6, while 4 would give 1.2 and is cut to 1. There is no lower limit, so zero or a
        // negative height goes through as it is.
        float scale = 0.3f * params.GetBumpHeight();
        if (scale > 1.0f)
            scale = 1.0f;
        K5Texture* detail = map->GetDetailMap(scale);
        if (detail && detail->HasD3DTexture())
            return detail;
    }
    return FindStaticTexture("Static White Texture");
}

K5Texture* EnvTexture(const ShaderParams& params)
{
    K5Texture* env = params.GetEnvMap();
    // A map that exists but has no device texture is treated like a missing one.
    return env && env->HasD3DTexture() ? env : FindStaticTexture("Static Diffuse Env Map");
}

// Shade counts 0-5 stand for ramps of 7 down to 2 shades, 6 for the material's own quantized
// light texture; any other count takes the 4-shade ramp.
K5Texture* ToonTexture(const ShaderParams& params)
{
    const int count = params.GetToonNumShades();
    K5Texture* toon = nullptr;
    // The count runs against the number of shades: 0 asks for 7 - 0 = 7 shades and 5 for 7 - 5 =
    // 2. A count of -1 or 7 falls to the last branch.
    if (count >= 0 && count <= 5)
        toon = RenderDevice::GetToonTexture(7 - count);
    else if (count == 6)
        toon = params.GetToonLightQuantizedMap();
    else
        toon = RenderDevice::GetToonTexture(4);
    // Covers both a ramp that could not be had and a material with count 6 but no quantized map.
    return toon ? toon : StaticBlack();
}

// Written as an exclusion, so a class added to the enum counts as needing params until it is named
// here. Default and Simple may go without because their rows hold only kOwn and kNone textures and
// no bump matrix, so ApplyRow never dereferences the pointer for them.
bool ReadsParams(C cls) { return cls != C::kDefault && cls != C::kSimple; }

// Binds the row's texture; answers what was bound (null: nothing, or the light map's absence).
K5Texture* BindTexture(const StageRow& row, ShaderParams* params)
{
    K5Texture* texture = nullptr;
    switch (row.texture) {
    case Tex::kNone:
    case Tex::kOwn: return nullptr;
    case Tex::kLightMap:
        // A missing light map reaches the device as none; it binds its default texture.
        texture = params->GetLightMap();
        RenderDevice::SetTexture(row.stage, texture);
        // The light map's alpha is the blend weight in the Lightmap class's stage 0. At one half,
        // light 0.6 and diffuse 0.2 blend to 0.4, and the doubling on stage 1 brings back their
        // sum of 0.8 as the factor on the base texture.
        if (texture && (row.cls == C::kLightmap || row.cls == C::kBumpDiffuseLightmap))
            texture->ForceHalfAlphaOnce();
        return texture;
    case Tex::kDetail: texture = DetailTexture(*params); break;
    // The flag is true for kBump alone; the other classes with a bump row accept a source map
    // without a device texture.
    case Tex::kBump: texture = BumpTexture(*params, row.cls == C::kBump); break;
    case Tex::kSpecular: texture = GetHighlightTexture(params->GetEccentricity()); break;
    case Tex::kEnv: texture = EnvTexture(*params); break;
    case Tex::kDiffuseEnv: texture = FindStaticTexture("Static Diffuse Env Map"); break;
    case Tex::kBumpLightmapEnv: texture = FindStaticTexture("Static Diffuse Bump Lightmap Env Map"); break;
    case Tex::kToon: texture = ToonTexture(*params); break;
    }
    // A fallback that is itself not found arrives as null and is still set, which replaces the
    // texture left from an earlier draw. The same null is returned for the choice of bump
    // operation in ApplyRow.
    RenderDevice::SetTexture(row.stage, texture);
    return texture;
}

void ApplyRow(const StageRow& row, ShaderParams* params)
{
    const RenderSettings& rs = RenderSettings::Get();
    const int stage = row.stage;
    // Binding comes first because the bump operation below depends on whether a texture was found.
    K5Texture* bound = BindTexture(row, params);

    if (row.address != kDash) {
        RenderDevice::SetSamplerState((DWORD)stage, D3DSAMP_ADDRESSU, row.address);
        RenderDevice::SetSamplerState((DWORD)stage, D3DSAMP_ADDRESSV, row.address);
    }
    if (row.filters != Filters::kNone) {
        DWORD min = D3DTEXF_LINEAR, mag = D3DTEXF_LINEAR, mip = D3DTEXF_LINEAR;
        if (row.filters == Filters::kBump) {
            min = rs.mMinFilter;
            mag = rs.mMagFilter;
        } else if (row.filters == Filters::kPoint) {
            min = mag = mip = D3DTEXF_POINT;
        }
        RenderDevice::SetSamplerState((DWORD)stage, D3DSAMP_MINFILTER, min);
        RenderDevice::SetSamplerState((DWORD)stage, D3DSAMP_MAGFILTER, mag);
        RenderDevice::SetSamplerState((DWORD)stage, D3DSAMP_MIPFILTER, mip);
    }

    DWORD op = row.colourOp;
    // The arguments of these rows are T and Cu, so ARG1 shows the base texture alone, ARG2 passes
    // on the light from stage 0, and MOD2X combines them. Base texture only wins when both flags
    // are set.
    if (op == kOpLightMap)
        op = rs.mbBaseTextureOnly ? ARG1 : rs.mbLightmapsOnly ? ARG2 : MOD2X;
    else if (op == kOpBump)
        // Env classes whose bump slot ended with no texture at all use the plain bump operation.
        op = !bound && (row.cls == C::kEnv || row.cls == C::kEnvLightmap) ? (DWORD)D3DTOP_BUMPENVMAP
                                                                           : (DWORD)rs.mBumpOperation;
    // Only BumpDiffuseLightmap fills these columns. For lightmaps only, ARG2 on stage 0 takes Cu,
    // the diffuse colour, in place of the base texture. For base texture only, stages 1 to 3 each
    // select their Cu argument, ARG2 twice and then ARG1, so the stage 0 colour passes through
    // unchanged. No row fills both columns, so the order of the two tests decides nothing in this
    // table.
    if (rs.mbLightmapsOnly && row.colourOpF1 != kDash)
        op = row.colourOpF1;
    if (rs.mbBaseTextureOnly && row.colourOpF2 != kDash)
        op = row.colourOpF2;
    Stage(stage, D3DTSS_COLOROP, op);
    Stage(stage, D3DTSS_COLORARG1, row.colourArg1);
    Stage(stage, D3DTSS_COLORARG2, row.colourArg2);
    Stage(stage, D3DTSS_ALPHAOP, row.alphaOp);
    Stage(stage, D3DTSS_ALPHAARG1, row.alphaArg1);
    Stage(stage, D3DTSS_ALPHAARG2, row.alphaArg2);

    if (row.bump != BumpK::kNone) {
        const float h = params->GetBumpHeight();
        // A height of 2 gives k = 2, -2 or 7 for the three kinds.
        const float k = row.bump == BumpK::kH ? h : row.bump == BumpK::kMinusH ? -h : 3.5f * h;
        // With k on the diagonal and zeros elsewhere, each coordinate is shifted by its own bump
        // component times k, with no mixing of U and V. The matrix is written even when a debug
        // view has replaced the bump operation.
        Stage(stage, D3DTSS_BUMPENVMAT00, FloatBits(k));
        Stage(stage, D3DTSS_BUMPENVMAT01, FloatBits(0.0f));
        Stage(stage, D3DTSS_BUMPENVMAT10, FloatBits(0.0f));
        Stage(stage, D3DTSS_BUMPENVMAT11, FloatBits(k));
        // Scale 1 and offset 0 pass the bump map's luminance on unchanged; they matter only when
        // the device's bump operation is the one with luminance.
        Stage(stage, D3DTSS_BUMPENVLSCALE, FloatBits(1.0f));
        Stage(stage, D3DTSS_BUMPENVLOFFSET, FloatBits(0.0f));
    }
}

} // namespace

void TablePixelShader::SetupStages(ShaderParams* params, int pass)
{
    // Must come before the cartoon branch and the rows, which dereference params unchecked. On
    // this return the device keeps the stages of the previous draw.
    if (ReadsParams(mClass) && !params)
        return;
    // Rows are matched by equality, so kAny finds only rows marked kAny. The cartoon classes have
    // none, which is why each of their passes must name a kind or return.
    Pass wanted = Pass::kAny;
    if (mClass == C::kCartoon) {
        // Without a computed outline pass 0 draws the silhouette; with one both passes shade.
        if (pass == 0)
            wanted = params->NeedComputeOutline() ? Pass::kShading : Pass::kSilhouette;
        else if (pass == 1)
            wanted = Pass::kShading;
        else
            return;
    } else if (mClass == C::kCartoonNoOutline) {
        // This class has a single pass; a further pass returns without touching any stage.
        if (pass != 0)
            return;
        wanted = Pass::kShading;
    }
    // A Lightmap object, for example, matches three rows: light map on stage 0, the caller's
    // texture on stage 1, and stage 2 disabled.
    for (const StageRow& row : kRows)
        if (row.cls == mClass && row.pass == wanted)
            ApplyRow(row, params);
}

int TablePixelShader::GetDiffuseStage() const
{
    // The first kOwn row decides, whatever the pass: 0 for Simple, 1 for Lightmap, 2 for
    // BumpDiffuse. Cartoon answers 1 even for its silhouette pass, which has no kOwn row and
    // disables that stage.
    for (const StageRow& row : kRows)
        if (row.cls == mClass && row.texture == Tex::kOwn)
            return row.stage;
    return 0;
}

void ConstructBuiltInPixelShaders()
{
    // The pointers are dropped because each constructor enters its object in the K5PixelShader
    // registry, which ClearAll later empties by deleting. Construction order is registry order.
    // The call belongs on an empty registry: a second set would sit behind the first, and
    // FindShader, which stops at the first match, would never return it.
    new D3DPixelShader_Default;
    new D3DPixelShader_Simple;
    new D3DPixelShader_Lightmap;
    new D3DPixelShader_Bump;
    new D3DPixelShader_BumpLightmap;
    new D3DPixelShader_Env;
    new D3DPixelShader_EnvLightmap;
    new D3DPixelShader_BumpDiffuse;
    new D3DPixelShader_BumpDiffuseLightmap;
    new D3DPixelShader_Cartoon;
    new D3DPixelShader_CartoonNoOutline;
}
