/*
 * Runs mesh lighting, depth, glow and plain textured shaders as C++ functions and describes them
 * to the shader registry. Macros are first packed into one option word; a family function derives
 * inputs, constants and samplers from it, and the vertex or pixel function later reads the same
 * word back from the program, so the two sides must agree on what each bit adds. Vertex functions
 * pass results on in oT, which the pixel functions read as t, four pixels at a time. Mesh lighting
 * works in object space, after skinning.
 */
#include "render/effects/programs/MeshPrograms.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/effects/programs/ProgramMath.h"

using namespace os::d3dx;
using namespace program_math;

namespace {

// Input usages.
constexpr os::d3d::UINT kPosition = 0, kBlendWeight = 1, kBlendIndices = 2, kNormal = 3, kTexCoord = 5,
                        kTangent = 6;
// Serves both as the size of the declared matrix array and as the index limit in Skin, so the two
// cannot drift apart.
constexpr int kSkinningMatrices = 18;

// Option bits, one per macro, which can be combined freely: skinning with a bump map is 1 + 2 = 3.
// The light count shares the same word, so a new bit must stay clear of its two bits.
constexpr uint32_t kSkin = 1, kBump = 2, kSpecular = 4, kLightMap = 8, kEnv = 16, kAmbient = 32;
constexpr uint32_t kNoDiffuseLightMap = 1u << 12;

// Pixel tiers: what a technique leaves out.
enum Tier { kFull = 0, kMedium = 1, kSlow = 2 };

// Two bits are enough for the counts 0 to 3 that MeshProgramOptions produces.
int LightCount(uint32_t options) { return (int)((options >> kMeshLightCountShift) & 3); }

// The constants of point lights 0-2: colour, position, intensity, maximum and minimum distance,
// light-map specular only.
enum LightConstant { kColor, kPosition3, kIntensity, kMaxDistance, kMinDistance, kSpecularOnly, kLightConstants };
// Each row follows the order of LightConstant, because the enum value is used as the column. A
// name put in another place would feed, say, a distance into the intensity.
const char* const kLightNames[3][kLightConstants] = {
    {"sLight0Color", "sLight0Position", "sLight0Intensity", "sLight0MaxDistance", "sLight0MinDistance",
     "sLight0LightMapSpecularOnly"},
    {"sLight1Color", "sLight1Position", "sLight1Intensity", "sLight1MaxDistance", "sLight1MinDistance",
     "sLight1LightMapSpecularOnly"},
    {"sLight2Color", "sLight2Position", "sLight2Intensity", "sLight2MaxDistance", "sLight2MinDistance",
     "sLight2LightMapSpecularOnly"},
};

// The element count is the number of matrices, not registers; each matrix takes four registers,
// one per column.
ShaderConstantDesc MatrixConstant(const char* name, os::d3d::UINT elements = 1)
{
    return {name, ID3DXConstantTable::Class::MatrixColumns, elements};
}
ShaderConstantDesc VectorConstant(const char* name) { return {name, ID3DXConstantTable::Class::Vector, 1}; }
ShaderConstantDesc ScalarConstant(const char* name) { return {name, ID3DXConstantTable::Class::Scalar, 1}; }

// ---- Skinning --------------------------------------------------------------------------------

// Blends the position and directions by up to four of the 18 skinning matrices: weights
// x, y, z and 1 - x - y - z; an index that is not a whole number 0-17 adds nothing.
void Skin(int base, const VertexRegisters& r, const D3DXVECTOR4& weights, const D3DXVECTOR4& indices,
          D3DXVECTOR4* position, V3* normal, V3* tangent)
{
    // The fourth weight is not stored but is what remains to 1: weights 0.5, 0.3 and 0.1 leave 0.1
    // for the fourth index.
    const float w[4] = {weights.x, weights.y, weights.z, 1.0f - weights.x - weights.y - weights.z};
    const float idx[4] = {indices.x, indices.y, indices.z, indices.w};
    D3DXVECTOR4 p = {};
    V3 n = {}, t = {};
    for (int k = 0; k < 4; ++k) {
        // Written as a negated range so that a NaN index, which fails both comparisons, is skipped
        // as well. The range must be tested before the cast below, since the index selects
        // registers. A zero weight is skipped because it would add nothing.
        if (!(idx[k] >= 0.0f && idx[k] < (float)kSkinningMatrices) || w[k] == 0.0f)
            continue;
        // Matrices lie four registers apart, so index 5 starts at base + 20.
        const int m = base + 4 * (int)idx[k];
        // The sums read the unblended input through the pointers; the results are stored only
        // after the loop, since writing them earlier would feed one bone's result into the next.
        // Normal and tangent are not brought back to unit length here; MeshPixel normalizes them
        // per pixel.
        p = Add4(p, Scale4(TransformPoint(r, m, *position), w[k]));
        n = Add(n, Scale(TransformDirection(r, m, *normal), w[k]));
        t = Add(t, Scale(TransformDirection(r, m, *tangent), w[k]));
    }
    *position = p;
    *normal = n;
    *tangent = t;
}

// Where a vertex program's constants lie, looked up by name once for a vertex or a whole run
// rather than at each use: those `wanted` names (-1 for the others, and where the program lacks
// one). The palette only for a skinned program.
enum : uint32_t { kWantWorldView = 1, kWantEye = 2 };
struct VertexConstants {
    VertexConstants(const ShaderProgram& program, uint32_t wanted)
        : skinning((program.desc.options & kSkin) ? program.RegisterOf("sSkinningMatrices") : -1),
          worldViewProjection(program.RegisterOf("sWorldViewProjectionMatrix")),
          worldView((wanted & kWantWorldView) ? program.RegisterOf("sWorldViewMatrix") : -1),
          invView((wanted & kWantEye) ? program.RegisterOf("sInvViewMatrix") : -1),
          invWorld((wanted & kWantEye) ? program.RegisterOf("sInvWorldMatrix") : -1)
    {
    }
    int skinning, worldViewProjection, worldView, invView, invWorld;
};

using VertexBody = void (*)(const ShaderProgram& program, const VertexConstants& k, VertexRegisters& r);

// Wraps a body for a single vertex, looking the constants up on each call. VertexRun wraps the
// same body for many vertices, so the shader's arithmetic exists once and both paths give the same
// results.
template <VertexBody Body, uint32_t Wanted>
void OneVertex(const ShaderProgram& program, VertexRegisters& r)
{
    Body(program, VertexConstants(program, Wanted), r);
}

// A run leaves every output as a run of one does: cleared, then written by the program. These
// programs write no colour, so the colours stay 0, inside the clamp.
template <VertexBody Body, uint32_t Wanted>
void VertexRun(const ShaderProgram& program, VertexRegisters* r, uint32_t count)
{
    // One look-up serves the whole run, which holds because all its vertices belong to the same
    // program.
    const VertexConstants k(program, Wanted);
    for (uint32_t i = 0; i < count; ++i) {
        VertexRegisters& v = r[i];
        v.oPos = {};
        v.oD[0] = v.oD[1] = {};
        for (D3DXVECTOR4& t : v.oT)
            t = {};
        Body(program, k, v);
    }
}

// ---- NormalMap3Lights --------------------------------------------------------------------------

void MeshVertex(const ShaderProgram& program, const VertexConstants& k, VertexRegisters& r)
{
    // Computes object-space position, normal, tangent and eye direction for MeshPixel. Inputs 0 to
    // 2 are fixed as position, normal and texture coordinates; those after them depend on the
    // options.
    const uint32_t o = program.desc.options;
    // Optional inputs are numbered in the order in which MeshVertexFamily appends them: light-map
    // coordinates, tangent, weights, indices. With all options on they are 3, 4, 5 and 6; with
    // skinning alone the weights are 3 and the indices 4. A change of order on one side must be
    // made on the other.
    int next = 3;
    const int lightMapCoords = (o & kLightMap) ? next++ : -1;
    const int tangentInput = (o & kBump) ? next++ : -1;
    const int weightInput = (o & kSkin) ? next++ : -1;
    const int indexInput = (o & kSkin) ? next++ : -1;

    // The w of 1 lets the translation part of the matrices act on the position.
    D3DXVECTOR4 p = {r.v[0].x, r.v[0].y, r.v[0].z, 1.0f};
    V3 n = Xyz(r.v[1]);
    V3 t = tangentInput >= 0 ? Xyz(r.v[tangentInput]) : V3{};
    if (o & kSkin)
        Skin(k.skinning, r, r.v[weightInput], r.v[indexInput], &p, &n, &t);

    // Comes after skinning, so that the projected position and the one handed on for lighting
    // describe the same posed vertex.
    r.oPos = TransformPoint(r, k.worldViewProjection, p);
    r.oT[0] = {r.v[2].x, r.v[2].y, 0.0f, 1.0f};
    if (lightMapCoords >= 0)
        r.oT[1] = {r.v[lightMapCoords].x, r.v[lightMapCoords].y, 0.0f, 1.0f};
    // The posed position in object space. MeshPixel subtracts it from the light positions, so
    // those constants must be given in object space too.
    r.oT[2] = {p.x, p.y, p.z, 1.0f};
    r.oT[3] = {n.x, n.y, n.z, 0.0f};
    r.oT[4] = {t.x, t.y, t.z, 0.0f};
    // The eye in object space: the translation row of the inverse view, through the inverse world.
    const int invView = k.invView;
    // Registers hold matrix columns, so the w components of the four registers together form the
    // fourth row, which is the camera's position in the world.
    const D3DXVECTOR4 eyeWorld = {r.C(invView).w, r.C(invView + 1).w, r.C(invView + 2).w, r.C(invView + 3).w};
    const D3DXVECTOR4 eye = TransformPoint(r, k.invWorld, eyeWorld);
    // Left at full length on purpose of the pixel stage: MeshPixel normalizes it after reading it
    // for each pixel.
    r.oT[5] = {eye.x - p.x, eye.y - p.y, eye.z - p.z, 0.0f};
}

// The registers of the mesh pixel programs' constants. The family lays its constants out from the
// options alone, so one look-up serves every program of a tier with the same options; each thread
// keeps the last set it looked up.
struct MeshPixelRegisters {
    // Needed because 0 is a valid option word (no lights, no textures). Without this flag a fresh
    // cache would seem to match such a program and hand out registers that were never looked up.
    bool known = false;
    uint32_t options = 0;
    int ambient = -1, bumpDepth = -1, specularExp = -1, specularColor = -1, specularIntensity = -1;
    int lights[3][kLightConstants] = {};
};

// Each tier gets its own cached set, because tiers declare different constants for the same
// options: the slow tier has no specular or bump constants. One set shared by all tiers would
// return registers of the wrong layout.
template <int Tier>
const MeshPixelRegisters& MeshPixelRegistersOf(const ShaderProgram& program)
{
    thread_local MeshPixelRegisters cached;
    const uint32_t o = program.desc.options;
    // Only the last option word is kept, so programs with different options drawn in turn on one
    // thread cause a new look-up at each change. The returned reference points at that one set,
    // and a later call for other options overwrites it.
    if (cached.known && cached.options == o)
        return cached;
    cached.known = true;
    cached.options = o;
    cached.ambient = program.RegisterOf("sAmbientLightColor");
    cached.bumpDepth = program.RegisterOf("sMaterialBumpDepth");
    cached.specularExp = program.RegisterOf("sMaterialSpecularExp");
    cached.specularColor = program.RegisterOf("sMaterialSpecularColor");
    cached.specularIntensity = program.RegisterOf("sMaterialSpecularIntensity");
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < kLightConstants; ++c)
            cached.lights[k][c] = program.RegisterOf(kLightNames[k][c]);
    return cached;
}

