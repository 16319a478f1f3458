/*
 * Hands out assembly texts for numbered test programs. The first call for a number registers the
 * program under a name and returns a text that carries the same name; later calls return the
 * stored text without registering again.
 */
#include "support/TestPrograms.h"

#include <deque>
#include <map>
#include <string>

namespace test {

namespace {
void PassThrough(const os::d3dx::ShaderProgram&, os::d3dx::VertexRegisters& r) { r.oPos = r.v[0]; }
void WriteNothing(const os::d3dx::ShaderProgram&, os::d3dx::PixelQuadRegisters&) {}
} // namespace

const char* TestVertexProgramText(int n)
{
    static std::map<int, std::string> texts;
    auto found = texts.find(n);
    if (found != texts.end())
        return found->second.c_str();
    os::d3dx::ShaderProgramDesc desc;
    desc.name = "TestVertex" + std::to_string(n);
    desc.profile = "vs_1_1";
    desc.inputs = {{0, 0}};
    desc.vertexFunction = PassThrough;
    os::d3dx::RegisterShaderProgram(desc);
    // A map never moves its entries when others are added, so the pointers returned earlier stay
    // valid as more programs are made.
    return texts.emplace(n, "vs.1.1\nprogram " + desc.name + "\n").first->second.c_str();
}

const char* TestPixelProgramText(int n)
{
    static std::map<int, std::string> texts;
    auto found = texts.find(n);
    if (found != texts.end())
        return found->second.c_str();
    os::d3dx::ShaderProgramDesc desc;
    desc.name = "TestPixel" + std::to_string(n);
    desc.kind = os::d3dx::ShaderKind::Pixel;
    desc.profile = "ps_1_1";
    desc.pixelFunction = WriteNothing;
    os::d3dx::RegisterShaderProgram(desc);
    return texts.emplace(n, "ps.1.1\nprogram " + desc.name + "\n").first->second.c_str();
}

} // namespace test
