#pragma once
// Registered programs for tests that need device shaders and do not look at what they compute.
#include "platform/d3dx/D3DXShader.h"

namespace test {

// The assembly text of a trivial vs 1.1 program "TestVertex<n>" (registered on first use): it
// passes v0 through to oPos. Each n is a program of its own; the text lives as long as the process.
const char* TestVertexProgramText(int n);
// The same for a ps 1.1 program "TestPixel<n>" that writes nothing.
const char* TestPixelProgramText(int n);

} // namespace test