// Shades four pixels: samples the textures, builds the normals, samples the reflection, which
// depends on those normals, and then sums the lights per pixel. The tier is a template argument,
// so the features it leaves out are decided at compile time, while the option bits are tested at
// run time.
template <int Tier>
void MeshPixel(const ShaderProgram& program, PixelQuadRegisters& r)
{
    const uint32_t o = program.desc.options;
    // These conditions repeat the ones in MeshPixelFamily. If they differed, the shader would read
    // a constant or sampler that the program does not declare.
    const bool bump = Tier == kFull || Tier == kMedium ? (o & kBump) != 0 : false;
    const bool specular = Tier != kSlow;
    const bool reflection = Tier == kFull && (o & kEnv);
    // A light map can be present without lighting the surface: the macro VAR_NO_DIFFUSE_LIGHTMAP
    // keeps the texture but drops its diffuse part.
    const bool lightMapDiffuse = (o & kLightMap) && !(o & kNoDiffuseLightMap);

    const MeshPixelRegisters& registers = MeshPixelRegistersOf<Tier>(program);
    const int bumpDepthRegister = registers.bumpDepth;
    const int lights = LightCount(o);
    const int(&lightRegisters)[3][kLightConstants] = registers.lights;
    const int specularExpRegister = registers.specularExp;
    const int specularColorRegister = registers.specularColor;
    const int specularIntensityRegister = registers.specularIntensity;

    // Apart from uv and diffuse, these arrays are filled only under their options and hold
    // indeterminate values otherwise. A new use of one must stand under the same condition as its
    // sampling.
    D3DXVECTOR4 uv[4], diffuse[4], lightMap[4], specularMap[4], normalMap[4], ambientMap[4];
    for (int i = 0; i < 4; ++i)
        uv[i] = r.pixels[i].t[0];
    // The sampler numbers here and below are those listed in MeshPixelFamily.
    r.Sample(0, uv, diffuse);
    if (o & kLightMap) {
        D3DXVECTOR4 lightUv[4];
        for (int i = 0; i < 4; ++i)
            lightUv[i] = r.pixels[i].t[1];
        r.Sample(4, lightUv, lightMap);
    }
    if (specular && (o & kSpecular))
        r.Sample(1, uv, specularMap);
    if (bump)
        r.Sample(2, uv, normalMap);
    if (o & kAmbient)
        r.Sample(5, uv, ambientMap);

    V3 position[4], normal[4], view[4];
    for (int i = 0; i < 4; ++i) {
        const PixelQuadRegisters::Pixel& px = r.pixels[i];
        position[i] = Xyz(px.t[2]);
        // Normalized again because neither skinning nor the passing on from vertex to pixel keeps
        // unit length.
        normal[i] = Normalize(Xyz(px.t[3]));
        view[i] = Normalize(Xyz(px.t[5]));
        if (bump) {
            const float depth = r.C(bumpDepthRegister).x;
            const V3 t = Normalize(Xyz(px.t[4]));
            // The third axis is derived from the normal and tangent, so meshes need not store it.
            const V3 b = Cross(normal[i], t);
            // Texels of 0 to 1 are spread to -1 to 1, so 0.5 means no tilt and 0.75 means 0.5. The
            // depth scales only x and y: at 0 the map has no effect as long as z is positive, and
            // larger values tilt the normal further.
            const V3 m = {(2.0f * normalMap[i].x - 1.0f) * depth, (2.0f * normalMap[i].y - 1.0f) * depth,
                          2.0f * normalMap[i].z - 1.0f};
            normal[i] = Normalize(Add(Add(Scale(t, m.x), Scale(b, m.y)), Scale(normal[i], m.z)));
        }
    }

    // Reflection coordinates come from the reflected view against the world axes.
    D3DXVECTOR4 reflected[4];
    // Has to follow the loop above, since the reflected vector uses the normal after bump mapping.
    if (reflection) {
        const V3 x = Xyz(r.C(program.RegisterOf("sEnvMapX")));
        const V3 y = Xyz(r.C(program.RegisterOf("sEnvMapY")));
        D3DXVECTOR4 coords[4];
        for (int i = 0; i < 4; ++i) {
            // Mirrors the view vector about the normal, 2(n.v)n - v. Looking straight along the
            // normal gives the view vector itself.
            const V3 rv = Sub(Scale(normal[i], 2.0f * Dot(normal[i], view[i])), view[i]);
            // Maps a projection of -1 to 1 onto a texture coordinate of 0 to 1. The sign of y is
            // turned because texture rows run downwards: a vector along the y axis gives v = 0,
            // the top of the map.
            coords[i] = {0.5f + 0.5f * Dot(rv, x), 0.5f - 0.5f * Dot(rv, y), 0.0f, 1.0f};
        }
        r.Sample(3, coords, reflected);
    }

    // Ambient light is the starting sum, so a program with zero lights still shows the surface
    // through it. An ambient map below scales this part only, before other light is added.
    const V3 ambientColour = Xyz(r.C(registers.ambient));
    for (int i = 0; i < 4; ++i) {
        V3 light = ambientColour;
        if (o & kAmbient)
            light = Mul(light, Xyz(ambientMap[i]));
        // Doubling gives the map room for light brighter than 1: a texel of 0.5 adds 1, and a full
        // one adds 2.
        if (lightMapDiffuse)
            light = Add(light, Scale(Xyz(lightMap[i]), 2.0f));
        V3 highlight = {};
        // The loop stops at the program's own light count, since the constants of further lights
        // are not declared for it.
        for (int k = 0; k < lights; ++k) {
            const int* at = lightRegisters[k];
            const D3DXVECTOR4 c[kLightConstants] = {r.C(at[kColor]),       r.C(at[kPosition3]),   r.C(at[kIntensity]),
                                                    r.C(at[kMaxDistance]), r.C(at[kMinDistance]), r.C(at[kSpecularOnly])};
            const V3 toLight = Sub(Xyz(c[kPosition3]), position[i]);
            const float falloff = PointLightFalloff(Length(toLight), c[kMinDistance].x, c[kMaxDistance].x);
            // Colour, intensity and falloff are combined once and shared by the diffuse and
            // highlight terms, so both fade out together at the maximum distance.
            const V3 radiance = Scale(Xyz(c[kColor]), c[kIntensity].x * falloff);
            const V3 l = Normalize(toLight);
            // A light already baked into a diffuse light map adds its highlight only.
            if (!(lightMapDiffuse && c[kSpecularOnly].x > 0.5f))
                light = Add(light, Scale(radiance, Saturate(Dot(normal[i], l))));
            if (specular) {
                // The half vector between light and view takes the place of a reflected light ray
                // (Blinn-Phong); the highlight is strongest where the normal points along it.
                const V3 h = Normalize(Add(l, view[i]));
                const float exponent = r.C(specularExpRegister).x;
                highlight = Add(highlight, Scale(radiance, std::pow(Saturate(Dot(normal[i], h)), exponent)));
            }
        }
        // The texture colours the diffuse light only. Highlight and reflection are added
        // afterwards, so a black texel can still shine.
        V3 colour = Mul(Xyz(diffuse[i]), light);
        if (specular) {
            V3 s = Scale(Mul(highlight, Xyz(r.C(specularColorRegister))), r.C(specularIntensityRegister).x);
            if (o & kSpecular)
                s = Mul(s, Xyz(specularMap[i]));
            colour = Add(colour, s);
        }
        if (reflection)
            colour = Add(colour, Scale(Xyz(reflected[i]), r.C(program.RegisterOf("sMaterialReflectivity")).x));
        // Alpha comes straight from the diffuse texture, untouched by lighting, and the colour is
        // not clamped here.
        r.pixels[i].oC0 = {colour.x, colour.y, colour.z, diffuse[i].w};
    }
}

