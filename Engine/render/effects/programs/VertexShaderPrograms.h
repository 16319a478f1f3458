#pragma once
// The programs of the plain road's vertex-shader objects.
// - 14 assembly programs (vs 1.1) over the register map c0-c3 transform, c4-c7 texture
//   transform, c8-c15 lights, c16-c19 world, c21-c23 eye and frame, c24 on the bone palette;
//   c20 is each program's own literal (1, 0, 0.5, 255). Billboard has its own file.
// - 10 HLSL programs (vs_1_1, entry "VS_main") of the toon classes over named constants: the
//   silhouette, shading and environment forms, skinned or not.
// Shared blocks: skinning, vertex lighting, reflection, the specular lookup frame, the
// tangent-space bump-light direction, toon intensity, shrink and inflation along the view
// normal, environment coordinates.
#include "platform/d3dx/D3DXShader.h"
#include "render/effects/programs/ProgramMath.h"

// Registers every program above (once; later calls do nothing).
void RegisterVertexShaderPrograms();

// The program texts the shader classes compile.
namespace vertex_programs {
extern const char kSimple[];
extern const char kSimpleDeform[];
extern const char kText[];
extern const char kKDXHighlight[];
extern const char kLightmap[];
extern const char kBump[];
extern const char kBumpDeform[];
extern const char kBumpLightmap[];
extern const char kEnv[];
extern const char kEnvDeform[];
extern const char kEnvLightmap[];
extern const char kBumpDiffuse[];
extern const char kBumpDiffuseDeform[];
extern const char kBumpDiffuseLightmap[];

extern const char kCartoonSilhouette[];        // Cartoon variant 0
extern const char kCartoonEnvSilhouette[];     // CartoonEnv variant 0 (the same program)
extern const char kCartoonShade[];             // Cartoon variant 1
extern const char kCartoonEnvShade[];          // CartoonEnv variant 1
extern const char kCartoonDeformSilhouette[];  // CartoonDeform, CartoonDeformEnv variant 0
extern const char kCartoonDeformShade[];       // CartoonDeform variant 1
extern const char kCartoonDeformEnvShade[];    // CartoonDeformEnv variant 1
extern const char kCartoonNoNormalsSilhouette[];
extern const char kCartoonNoNormalsShade[];
extern const char kCartoonDeformNoOutline[];
extern const char kCartoonNoOutline[];

// Registers of the HLSL programs' named constants (all share one layout).
constexpr int kWorldViewProj = 0;
constexpr int kViewProjX = 4;
constexpr int kWorldXf = 8;
constexpr int kModelViewXf = 12;
constexpr int kViewWorldXf = 16;
constexpr int kSilhouetteColor = 20;
constexpr int kSilhouetteSize = 21;
constexpr int kOutlineOffset = 22;
constexpr int kMaterialColor = 23;
constexpr int kLight0Pos = 24;
constexpr int kLight1Pos = 25;
constexpr int kLight0Intensity = 26;
constexpr int kLight1Intensity = 27;
constexpr int kLightDir = 28;
constexpr int kLightDirIntensity = 29;
constexpr int kAmbientLightIntensity = 30;
constexpr int kBonesPalette = 31;
constexpr int kPaletteSize = 18;
constexpr int kBonePaletteRegister = 24;  // assembly programs

// Building blocks, for tests and benchmarks.
using program_math::V3;
// Vertex lighting of the assembly programs at position p with normal n (not normalised).
V3 VertexLighting(const os::d3dx::VertexRegisters& r, V3 p, V3 n, float* firstPointTerm = nullptr);
// Toon intensity of the shading programs (before the cap at 1 it is the sum of the terms).
float ToonIntensity(const os::d3dx::VertexRegisters& r, V3 p, V3 n);
} // namespace vertex_programs
