/*
 * Computes, one vertex at a time, the outputs of the fixed set of vertex programs and registers
 * each under the name held in its source text. A vertex function reads inputs and constants from
 * one VertexRegisters and writes position, colours and texture coordinates back into it, going
 * through the shared skinning, lighting and lookup helpers. The assembly programs address
 * constants by bare register number, while the HLSL ones use the k... registers, and the two
 * groups number their inputs differently. Four programs are also registered with a run form that
 * must give the same bits, so a change to their arithmetic, even to the order of a sum, has to be
 * made in both places.
 */
#include "render/effects/programs/VertexShaderPrograms.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "platform/d3d/D3DTypes.h"
#include "render/effects/programs/VertexProgramRuns.h"

using namespace os::d3dx;
using namespace os::d3d;
using program_math::Add;
using program_math::Constant;
using program_math::Cross;
using program_math::Dot;
using program_math::F4;
using program_math::I4;
using program_math::Keep;
using program_math::Put;
using program_math::Splat;
using program_math::ToF4;
using program_math::Length;
using program_math::Scale;
using program_math::Sub;
using program_math::TransformDirection;
using program_math::TransformPoint;
using program_math::V3;
using program_math::Xyz;

namespace vertex_programs {

// These texts hold no instructions: the word after "program " is the name ProgramName cuts out for
// registration, and the behaviour comes from the C++ function registered with it.
const char kSimple[] = "vs.1.1\nprogram VS_Simple\n";
const char kSimpleDeform[] = "vs.1.1\nprogram VS_SimpleDeform\n";
const char kText[] = "#line 1 \"Text.vsh\"\nvs.1.1\nprogram VS_Text\n";
const char kKDXHighlight[] = "vs.1.1\nprogram VS_KDXHighlight\n";
const char kLightmap[] = "vs.1.1\nprogram VS_Lightmap\n";
const char kBump[] = "vs.1.1\nprogram VS_Bump\n";
const char kBumpDeform[] = "vs.1.1\nprogram VS_BumpDeform\n";
const char kBumpLightmap[] = "vs.1.1\nprogram VS_BumpLightmap\n";
const char kEnv[] = "vs.1.1\nprogram VS_Env\n";
const char kEnvDeform[] = "vs.1.1\nprogram VS_EnvDeform\n";
const char kEnvLightmap[] = "vs.1.1\nprogram VS_EnvLightmap\n";
const char kBumpDiffuse[] = "vs.1.1\nprogram VS_BumpDiffuse\n";
const char kBumpDiffuseDeform[] = "vs.1.1\nprogram VS_BumpDiffuseDeform\n";
const char kBumpDiffuseLightmap[] = "vs.1.1\nprogram VS_BumpDiffuseLightmap\n";

const char kCartoonSilhouette[] = "program VS_CartoonSilhouette\n";
// Carries the same program name as kCartoonSilhouette, so the one registration made with that text
// covers this name too.
const char kCartoonEnvSilhouette[] = "program VS_CartoonSilhouette\n";
const char kCartoonShade[] = "program VS_CartoonShade\n";
const char kCartoonEnvShade[] = "program VS_CartoonEnvShade\n";
const char kCartoonDeformSilhouette[] = "program VS_CartoonDeformSilhouette\n";
const char kCartoonDeformShade[] = "program VS_CartoonDeformShade\n";
const char kCartoonDeformEnvShade[] = "program VS_CartoonDeformEnvShade\n";
const char kCartoonNoNormalsSilhouette[] = "program VS_CartoonNoNormalsSilhouette\n";
const char kCartoonNoNormalsShade[] = "program VS_CartoonNoNormalsShade\n";
const char kCartoonDeformNoOutline[] = "program VS_CartoonDeformNoOutline\n";
const char kCartoonNoOutline[] = "program VS_CartoonNoOutline\n";

namespace {

// Unit length; a vector without length (or not a number) normalises to zero, so that a light at
// the vertex adds nothing and no NaN reaches an output.
V3 Normalized(V3 a)
{
    const float l = Length(a);
    // Written as a negated comparison so that a NaN length is caught here along with zero;
    // isfinite then catches a length that overflowed to infinity.
    if (!(l > 0.0f) || !std::isfinite(l))
        return {};
    return Scale(a, 1.0f / l);
}

// Two vectors made unit length at once (a in lane 0, b in lane 1), each as Normalized makes it,
// with their lengths.
struct UnitPair {
    // The lengths are the raw square roots, kept even where the vector was zeroed, so a reader
    // must expect zero, infinity or NaN in them.
    V3 a, b;
    float lengthA, lengthB;
};
UnitPair NormalizedPair(V3 a, V3 b)
{
    const F4 x = {a.x, b.x, 0.0f, 0.0f}, y = {a.y, b.y, 0.0f, 0.0f}, z = {a.z, b.z, 0.0f, 0.0f};
    // The grouping (x * x + y * y) + z * z is the one the run forms use; regrouping it could
    // change the last bit and part the two.
    const F4 l = program_math::Sqrt4((x * x + y * y) + z * z);
    // This is infinite for a zero length and for the two unused lanes, which is why the products
    // below go through the mask before they are read.
    const F4 inv = 1.0f / l;
    // Both comparisons fail for NaN and the second also fails for infinity, so a lane stays set
    // just for a positive finite length.
    const I4 valid = (l > 0.0f) & (l <= FLT_MAX);
    const F4 ux = Keep(valid, x * inv), uy = Keep(valid, y * inv), uz = Keep(valid, z * inv);
    return {{ux[0], uy[0], uz[0]}, {ux[1], uy[1], uz[1]}, l[0], l[1]};
}

V3 Neg(V3 a) { return {-a.x, -a.y, -a.z}; }

// The register a relative address reaches from an unpacked index byte scaled by `scale`; a value
// that is not a small number reaches past the register file, which reads zeros.
int64_t RelativeRegister(int base, float unpacked, float scale)
{
    // If index byte 12 arrives as 12/255, a scale of 256 gives 12.05 and hence 12, while a scale
    // of 64 gives 3.01 and hence 3.
    const float f = unpacked * scale;
    // NaN fails both comparisons and so lands here too; converting it or a huge value to an
    // integer would be undefined. The result 1 << 20 is 1048576, above the largest accepted value
    // of 1000000, so no accepted index can be mistaken for it.
    if (!(f >= -1.0e6f && f <= 1.0e6f))
        return 1 << 20;
    return base + (int64_t)f;  // the fraction dropped
}

// The four registers of a bone from register `at` as matrix columns: read straight from the file
// when all four lie in c0-c255, else one by one (a register past the file reads zeros).
program_math::Columns BoneColumns(const VertexRegisters& r, int64_t at)
{
    // The last start that passes is 252. A start of 254 goes the slow way, taking c254 and c255
    // from the file and zeros for the two after them; a null constant file goes that way as well.
    if (r.c && at >= 0 && at + 3 < (int64_t)kVertexConstantRegisters)
        return program_math::ColumnsAt(r.c + at);
    float bone[4][4];
    for (int k = 0; k < 4; ++k) {
        const D3DXVECTOR4 v = r.C(at + k);
        bone[k][0] = v.x, bone[k][1] = v.y, bone[k][2] = v.z, bone[k][3] = v.w;
    }
    return program_math::ColumnsAt(bone);
}

// The directions are plain weighted sums and are not brought back to unit length, so blending
// bones that turn apart shortens them and dims the lighting computed from them.
struct Skinned {
    D3DXVECTOR4 pos;
    V3 n0, n1;
};

// Three bones blended by unchanged weights: index channel z with weight x, y with y, x with z
// (the first index byte in memory pairs with the first weight). Each bone is four registers from
// `stride` x register. The position is pos x bone (four terms), the directions n x the bone's
// 3x4 part (three terms), each blended in the order the bones come.
Skinned Skin(const VertexRegisters& r, const D3DXVECTOR4& pos, V3 n0, V3 n1, const D3DXVECTOR4& idx,
             const D3DXVECTOR4& wt, int base, float scale, int stride)
{
    using program_math::F4;
    // The order is reversed on purpose: channel z pairs with weight x. Swapping it would attach
    // the weights to the wrong bones.
    const float index[3] = {idx.z, idx.y, idx.x};
    const float weight[3] = {wt.x, wt.y, wt.z};
    F4 p = {0, 0, 0, 0}, d0 = {0, 0, 0, 0}, d1 = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const int64_t reg = RelativeRegister(0, index[i], scale);
        // The out-of-range mark is passed on as it is. Otherwise the index is scaled: with stride
        // 4, index 3 starts at base + 12, while with stride 1 the index already counts registers.
        const int64_t at = reg >= (1 << 20) ? reg : base + reg * stride;
        const program_math::Columns bone = BoneColumns(r, at);
        // The weights are neither normalised nor completed: if they add up to 0.9, the position,
        // its w included, comes out at 0.9 of the full blend. A bone of weight 0 is still read and
        // multiplied, so a NaN in its registers would spread.
        const F4 w = program_math::Splat(weight[i]);
        p = p + program_math::TransformBy(bone, pos) * w;
        d0 = d0 + program_math::TransformDirectionBy(bone, n0.x, n0.y, n0.z) * w;
        d1 = d1 + program_math::TransformDirectionBy(bone, n1.x, n1.y, n1.z) * w;
    }
    return {program_math::FromF4(p), {d0[0], d0[1], d0[2]}, {d1[0], d1[1], d1[2]}};
}

// ---- Assembly programs ------------------------------------------------------------------------

// Inputs by register: v0 position, v1 uv0, v2 normal, v3 weights, v4 indices, v5 uv1, v6 alpha,
// v7 tangent.
D3DXVECTOR4 Pos(const VertexRegisters& r) { return {r.v[0].x, r.v[0].y, r.v[0].z, 1.0f}; }
D3DXVECTOR4 Uv(const D3DXVECTOR4& v) { return {v.x, v.y, 0.0f, 1.0f}; }
// The texture transform occupies c4 to c7; w is 1 in Uv, so its translation takes effect.
D3DXVECTOR4 Uv0Transformed(const VertexRegisters& r) { return TransformPoint(r, 4, Uv(r.v[1])); }

// The second direction is skinned at the same time as the normal; programs that have none pass a
// zero vector and ignore n1.
Skinned AssemblySkin(const VertexRegisters& r, V3 second)
{
    return Skin(r, Pos(r), Xyz(r.v[2]), second, r.v[4], r.v[3], kBonePaletteRegister, 256.0f, 1);
}

// The two point lights' terms at p, max(0, N . L/d) x intensity x (1 - min(d / range, 1))^2: the
// light of c10-c11 in lane 0, that of c12-c13 in lane 1.
F4 PointTerms(const VertexRegisters& r, V3 p, V3 n)
{
    const D3DXVECTOR4 l0 = Constant(r, 10), l1 = Constant(r, 12);
    const F4 x = {l0.x - p.x, l1.x - p.x, 0.0f, 0.0f}, y = {l0.y - p.y, l1.y - p.y, 0.0f, 0.0f},
             z = {l0.z - p.z, l1.z - p.z, 0.0f, 0.0f};
    const F4 d = program_math::Sqrt4((x * x + y * y) + z * z);
    // The spare lanes divide by 1 just to keep them harmless. A range of 0 gives infinity, or NaN
    // when the distance is 0 too, and the next line turns either into 1, which means no light.
    const F4 ratio = d / F4{Constant(r, 11).w, Constant(r, 13).w, 1.0f, 1.0f};
    // At distance 5 with range 10 the ratio is 0.5 and fall is 0.5, so the squared falloff is
    // 0.25. From the range outwards fall is 0.
    const F4 fall = 1.0f - (ratio < 1.0f ? ratio : Splat(1.0f));
    // L/d, zero where d is zero or not finite.
    const F4 inv = 1.0f / d;
    const I4 valid = (d > 0.0f) & (d <= FLT_MAX);
    const F4 facing = (n.x * Keep(valid, x * inv) + n.y * Keep(valid, y * inv)) + n.z * Keep(valid, z * inv);
    // Surfaces turned away from the light, and NaN, give 0, so a point light cannot darken a
    // vertex.
    const F4 lit = facing > 0.0f ? facing : Splat(0.0f);
    return ((lit * F4{l0.w, l1.w, 0.0f, 0.0f}) * fall) * fall;
}

// What SpecularBlock hands back: t3 goes to oT3 and specularOn to the alpha of oD1, and the
// calling programs do the writing.
struct Bump {
    D3DXVECTOR4 t3;
    float specularOn = 0.0f;
};

// The specular highlight and its lookup frame around the light direction; `eye` the eye
// register, `t` the light's weight of the specular colour, `lightmap` the BumpLightmap form.
Bump SpecularBlock(const VertexRegisters& r, const D3DXVECTOR4& p, V3 n, int eye, float t, bool lightmap,
                   bool specularX)
{
    // The highlight is worked out in world space, through the matrix in c16 to c19, while the
    // diffuse lighting of the same programs uses the position and normal before that transform.
    const V3 pw = Xyz(TransformPoint(r, 16, p));
    const V3 nw = TransformDirection(r, 16, n);
    // The light and view directions, then the reflection and the frame's U, in pairs.
    const UnitPair lv = NormalizedPair(Sub(Xyz(Constant(r, 22)), pw), Sub(pw, Xyz(Constant(r, eye))));
    const float distance = lv.lengthA;
    const V3 ls = lv.a, v = lv.b;
    // The first vector mirrors the view direction about the normal. The second, (0, z, -y) of the
    // light direction, is at right angles to that direction and so can serve as an axis of the
    // lookup frame.
    const UnitPair ru = NormalizedPair(Sub(v, Scale(nw, 2.0f * Dot(v, nw))), V3{0.0f, ls.z, -ls.y});
    const V3 refl = ru.a;
    if (lightmap) {
        // The light's falloff is worked out again from the world-space distance and replaces the t
        // passed in. With distance 5, range 10 and intensity 2, t becomes 2 x 0.5 x 0.5 = 0.5.
        float ratio = distance / Constant(r, 11).w;
        if (!(ratio < 1.0f))
            ratio = 1.0f;
        t = Constant(r, 10).w * (1.0f - ratio) * (1.0f - ratio);
    }
    // With c8.x = 0.2, c8.w = 0.8 and t = 0.5 the weight is 0.6, and a c23.w of 0.5 then gives a
    // highlight strength of 0.3.
    const float weight = Constant(r, 8).x + Constant(r, 8).w * t;
    const D3DXVECTOR4 s = program_math::Scale4(Constant(r, 23), weight);
    Bump b;
    // A switch and not a falloff: the strength is passed whole or not at all, and the shape of the
    // highlight is left to the lookup by t3. A dot product of exactly 0, as zeroed vectors give,
    // counts as on.
    b.specularOn = (Dot(refl, ls) >= 0.0f ? 1.0f : 0.0f) * (specularX ? s.x : s.w);
    // A light direction along x leaves U without length: the frame then takes U = (0, 1, 0).
    V3 u = ru.b;
    if (Dot(u, u) == 0.0f)
        u = {0.0f, 1.0f, 0.0f};
    // For a light along x, u is (0, 1, 0) and w becomes (0, 0, -1). For a zero light direction w
    // is zero, and the first coordinate rests at 0.5.
    const V3 w = Normalized(Cross(u, ls));
    // The lightmap form stores the inverse distance, halved and biased: distance 2 gives 0.75. The
    // test keeps a zero distance out of the division.
    const float q = lightmap ? (distance > 0.0f ? 0.5f + 0.5f / distance : 0.5f) : 0.5f;
    // Dot products of unit vectors lie in -1 to 1, and halving and adding 0.5 brings them to 0 to
    // 1 as lookup coordinates.
    b.t3 = {0.5f + 0.5f * Dot(w, refl), 0.5f + 0.5f * Dot(u, refl), 0.5f + 0.5f * ls.z, q};
    return b;
}

// The reflection lookup of the Env family.
void ReflectionBlock(VertexRegisters& r, V3 p, V3 n)
{
    // Here c21 is the eye and c22 and c23 are the two axes the reflection is projected on. The
    // Bump programs read c22 as a light position and c23 as the specular colour, so the register
    // contents depend on the program family.
    const V3 i = Normalized(Sub(p, Xyz(Constant(r, 21))));
    const V3 refl = Normalized(Sub(i, Scale(n, 2.0f * Dot(i, n))));
    // Just x and y of oT3 are written; z and w stay as the caller left them.
    r.oT[3].x = 0.5f - 0.5f * Dot(Xyz(Constant(r, 22)), refl);
    r.oT[3].y = 0.5f - 0.5f * Dot(Xyz(Constant(r, 23)), refl);
}

// The bump-light direction in tangent space.
V3 TangentLight(const VertexRegisters& r, V3 p, V3 n, V3 t)
{
    const V3 b = Normalized(Cross(n, t));
    const V3 lb = Normalized(Sub(Xyz(Constant(r, 22)), p));
    // The first two components are shifted to the 0 to 1 range, but the third, along the normal,
    // stays signed and is negative when the light is behind the surface.
    return {0.5f + 0.5f * Dot(t, lb), 0.5f + 0.5f * Dot(b, lb), Dot(n, lb)};
}

// If t0 is given it receives the first point light's term, which the Bump programs need for their
// highlight, so they call this before SpecularBlock.
void Lit(VertexRegisters& r, V3 p, V3 n, float alpha, float* t0 = nullptr)
{
    const V3 d = VertexLighting(r, p, n, t0);
    Put(r.oD[0], F4{d.x, d.y, d.z, alpha});
}

void SimpleVertex(const ShaderProgram&, VertexRegisters& r)
{
    const D3DXVECTOR4 p = Pos(r);
    r.oPos = TransformPoint(r, 0, p);
    Lit(r, Xyz(p), Xyz(r.v[2]), r.v[6].x);
    r.oT[0] = Uv0Transformed(r);
    r.oT[1] = Uv(r.v[5]);
}

void SimpleDeformVertex(const ShaderProgram&, VertexRegisters& r)
{
    // Skinning comes first because both the projection and the lighting work on the blended
    // position and normal.
    const Skinned s = AssemblySkin(r, {});
    r.oPos = TransformPoint(r, 0, s.pos);
    Lit(r, Xyz(s.pos), s.n0, r.v[6].x);
    r.oT[0] = Uv0Transformed(r);
    r.oT[1] = Uv(r.v[5]);
}

void TextVertex(const ShaderProgram&, VertexRegisters& r)
{
    r.oPos = TransformPoint(r, 0, Pos(r));
    // Unlit: the colour is c9 as it stands, the register the lit programs add as ambient.
    r.oD[0] = Constant(r, 9);
    r.oT[0] = Uv(r.v[1]);
}

void KDXHighlightVertex(const ShaderProgram&, VertexRegisters& r)
{
    const D3DXVECTOR4 p = Pos(r);
    r.oPos = TransformPoint(r, 0, p);
    Lit(r, Xyz(p), Xyz(r.v[2]), r.v[6].x);
    r.oT[0] = Uv0Transformed(r);
}

void LightmapVertex(const ShaderProgram&, VertexRegisters& r)
{
    r.oPos = TransformPoint(r, 0, Pos(r));
    r.oD[0] = {0.0f, 0.0f, 0.0f, 0.5f};
    // The sets change places compared with SimpleVertex: the second set feeds stages 0, 2 and 3,
    // and the transformed first set feeds stage 1.
    r.oT[0] = r.oT[2] = r.oT[3] = Uv(r.v[5]);
    r.oT[1] = Uv0Transformed(r);
}

void BumpVertex(const ShaderProgram&, VertexRegisters& r)
{
    const D3DXVECTOR4 p = Pos(r);
    const V3 n = Xyz(r.v[2]);
    r.oPos = TransformPoint(r, 0, p);
    float t0 = 0.0f;
    Lit(r, Xyz(p), n, 1.0f, &t0);
    r.oT[0] = r.oT[1] = r.oT[2] = Uv0Transformed(r);
    const Bump b = SpecularBlock(r, p, n, 21, t0, false, false);
    r.oT[3] = b.t3;
    Put(r.oD[1], F4{0.0f, 0.0f, 0.0f, b.specularOn});
}

void BumpDeformVertex(const ShaderProgram&, VertexRegisters& r)
{
    const Skinned s = AssemblySkin(r, {});
    r.oPos = TransformPoint(r, 0, s.pos);
    float t0 = 0.0f;
    Lit(r, Xyz(s.pos), s.n0, 1.0f, &t0);
    // The first set passes untransformed because c4, where the texture transform would start,
    // holds the eye in this program, as the SpecularBlock call below shows.
    r.oT[0] = r.oT[2] = Uv(r.v[1]);
    r.oT[1] = Uv(r.v[5]);
    // The last argument takes the highlight strength from the x of the weighted c23 instead of its
    // w.
    const Bump b = SpecularBlock(r, s.pos, s.n0, 4, t0, false, true);
    r.oT[3] = b.t3;
    Put(r.oD[1], F4{0.0f, 0.0f, 0.0f, b.specularOn});
}

void BumpLightmapVertex(const ShaderProgram&, VertexRegisters& r)
{
    const D3DXVECTOR4 p = Pos(r);
    r.oPos = TransformPoint(r, 0, p);
    r.oD[0] = {0.0f, 0.0f, 0.0f, 0.5f};
    r.oT[0] = Uv(r.v[5]);
    r.oT[1] = r.oT[2] = Uv0Transformed(r);
    // The 0 passed for t is a placeholder, since the lightmap form derives its own from the
    // distance.
    const Bump b = SpecularBlock(r, p, Xyz(r.v[2]), 21, 0.0f, true, false);
    r.oT[3] = b.t3;
    Put(r.oD[1], F4{0.0f, 0.0f, 0.0f, b.specularOn});
}

void EnvShade(VertexRegisters& r, const D3DXVECTOR4& p, V3 n)
{
    r.oPos = TransformPoint(r, 0, p);
    const V3 d = VertexLighting(r, Xyz(p), n);
    // The alpha, the strength of the reflection, follows the brightest lit channel: a colour of
    // (0.2, 0.5, 0.3) with c22.w = 0.6 gives 0.3.
    r.oD[0] = {d.x, d.y, d.z, std::max(d.x, std::max(d.y, d.z)) * Constant(r, 22).w};
    r.oT[0] = r.oT[2] = Uv0Transformed(r);
    r.oT[1] = Uv(r.v[5]);
    ReflectionBlock(r, Xyz(p), n);
}

void EnvVertex(const ShaderProgram&, VertexRegisters& r) { EnvShade(r, Pos(r), Xyz(r.v[2])); }

void EnvDeformVertex(const ShaderProgram&, VertexRegisters& r)
{
    const Skinned s = AssemblySkin(r, {});
    EnvShade(r, s.pos, s.n0);
}

void EnvLightmapVertex(const ShaderProgram&, VertexRegisters& r)
{
    const D3DXVECTOR4 p = Pos(r);
    r.oPos = TransformPoint(r, 0, p);
    // Without vertex lighting there is no brightness to scale by, so c22.w is used whole.
    r.oD[0] = {0.0f, 0.0f, 0.0f, Constant(r, 22).w};
    r.oT[0] = Uv(r.v[5]);
    r.oT[1] = r.oT[2] = Uv0Transformed(r);
    ReflectionBlock(r, Xyz(p), Xyz(r.v[2]));
}

void BumpDiffuseVertex(const ShaderProgram&, VertexRegisters& r)
{
    const D3DXVECTOR4 p = Pos(r);
    const V3 n = Xyz(r.v[2]);
    r.oPos = TransformPoint(r, 0, p);
    Lit(r, Xyz(p), n, 1.0f);
    r.oT[0] = r.oT[2] = Uv0Transformed(r);
    const V3 t = TangentLight(r, Xyz(p), n, Xyz(r.v[7]));
    // The component along the normal is dropped here, while BumpDiffuseLightmapVertex passes all
    // three in oT3.
    r.oT[1] = {t.x, t.y, 0.0f, 0.0f};
}

void BumpDiffuseDeformVertex(const ShaderProgram&, VertexRegisters& r)
{
    // The tangent is skinned as the second direction.
    const Skinned s = AssemblySkin(r, Xyz(r.v[7]));
    r.oPos = TransformPoint(r, 0, s.pos);
    Lit(r, Xyz(s.pos), s.n0, 1.0f);
    r.oT[0] = r.oT[2] = Uv(r.v[1]);
    const V3 t = TangentLight(r, Xyz(s.pos), s.n0, s.n1);
    r.oT[1] = {t.x, t.y, 0.0f, 0.0f};
}

void BumpDiffuseLightmapVertex(const ShaderProgram&, VertexRegisters& r)
{
    const D3DXVECTOR4 p = Pos(r);
    r.oPos = TransformPoint(r, 0, p);
    r.oD[0] = {1.0f, 1.0f, 1.0f, 0.5f};
    r.oT[0] = r.oT[2] = Uv0Transformed(r);
    r.oT[1] = Uv(r.v[5]);
    const V3 t = TangentLight(r, Xyz(p), Xyz(r.v[2]), Xyz(r.v[7]));
    r.oT[3] = {t.x, t.y, t.z, 0.0f};
}

// ---- HLSL programs ----------------------------------------------------------------------------

// Inputs by register: v0 position, v1 normal, v2 texture coordinates, v3 weights, v4 the
// bone-index colour, v5 the second normal.
Skinned HlslSkin(const VertexRegisters& r)
{
    // Each palette entry is a matrix of four registers, hence the stride of 4 with the scale of
    // 64; the assembly palette is addressed by register with 256 and 1.
    return Skin(r, Pos(r), Xyz(r.v[1]), Xyz(r.v[5]), r.v[4], r.v[3], kBonesPalette, 64.0f, 4);
}

// A size of 0.9 gives a width of 0.1 and a size of 1 gives none; above 1 the width turns negative
// and Shrunk moves the vertex outwards.
float Width(const VertexRegisters& r) { return 1.0f - Constant(r, kSilhouetteSize).x; }

// The world position pulled in by the outline width along the view normal n.
D3DXVECTOR4 Shrunk(const VertexRegisters& r, const D3DXVECTOR4& p, V3 n)
{
    const D3DXVECTOR4 w = TransformPoint(r, kWorldXf, p);
    // The normal goes to view space, is reversed and scaled there, and the offset returns to world
    // space to be added to the position. It is not normalised, so its length scales the shift.
    const V3 nv = TransformDirection(r, kModelViewXf, n);
    const V3 offset = TransformDirection(r, kViewWorldXf, Scale(Neg(nv), Width(r)));
    return {w.x + offset.x, w.y + offset.y, w.z + offset.z, w.w};
}

void Shade(VertexRegisters& r, V3 p, V3 n)
{
    r.oD[0] = Constant(r, kMaterialColor);
    // Just the upper end is capped. With 1.0f as the first argument std::min also turns a NaN
    // intensity into 1.
    r.oT[0] = {std::min(1.0f, ToonIntensity(r, p, n)), 0.0f, 0.0f, 0.0f};
    r.oT[1] = {r.v[2].x, r.v[2].y, 0.0f, 0.0f};
}

void EnvCoordinates(VertexRegisters& r, V3 n2)
{
    const V3 n = Normalized(TransformDirection(r, kModelViewXf, n2));
    r.oD[0] = Constant(r, kMaterialColor);
    // The view-space normal picks the texel: (0, 0, 1) reads the centre (0.5, 0.5), and (0, 1, 0)
    // reads (0.5, 0), since v runs downwards. A zero normal reads the centre too.
    r.oT[0] = {(1.0f + n.x) / 2.0f, (1.0f - n.y) / 2.0f, 0.0f, 0.0f};
    r.oT[1] = {r.v[2].x, r.v[2].y, 0.0f, 0.0f};
}

void CartoonSilhouette(const ShaderProgram&, VertexRegisters& r)
{
    r.oPos = TransformPoint(r, kWorldViewProj, Pos(r));
    r.oD[0] = Constant(r, kSilhouetteColor);
}

void CartoonDeformSilhouette(const ShaderProgram&, VertexRegisters& r)
{
    r.oPos = TransformPoint(r, kWorldViewProj, HlslSkin(r).pos);
    r.oD[0] = Constant(r, kSilhouetteColor);
}

void CartoonShade(const ShaderProgram&, VertexRegisters& r)
{
    const D3DXVECTOR4 p = Pos(r);
    r.oPos = TransformPoint(r, kViewProjX, Shrunk(r, p, Xyz(r.v[1])));
    // Shading takes the world position before it is pulled in, and a normalised second normal.
    // CartoonDeformShade shades at the pulled-in position with the blended normal as it is.
    Shade(r, Xyz(TransformPoint(r, kWorldXf, p)), Normalized(Xyz(r.v[5])));
}

void CartoonEnvShade(const ShaderProgram&, VertexRegisters& r)
{
    r.oPos = TransformPoint(r, kViewProjX, Shrunk(r, Pos(r), Xyz(r.v[1])));
    EnvCoordinates(r, Xyz(r.v[5]));
}

void CartoonDeformShade(const ShaderProgram&, VertexRegisters& r)
{
    const Skinned s = HlslSkin(r);
    const D3DXVECTOR4 shrunk = Shrunk(r, s.pos, s.n0);
    r.oPos = TransformPoint(r, kViewProjX, shrunk);
    // The blended normal goes in without normalising, as in the run form; adding that step here
    // alone would make the two differ.
    Shade(r, Xyz(shrunk), s.n1);
}

void CartoonDeformEnvShade(const ShaderProgram&, VertexRegisters& r)
{
    const Skinned s = HlslSkin(r);
    r.oPos = TransformPoint(r, kViewProjX, Shrunk(r, s.pos, s.n0));
    EnvCoordinates(r, s.n1);
}

void CartoonNoNormalsSilhouette(const ShaderProgram&, VertexRegisters& r)
{
    const Skinned s = HlslSkin(r);
    const float k = Width(r);
    const D3DXVECTOR4 w = TransformPoint(r, kWorldXf, s.pos);
    const V3 nv = TransformDirection(r, kModelViewXf, s.n0);
    // The shift is outwards along the normal, opposite to Shrunk, with a constant view-space
    // offset added before both are brought to world space.
    const V3 offset = Add(Scale(Xyz(Constant(r, kOutlineOffset)), k), Scale(nv, k));
    const V3 world = TransformDirection(r, kViewWorldXf, offset);
    r.oPos = TransformPoint(r, kViewProjX, {w.x + world.x, w.y + world.y, w.z + world.z, w.w});
    r.oD[0] = Constant(r, kSilhouetteColor);
}

void CartoonNoNormalsShade(const ShaderProgram&, VertexRegisters& r)
{
    r.oPos = TransformPoint(r, kViewProjX, HlslSkin(r).pos);
    Shade(r, Xyz(r.v[0]), Xyz(r.v[1]));
}

void CartoonDeformNoOutlineVertex(const ShaderProgram&, VertexRegisters& r)
{
    const Skinned s = HlslSkin(r);
    // The skinned position goes straight to ViewProjX with no WorldXf step, so the palette has to
    // deliver world positions.
    r.oPos = TransformPoint(r, kViewProjX, s.pos);
    Shade(r, Xyz(s.pos), s.n0);
}

void CartoonNoOutlineVertex(const ShaderProgram&, VertexRegisters& r)
{
    const D3DXVECTOR4 p = Pos(r);
    r.oPos = TransformPoint(r, kViewProjX, p);
    Shade(r, Xyz(p), Xyz(r.v[1]));
}

std::string ProgramName(const char* text)
{
    const std::string s(text);
    // The 8 is the length of "program ". In "vs.1.1\nprogram VS_Env\n" the word is found at 7, the
    // name starts at 15 and the line ends at 21, which leaves the six letters VS_Env. The text
    // must contain both the word and a line end after the name.
    const size_t at = s.find("program ") + 8;
    return s.substr(at, s.find('\n', at) - at);
}

void RegisterAssembly(const char* text, VertexFunction function, VertexRunFunction run = nullptr)
{
    ShaderProgramDesc desc;
    desc.name = ProgramName(text);
    desc.kind = ShaderKind::Vertex;
    desc.form = ShaderForm::Assembly;
    desc.profile = "vs_1_1";
    // The place in this list is the v register the functions read, so reordering it would feed
    // them the wrong data. The second position usage is the one that arrives as the alpha in v6.
    desc.inputs = {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_TEXCOORD, 0},     {D3DDECLUSAGE_NORMAL, 0},
                   {D3DDECLUSAGE_BLENDWEIGHT, 0}, {D3DDECLUSAGE_BLENDINDICES, 0}, {D3DDECLUSAGE_TEXCOORD, 1},
                   {D3DDECLUSAGE_POSITION, 1}, {D3DDECLUSAGE_TANGENT, 0}};
    desc.vertexFunction = function;
    desc.vertexRunFunction = run;
    RegisterShaderProgram(std::move(desc));
}