// Appends weights, then indices, in the order in which the vertex functions read them. Call it
// after the other inputs are set: the vertex functions expect these two last.
void SkinInputs(uint32_t o, ShaderProgramDesc* d)
{
    if (o & kSkin) {
        d->inputs.push_back({kBlendWeight, 0});
        d->inputs.push_back({kBlendIndices, 0});
    }
}

void SkinConstants(uint32_t o, ShaderProgramDesc* d)
{
    if (o & kSkin)
        d->constants.push_back(MatrixConstant("sSkinningMatrices", kSkinningMatrices));
}

// The profile changes only the reported version string; all three variants run the same
// MeshVertex. Values other than 3 and 2 stand for the 1.1 profile.
template <int Profile>
bool MeshVertexFamily(const std::vector<std::string>& macros, ShaderProgramDesc* d)
{
    const uint32_t o = MeshProgramOptions(macros);
    d->kind = ShaderKind::Vertex;
    d->form = ShaderForm::Hlsl;
    d->entryPoint = "VS_main";
    d->profile = Profile == 3 ? "vs_3_0" : Profile == 2 ? "vs_2_0" : "vs_1_1";
    d->inputs = {{kPosition, 0}, {kNormal, 0}, {kTexCoord, 0}};
    // The light-map coordinates come as the third set (stream 9): the mesh draw binds its light-map
    // set there and the object's vertex alpha on the second set's stream.
    if (o & kLightMap)
        d->inputs.push_back({kTexCoord, 2});
    // The tangent must be appended after the light-map coordinates and before the skinning inputs,
    // to match the counting in MeshVertex.
    if (o & kBump)
        d->inputs.push_back({kTangent, 0});
    SkinInputs(o, d);
    d->constants = {MatrixConstant("sWorldViewProjectionMatrix"), MatrixConstant("sInvWorldMatrix"), MatrixConstant("sInvViewMatrix")};
    // Has to come after the assignment above, which replaces the whole list and would drop the
    // palette.
    SkinConstants(o, d);
    // The flag must name what the body reads: MeshVertex needs both inverse matrices for the eye,
    // and without kWantEye their registers would stay -1.
    d->vertexFunction = OneVertex<MeshVertex, kWantEye>;
    d->vertexRunFunction = VertexRun<MeshVertex, kWantEye>;
    d->options = o;
    return true;
}

