/*
 * Computes billboard corners in C++ in place of a vertex shader and describes that function to the
 * shader registry as an assembly program.
 */
#include "render/effects/programs/BillboardProgram.h"

using namespace os::d3dx;

const char kBillboardProgramText[] = "vs.1.1\nprogram Billboard\n";

namespace {

float Dot4(const D3DXVECTOR4& a, const D3DXVECTOR4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

void BillboardVertex(const ShaderProgram&, VertexRegisters& r)
{
    // The corner is scaled before it is moved: x 1 with size 0.5 and offset 0.25 gives 0.75.
    const D3DXVECTOR4 offset = r.C(10);
    const D3DXVECTOR4 size = r.C(11);
    const D3DXVECTOR4 colour = r.C(12);
    D3DXVECTOR4 p = r.v[0];
    p.x = r.v[0].x * size.x + offset.x;
    p.y = r.v[0].y * size.y + offset.y;
    r.oPos = {Dot4(p, r.C(0)), Dot4(p, r.C(1)), Dot4(p, r.C(2)), Dot4(p, r.C(3))};
    r.oD[0] = {colour.x, colour.y, colour.z, 1.0f};  // the program's own literal 1
    r.oT[0] = {r.v[1].x, r.v[1].y, 0.0f, 0.0f};
}

} // namespace

const ShaderProgram* RegisterBillboardProgram()
{
    ShaderProgramDesc desc;
    desc.name = "Billboard";
    desc.kind = ShaderKind::Vertex;
    desc.form = ShaderForm::Assembly;
    desc.profile = "vs_1_1";
    // Order matters: position is read as v[0] and the texture coordinates as v[1].
    desc.inputs = {{0 /* POSITION */, 0}, {5 /* TEXCOORD */, 0}};
    // An assembly program names its registers itself: no constant table.
    desc.vertexFunction = BillboardVertex;
    return RegisterShaderProgram(std::move(desc));
}