void RegisterHlsl(const char* text, VertexFunction function, VertexRunFunction run = nullptr)
{
    using Class = ID3DXConstantTable::Class;
    ShaderProgramDesc desc;
    desc.name = ProgramName(text);
    desc.kind = ShaderKind::Vertex;
    desc.form = ShaderForm::Hlsl;
    desc.profile = "vs_1_1";
    desc.entryPoint = "VS_main";
    // The order differs from the assembly list: the normal is v1 here, and the bone indices come
    // in as a colour in v4.
    desc.inputs = {{D3DDECLUSAGE_POSITION, 0},    {D3DDECLUSAGE_NORMAL, 0}, {D3DDECLUSAGE_TEXCOORD, 0},
                   {D3DDECLUSAGE_BLENDWEIGHT, 0}, {D3DDECLUSAGE_COLOR, 0},  {D3DDECLUSAGE_NORMAL, 1}};
    // In register order (see the k... registers).
    desc.constants = {{"WorldViewProj", Class::MatrixColumns, 1},
                      {"ViewProjX", Class::MatrixColumns, 1},
                      {"WorldXf", Class::MatrixColumns, 1},
                      {"modelViewXf", Class::MatrixColumns, 1},
                      {"ViewWorldXf", Class::MatrixColumns, 1},
                      {"silhouetteColor", Class::Vector, 1},
                      {"silhouetteSize", Class::Vector, 1},
                      {"outlineOffset", Class::Vector, 1},
                      {"materialColor", Class::Vector, 1},
                      {"light0Pos", Class::Vector, 1},
                      {"light1Pos", Class::Vector, 1},
                      {"light0Intensity", Class::Vector, 1},
                      {"light1Intensity", Class::Vector, 1},
                      {"lightDir", Class::Vector, 1},
                      {"lightDirIntensity", Class::Vector, 1},
                      {"ambientLightIntensity", Class::Vector, 1},
                      {"bonesPalette", Class::MatrixColumns, (UINT)kPaletteSize}};
    desc.vertexFunction = function;
    desc.vertexRunFunction = run;
    RegisterShaderProgram(std::move(desc));
}

} // namespace