// Builds the description that MeshPixel relies on. Profile selects only the version string, while
// Tier selects both the declared constants and the function, so the two always go together.
template <int Profile, int Tier>
bool MeshPixelFamily(const std::vector<std::string>& macros, ShaderProgramDesc* d)
{
    const uint32_t o = MeshProgramOptions(macros);
    d->kind = ShaderKind::Pixel;
    d->form = ShaderForm::Hlsl;
    d->entryPoint = "PS_main";
    d->profile = Profile == 3 ? "ps_3_0" : Profile == 2 ? "ps_2_0" : "ps_1_4";
    // The tier wins over the macros: a slow program given BUMP_TEXTURE declares no normal map,
    // though the bit stays set in its options.
    const bool bump = Tier != kSlow && (o & kBump);
    const bool specular = Tier != kSlow;
    const bool reflection = Tier == kFull && (o & kEnv);
    d->constants = {VectorConstant("sAmbientLightColor")};
    for (int k = 0; k < LightCount(o); ++k) {
        d->constants.push_back(VectorConstant(kLightNames[k][kColor]));
        d->constants.push_back(VectorConstant(kLightNames[k][kPosition3]));
        d->constants.push_back(ScalarConstant(kLightNames[k][kIntensity]));
        d->constants.push_back(ScalarConstant(kLightNames[k][kMaxDistance]));
        d->constants.push_back(ScalarConstant(kLightNames[k][kMinDistance]));
        if ((o & kLightMap) && !(o & kNoDiffuseLightMap))
            d->constants.push_back(ScalarConstant(kLightNames[k][kSpecularOnly]));
    }
    if (specular) {
        d->constants.push_back(ScalarConstant("sMaterialSpecularExp"));
        d->constants.push_back(ScalarConstant("sMaterialSpecularIntensity"));
        d->constants.push_back(VectorConstant("sMaterialSpecularColor"));
    }
    if (bump)
        d->constants.push_back(ScalarConstant("sMaterialBumpDepth"));
    if (reflection) {
        d->constants.push_back(ScalarConstant("sMaterialReflectivity"));
        d->constants.push_back(VectorConstant("sEnvMapX"));
        d->constants.push_back(VectorConstant("sEnvMapY"));
    }
    // Sampler numbers are fixed by purpose and do not close up when one is absent. With a light
    // map but no specular map, 0 and 4 are used and 1 stays empty.
    d->samplers = {{"Sampler_sDiffuseMap", 0}};
    if (specular && (o & kSpecular))
        d->samplers.push_back({"Sampler_sSpecularMap", 1});
    if (bump)
        d->samplers.push_back({"Sampler_sNormalMap", 2});
    if (reflection)
        d->samplers.push_back({"Sampler_sReflectionMap", 3});
    if (o & kLightMap)
        d->samplers.push_back({"Sampler_sLightMap", 4});
    if (o & kAmbient)
        d->samplers.push_back({"Sampler_sAmbientTexTexture", 5});
    d->pixelFunction = MeshPixel<Tier>;
    d->options = o;
    return true;
}

