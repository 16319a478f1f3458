#pragma once
// Run forms of the most used vertex programs: eight vertices at a time where the processor has
// AVX2, else four, one in each lane of a vector register, with the constants read once for the
// run. Each gives every vertex the bits its one-vertex form gives (the same operations in the
// same order, lane by lane); vertices left over from the groups go through the one-vertex form.
#include "platform/d3dx/D3DXShader.h"

namespace vertex_programs {

void SimpleRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count);
void SimpleDeformRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count);
void BumpRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count);
void CartoonDeformShadeRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count);

// Runs in groups of four only, even where the processor could take eight (for tests of the
// four-lane forms; false restores the widest groups).
void UseFourLanesOnly(bool fourOnly);

} // namespace vertex_programs
