#pragma once
// The programs of the mesh and scene effects, as families instantiated per macro list (the
// effect's pass carries the list):
// - "NormalMap3Lights" vertex families "NormalMap3LightsVS" (vs 3.0), "NormalMap3LightsVS_2_0"
//   (vs 2.0), "NormalMap3LightsVS_1_0" (vs 1.1): optional skinning (up to four of 18 matrices),
//   object-space position, normal, tangent and view vector for the pixel program.
// - pixel families, one per technique: "NormalMap3LightsPS", "..._MEDIUM", "..._SLOW" (ps 3.0),
//   "NormalMap3LightsPS_2_0" and its "_MEDIUM" and "_SLOW" forms (ps 2.0), "NormalMap3LightsPS_1_0"
//   (ps 1.4). Colour = diffuse map x (ambient [x ambient map] + point lights with linear fall-off
//   + light map x 2) + specular [x specular map] + reflection; the normal from the bump map.
//   Medium drops the reflection; slow and 1.0 drop reflection, specular and bump.
// - "ScenePreZVS"/"ScenePreZPS" (and "_2_0", "_1_0"): the depth-of-field factor into alpha.
// - "SceneGlowVS"/"SceneGlowPS": the diffuse map scaled by the glow intensity.
// - "SimpleVS"/"SimplePS" (plain programs): the diffuse map, unlit.
#include "platform/d3dx/D3DXShader.h"

// Registers every family and program above (once; later calls do nothing).
void RegisterMeshPrograms();

// What a macro list selects, as the families store it in the program's options: feature bits
// 0-5 as the variant flags, light count in bits 8-9 (0 to 3).
uint32_t MeshProgramOptions(const std::vector<std::string>& macros);
constexpr uint32_t kMeshLightCountShift = 8;

// The fall-off of a point light: 1 up to the minimum distance, 0 from the maximum, linear between.
float PointLightFalloff(float distance, float minDistance, float maxDistance);
// The depth-of-field factor of a view depth: 0 in focus between near and far, rising to 1 over
// the ramps (a ramp of 0 or less is a step).
float DepthOfFieldFactor(float depth, float nearFocus, float farFocus, float nearRamp, float farRamp);