// ---- ScenePreZ ---------------------------------------------------------------------------------

void PreZVertex(const ShaderProgram& program, const VertexConstants& k, VertexRegisters& r)
{
    // Writes the projected position and, in x of the first texture coordinate, the depth in view
    // space for PreZPixel. There is no normal input, so the weights and indices are inputs 1 and
    // 2.
    const uint32_t o = program.desc.options;
    D3DXVECTOR4 p = {r.v[0].x, r.v[0].y, r.v[0].z, 1.0f};
    // Zero placeholders, as Skin also transforms a normal and a tangent; the results are not used.
    V3 n = {}, t = {};
    if (o & kSkin)
        Skin(k.skinning, r, r.v[1], r.v[2], &p, &n, &t);
    r.oPos = TransformPoint(r, k.worldViewProjection, p);
    r.oT[0] = {TransformPoint(r, k.worldView, p).z, 0.0f, 0.0f, 1.0f};
}

void PreZPixel(const ShaderProgram& program, PixelQuadRegisters& r)
{
    // The four settings are the same for the whole quad, so they are read once. The focus factor
    // goes into alpha and the colour stays black.
    const float nearFocus = r.C(program.RegisterOf("sDepthOfFieldNear")).x;
    const float farFocus = r.C(program.RegisterOf("sDepthOfFieldFar")).x;
    const float nearRamp = r.C(program.RegisterOf("sDepthOfFieldNearRamp")).x;
    const float farRamp = r.C(program.RegisterOf("sDepthOfFieldFarRamp")).x;
    for (PixelQuadRegisters::Pixel& px : r.pixels)
        px.oC0 = {0.0f, 0.0f, 0.0f, DepthOfFieldFactor(px.t[0].x, nearFocus, farFocus, nearRamp, farRamp)};
}

