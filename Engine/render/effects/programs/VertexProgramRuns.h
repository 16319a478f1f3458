#pragma once
// Run forms of the most used vertex programs: as many vertices at a time as the processor's
// vector registers hold, one in each lane, with the constants read once for the run. Each gives
// every vertex the bits its one-vertex form gives (the same operations in the same order, lane by
// lane), whatever the register width.
#include "platform/d3dx/D3DXShader.h"

namespace vertex_programs {

void SimpleRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count);
void SimpleDeformRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count);
void BumpRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count);
void CartoonDeformShadeRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count);

} // namespace vertex_programs