V3 VertexLighting(const VertexRegisters& r, V3 p, V3 n, float* firstPointTerm)
{
    // Both point terms come from one call, and the first is handed out before any colour is
    // applied, so callers get the bare falloff and facing.
    const F4 t = PointTerms(r, p, n);
    if (firstPointTerm)
        *firstPointTerm = t[0];
    // Colours channel by channel in lanes x, y, z.
    F4 sum = ToF4(Constant(r, 11)) * t[0];
    sum = sum + ToF4(Constant(r, 13)) * t[1];
    // A surface turned away from the directional light gets a negative product here, which takes
    // light away from the other terms.
    sum = sum + ToF4(Constant(r, 15)) * Dot(n, Xyz(Constant(r, 14)));  // not clamped
    sum = sum + ToF4(Constant(r, 9));
    // Halving leaves room for sums up to 2: a sum of 1 comes out as 0.5, and a sum of 3 is cut to
    // 1. NaN fails the first comparison below and gives 0.
    const F4 half = sum * 0.5f;
    const F4 lit = half > 0.0f ? (half < 1.0f ? half : Splat(1.0f)) : Splat(0.0f);
    return {lit[0], lit[1], lit[2]};
}

float ToonIntensity(const VertexRegisters& r, V3 p, V3 n)
{
    const UnitPair l = NormalizedPair(Sub(Xyz(Constant(r, kLight0Pos)), p), Sub(Xyz(Constant(r, kLight1Pos)), p));
    const V3 l0 = l.a, l1 = l.b;
    // The 0.0f has to stay the first argument: std::max then returns it when the dot product is
    // NaN.
    const float d0 = std::max(0.0f, Dot(n, l0)) * Constant(r, kLight0Intensity).x;
    const float d1 = std::max(0.0f, Dot(n, l1)) * Constant(r, kLight1Intensity).x;
    const float dd = std::max(0.0f, Dot(n, Xyz(Constant(r, kLightDir)))) * Constant(r, kLightDirIntensity).x;
    // The sum has no upper limit here; Shade caps it at 1.
    return d0 + d1 + dd + Constant(r, kAmbientLightIntensity).x;
}

} // namespace vertex_programs