template <int Profile>
bool PreZVertexFamily(const std::vector<std::string>& macros, ShaderProgramDesc* d)
{
    // Only skinning changes this program. Masking the rest, including the light count, makes macro
    // lists that differ in other options yield the same option word.
    const uint32_t o = MeshProgramOptions(macros) & kSkin;
    d->kind = ShaderKind::Vertex;
    d->form = ShaderForm::Hlsl;
    d->entryPoint = "VS_main";
    d->profile = Profile == 3 ? "vs_3_0" : Profile == 2 ? "vs_2_0" : "vs_1_1";
    d->inputs = {{kPosition, 0}};
    SkinInputs(o, d);
    d->constants = {MatrixConstant("sWorldViewProjectionMatrix"), MatrixConstant("sWorldViewMatrix")};
    SkinConstants(o, d);
    d->vertexFunction = OneVertex<PreZVertex, kWantWorldView>;
    d->vertexRunFunction = VertexRun<PreZVertex, kWantWorldView>;
    d->options = o;
    return true;
}

template <int Profile>
bool PreZPixelFamily(const std::vector<std::string>&, ShaderProgramDesc* d)
{
    d->kind = ShaderKind::Pixel;
    d->form = ShaderForm::Hlsl;
    d->entryPoint = "PS_main";
    d->profile = Profile == 3 ? "ps_3_0" : Profile == 2 ? "ps_2_0" : "ps_1_4";
    d->constants = {ScalarConstant("sDepthOfFieldFar"), ScalarConstant("sDepthOfFieldNear"), ScalarConstant("sDepthOfFieldFarRamp"),
                    ScalarConstant("sDepthOfFieldNearRamp")};
    d->pixelFunction = PreZPixel;
    return true;
}

