#pragma once
// The "Billboard" vertex program (assembly form, vs 1.1): a screen-space quad corner from the
// static unit quad. position.xy = v0.xy x c11.xy + c10.xy (z and w from v0), transformed by the
// rows c0..c3 (the transposed projection); colour c12.xyz with alpha 1; texture coordinate v1.xy.
#include "platform/d3dx/D3DXShader.h"

// Registers the program when the registry lacks it; answers it.
const os::d3dx::ShaderProgram* RegisterBillboardProgram();

// The text that names it, for the assembler.
extern const char kBillboardProgramText[];