void RegisterVertexShaderPrograms()
{
    using namespace vertex_programs;
    // The initialiser of a local static runs once, on the first call, even if several threads
    // arrive together, so repeated calls do not register the programs again.
    static const bool registered = [] {
        // Programs given without a third argument have a null run function and just the one-vertex
        // form.
        RegisterAssembly(kSimple, SimpleVertex, SimpleRun);
        RegisterAssembly(kSimpleDeform, SimpleDeformVertex, SimpleDeformRun);
        RegisterAssembly(kText, TextVertex);
        RegisterAssembly(kKDXHighlight, KDXHighlightVertex);
        RegisterAssembly(kLightmap, LightmapVertex);
        RegisterAssembly(kBump, BumpVertex, BumpRun);
        RegisterAssembly(kBumpDeform, BumpDeformVertex);
        RegisterAssembly(kBumpLightmap, BumpLightmapVertex);
        RegisterAssembly(kEnv, EnvVertex);
        RegisterAssembly(kEnvDeform, EnvDeformVertex);
        RegisterAssembly(kEnvLightmap, EnvLightmapVertex);
        RegisterAssembly(kBumpDiffuse, BumpDiffuseVertex);
        RegisterAssembly(kBumpDiffuseDeform, BumpDiffuseDeformVertex);
        RegisterAssembly(kBumpDiffuseLightmap, BumpDiffuseLightmapVertex);
        RegisterHlsl(kCartoonSilhouette, CartoonSilhouette);
        RegisterHlsl(kCartoonShade, CartoonShade);
        RegisterHlsl(kCartoonEnvShade, CartoonEnvShade);
        RegisterHlsl(kCartoonDeformSilhouette, CartoonDeformSilhouette);
        RegisterHlsl(kCartoonDeformShade, CartoonDeformShade, CartoonDeformShadeRun);
        RegisterHlsl(kCartoonDeformEnvShade, CartoonDeformEnvShade);
        RegisterHlsl(kCartoonNoNormalsSilhouette, CartoonNoNormalsSilhouette);
        RegisterHlsl(kCartoonNoNormalsShade, CartoonNoNormalsShade);
        RegisterHlsl(kCartoonDeformNoOutline, CartoonDeformNoOutlineVertex);
        RegisterHlsl(kCartoonNoOutline, CartoonNoOutlineVertex);
        return true;
    }();
    (void)registered;
}