// ---- SceneGlow and Simple ------------------------------------------------------------------------

// Position and texture coordinates 0, optionally skinned.
void TexturedVertex(const ShaderProgram& program, const VertexConstants& k, VertexRegisters& r)
{
    D3DXVECTOR4 p = {r.v[0].x, r.v[0].y, r.v[0].z, 1.0f};
    V3 n = {}, t = {};
    // Weights and indices are inputs 2 and 3 here, following position and texture coordinates in
    // TexturedVertexDesc.
    if (program.desc.options & kSkin)
        Skin(k.skinning, r, r.v[2], r.v[3], &p, &n, &t);
    r.oPos = TransformPoint(r, k.worldViewProjection, p);
    r.oT[0] = {r.v[1].x, r.v[1].y, 0.0f, 1.0f};
}

void SceneGlowPixel(const ShaderProgram& program, PixelQuadRegisters& r)
{
    D3DXVECTOR4 uv[4], diffuse[4];
    for (int i = 0; i < 4; ++i)
        uv[i] = r.pixels[i].t[0];
    r.Sample(0, uv, diffuse);
    // Scales the colour but not alpha: intensity 0 gives black with the texture's alpha kept.
    const float intensity = r.C(program.RegisterOf("sGlowIntensity")).x;
    for (int i = 0; i < 4; ++i)
        r.pixels[i].oC0 = {diffuse[i].x * intensity, diffuse[i].y * intensity, diffuse[i].z * intensity, diffuse[i].w};
}

void SimplePixel(const ShaderProgram&, PixelQuadRegisters& r)
{
    D3DXVECTOR4 uv[4], diffuse[4];
    for (int i = 0; i < 4; ++i)
        uv[i] = r.pixels[i].t[0];
    r.Sample(0, uv, diffuse);
    for (int i = 0; i < 4; ++i)
        r.pixels[i].oC0 = diffuse[i];
}

// Shared by the glow family and SimpleVS, which differ in profile and in whether skinning is
// possible. The wanted flags are 0, since TexturedVertex uses only the projection matrix and the
// palette.
void TexturedVertexDesc(uint32_t o, const char* profile, ShaderProgramDesc* d)
{
    d->kind = ShaderKind::Vertex;
    d->form = ShaderForm::Hlsl;
    d->entryPoint = "VS_main";
    d->profile = profile;
    d->inputs = {{kPosition, 0}, {kTexCoord, 0}};
    SkinInputs(o, d);
    d->constants = {MatrixConstant("sWorldViewProjectionMatrix")};
    SkinConstants(o, d);
    d->vertexFunction = OneVertex<TexturedVertex, 0>;
    d->vertexRunFunction = VertexRun<TexturedVertex, 0>;
    d->options = o;
}

bool GlowVertexFamily(const std::vector<std::string>& macros, ShaderProgramDesc* d)
{
    TexturedVertexDesc(MeshProgramOptions(macros) & kSkin, "vs_2_0", d);
    return true;
}

bool GlowPixelFamily(const std::vector<std::string>&, ShaderProgramDesc* d)
{
    d->kind = ShaderKind::Pixel;
    d->form = ShaderForm::Hlsl;
    d->entryPoint = "PS_main";
    d->profile = "ps_2_0";
    d->constants = {ScalarConstant("sGlowIntensity")};
    d->samplers = {{"Sampler_sDiffuseMap", 0}};
    d->pixelFunction = SceneGlowPixel;
    return true;
}

} // namespace

uint32_t MeshProgramOptions(const std::vector<std::string>& macros)
{
    uint32_t o = 0;
    // Three lights unless a macro lowers the number. Taking the minimum makes the order of macros
    // irrelevant: VAR_1_LIGHT with VAR_2_LIGHT gives 1 either way, and VAR_0_LIGHT beats both.
    // Unknown macros are ignored.
    int lights = 3;
    for (const std::string& m : macros) {
        if (m == "SKINNING_ON")
            o |= kSkin;
        else if (m == "BUMP_TEXTURE")
            o |= kBump;
        else if (m == "SPECULAR_COLOR_TEXTURE")
            o |= kSpecular;
        else if (m == "LGT_TEXTURE")
            o |= kLightMap;
        else if (m == "ENV_TEXTURE")
            o |= kEnv;
        else if (m == "AMBIENT_TEXTURE")
            o |= kAmbient;
        else if (m == "VAR_NO_DIFFUSE_LIGHTMAP")
            o |= kNoDiffuseLightMap;
        else if (m == "VAR_2_LIGHT")
            lights = std::min(lights, 2);
        else if (m == "VAR_1_LIGHT")
            lights = std::min(lights, 1);
        else if (m == "VAR_0_LIGHT")
            lights = 0;
    }
    return o | ((uint32_t)lights << kMeshLightCountShift);
}

float PointLightFalloff(float distance, float minDistance, float maxDistance)
{
    // The order of the two tests protects the division below: it is reached only when the distance
    // lies strictly between minimum and maximum, so the divisor is above zero even if the limits
    // were given equal or swapped.
    if (distance <= minDistance)
        return 1.0f;
    if (distance >= maxDistance)
        return 0.0f;
    // Falls linearly: with limits 2 and 10, a distance of 4 gives 6 / 8 = 0.75.
    return Saturate((maxDistance - distance) / (maxDistance - minDistance));
}

float DepthOfFieldFactor(float depth, float nearFocus, float farFocus, float nearRamp, float farRamp)
{
    // Blur grows over the ramp beyond the far focus: focus 10, ramp 5 and depth 12 give 0.4. A
    // ramp of zero or less becomes a hard step, which also avoids dividing by zero.
    const float farFactor = farRamp > 0.0f ? Saturate((depth - farFocus) / farRamp) : (depth > farFocus ? 1.0f : 0.0f);
    const float nearFactor =
        nearRamp > 0.0f ? Saturate((nearFocus - depth) / nearRamp) : (depth < nearFocus ? 1.0f : 0.0f);
    // The larger of the two wins rather than their sum, so the result stays within 0 to 1 even
    // where the near and far ranges overlap.
    return farFactor > nearFactor ? farFactor : nearFactor;
}

void RegisterMeshPrograms()
{
    // A function-local static runs its initializer once, even with several threads calling, so
    // repeated calls register nothing twice.
    static const bool registered = [] {
        RegisterShaderFamily("NormalMap3LightsVS", MeshVertexFamily<3>);
        RegisterShaderFamily("NormalMap3LightsVS_2_0", MeshVertexFamily<2>);
        RegisterShaderFamily("NormalMap3LightsVS_1_0", MeshVertexFamily<1>);
        RegisterShaderFamily("NormalMap3LightsPS", MeshPixelFamily<3, kFull>);
        RegisterShaderFamily("NormalMap3LightsPS_MEDIUM", MeshPixelFamily<3, kMedium>);
        RegisterShaderFamily("NormalMap3LightsPS_SLOW", MeshPixelFamily<3, kSlow>);
        RegisterShaderFamily("NormalMap3LightsPS_2_0", MeshPixelFamily<2, kFull>);
        RegisterShaderFamily("NormalMap3LightsPS_2_0_MEDIUM", MeshPixelFamily<2, kMedium>);
        RegisterShaderFamily("NormalMap3LightsPS_2_0_SLOW", MeshPixelFamily<2, kSlow>);
        // The 1.x profile is offered with the slow tier only, without specular, bump or
        // reflection.
        RegisterShaderFamily("NormalMap3LightsPS_1_0", MeshPixelFamily<1, kSlow>);
        RegisterShaderFamily("ScenePreZVS", PreZVertexFamily<3>);
        RegisterShaderFamily("ScenePreZVS_2_0", PreZVertexFamily<2>);
        RegisterShaderFamily("ScenePreZVS_1_0", PreZVertexFamily<1>);
        RegisterShaderFamily("ScenePreZPS", PreZPixelFamily<3>);
        RegisterShaderFamily("ScenePreZPS_2_0", PreZPixelFamily<2>);
        RegisterShaderFamily("ScenePreZPS_1_0", PreZPixelFamily<1>);
        RegisterShaderFamily("SceneGlowVS", GlowVertexFamily);
        RegisterShaderFamily("SceneGlowPS", GlowPixelFamily);
        // The Simple pair takes no macros, so it is registered as two finished programs instead of
        // families that build a description on demand.
        ShaderProgramDesc vs;
        vs.name = "SimpleVS";
        TexturedVertexDesc(0, "vs_1_1", &vs);
        RegisterShaderProgram(vs);
        ShaderProgramDesc ps;
        ps.name = "SimplePS";
        ps.kind = ShaderKind::Pixel;
        ps.form = ShaderForm::Hlsl;
        ps.entryPoint = "PS_main";
        ps.profile = "ps_1_4";
        ps.samplers = {{"Sampler_sDiffuseMap", 0}};
        ps.pixelFunction = SimplePixel;
        RegisterShaderProgram(ps);
        return true;
    }();
    (void)registered;
}
