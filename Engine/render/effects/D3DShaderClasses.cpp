// Construction, declarations, programs and passes of the 22 vertex-shader classes; their
// SetConstants are in D3DShaderAssembly.cpp, D3DShaderCartoon.cpp and BillboardShader.cpp.
#include "render/effects/D3DShaderClasses.h"

#include <cstdint>

#include "platform/d3d/D3DTypes.h"
#include "render/effects/ShaderParams.h"
#include "render/effects/programs/BillboardProgram.h"
#include "render/effects/programs/VertexShaderPrograms.h"

using namespace os::d3d;
namespace vp = vertex_programs;

// Builds the vertex declarations and programs of the built-in vertex-shader classes and creates
// one object of each. A class is mostly one macro line: its constructor sets the name and calls
// Create, which declares the vertex streams and then compiles the program text. This function
// turns a list of stream numbers into a Direct3D declaration for one variant, with one element per
// stream. Outlined toon classes do this twice, for silhouette and shading, and pick between the
// two through GetNumPasses and GetPassVariant.
bool D3DShader::CreateStreamDeclaration(int variant, std::initializer_list<int> streams, bool hlsl)
{
    struct Stream {
        uint8_t type, usage, index;
    };
    // The position in this table is the stream number itself, so reordering entries would change
    // what every class's list means. Streams 1 and 5 are the two texture coordinate sets, and 3
    // and 4 the skinning weights and indices. Streams 6 and 8 reuse the POSITION and NORMAL usages
    // with index 1, which keeps them distinct from streams 0 and 2.
    static const Stream kStreams[9] = {
        {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},     {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
        {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},       {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0}, {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1},
        {D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_POSITION, 1},     {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0},
        {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 1},
    };
    // Nine elements at most, plus one place for the end marker.
    D3DVERTEXELEMENT9 elements[10] = {};
    int n = 0;
    for (int stream : streams) {
        // Numbers outside 0..8 are skipped without an error. The check on n matters only when a
        // list repeats numbers, since nine different streams just fill the array; repeats are not
        // filtered out.
        if (stream < 0 || stream > 8 || n >= 9)
            continue;
        const Stream& s = kStreams[stream];
        // HLSL programs receive the bone indices under the COLOR semantic, assembly programs under
        // BLENDINDICES. The usage has to match the program's input, while the data stays the same
        // four packed bytes. As a D3DCOLOR each byte arrives as a fraction of 255, so 51 is read
        // as 0.2.
        const uint8_t usage = (stream == 4 && hlsl) ? (uint8_t)D3DDECLUSAGE_COLOR : s.usage;
        // The offset is 0 because each attribute has a vertex buffer of its own. For the list 0,
        // 2, 3, 4 with hlsl set, the elements are POSITION, NORMAL, BLENDWEIGHT and COLOR, in that
        // order.
        elements[n++] = {(uint16_t)stream, 0, s.type, (uint8_t)D3DDECLMETHOD_DEFAULT, usage, s.index};
    }
    // Direct3D finds the length of a declaration by this end marker, so it must directly follow
    // the last element used. An empty list leaves the marker alone at index 0.
    elements[n] = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
    return CreateDeclaration(variant, elements);
}

// Constructing an object does the whole setup, because each constructor calls its own Create. That
// result is dropped there, so a failed compile does not stop the remaining classes from being
// made. A new class needs a line here as well as its macro line.
void ConstructBuiltInVertexShaders()
{
    // Each Create calls this again, so it has to tolerate repeated calls.
    RegisterVertexShaderPrograms();
    // The Create of D3DShader_Billboard registers only the shared programs, not this one, so this
    // call belongs ahead of that class's construction.
    RegisterBillboardProgram();
    new D3DShader_Simple;
    new D3DShader_SimpleDeform;
    new D3DShader_Text;
    // Declares stream 6 as a single float per vertex, and its SetConstants binds either the
    // object's alpha buffer or the buffer of ones there before drawing.
    new D3DShader_KDXHighlight;
    new D3DShader_Lightmap;
    new D3DShader_Bump;
    new D3DShader_BumpDeform;
    new D3DShader_BumpLightmap;
    new D3DShader_Env;
    new D3DShader_EnvDeform;
    new D3DShader_EnvLightmap;
    new D3DShader_BumpDiffuse;
    new D3DShader_BumpDiffuseDeform;
    new D3DShader_BumpDiffuseLightmap;
    new D3DShader_Billboard;
    // Outlined classes compile two programs and set mVariantCount to 2, which
    // SetToonLightingConstants relies on to address the shading program. When NeedComputeOutline
    // is true they report one pass and map it to variant 1, so the silhouette is skipped;
    // otherwise pass 0 is the silhouette and pass 1 the surface.
    new D3DShader_Cartoon;
    new D3DShader_CartoonDeform;
    // The two NoOutline classes compile a single HLSL program as variant 0 and leave mVariantCount
    // alone, so their toon lighting goes to variant 0.
    new D3DShader_CartoonNoOutline;
    new D3DShader_CartoonDeformNoOutline;
    new D3DShader_CartoonDeformNoNormals;
    new D3DShader_CartoonDeformEnv;
    new D3DShader_CartoonEnv;
}

// Constructor (name, then its own Create) and Create of an assembly class.
#define ASSEMBLY_SHADER(Class, Text, ...)                                                                  \
    D3DShader_##Class::D3DShader_##Class()                                                                 \
    {                                                                                                      \
        mName = Symbol(#Class);                                                                            \
        Create();                                                                                          \
    }                                                                                                      \
    bool D3DShader_##Class::Create()                                                                       \
    {                                                                                                      \
        RegisterVertexShaderPrograms();                                                                    \
        CreateStreamDeclaration(0, {__VA_ARGS__}, false);                                                  \
        return CompileVertexShader(Text);                                                                  \
    }

// The numbers after the program text are the streams of variant 0, and they have to cover the
// inputs that the program reads. Skinned classes add 3 and 4 to the list of their rigid
// counterpart, and the BumpDiffuse family adds the tangent in stream 7. For Simple, 0, 1, 2, 5, 6
// gives position, first texture coordinates, normal, second texture coordinates and the single
// float. Create answers with the result of the compile alone.
ASSEMBLY_SHADER(Simple, vp::kSimple, 0, 1, 2, 5, 6)
ASSEMBLY_SHADER(SimpleDeform, vp::kSimpleDeform, 0, 1, 2, 3, 4, 5, 6)
ASSEMBLY_SHADER(Text, vp::kText, 0, 1)
ASSEMBLY_SHADER(KDXHighlight, vp::kKDXHighlight, 0, 1, 2, 6)
ASSEMBLY_SHADER(Lightmap, vp::kLightmap, 0, 1, 2, 5)
ASSEMBLY_SHADER(Bump, vp::kBump, 0, 1, 2, 5)
ASSEMBLY_SHADER(BumpDeform, vp::kBumpDeform, 0, 1, 2, 3, 4, 5)
ASSEMBLY_SHADER(BumpLightmap, vp::kBumpLightmap, 0, 1, 2, 5)
ASSEMBLY_SHADER(Env, vp::kEnv, 0, 1, 2, 5)
ASSEMBLY_SHADER(EnvDeform, vp::kEnvDeform, 0, 1, 2, 3, 4, 5)
ASSEMBLY_SHADER(EnvLightmap, vp::kEnvLightmap, 0, 1, 2, 5)
ASSEMBLY_SHADER(BumpDiffuse, vp::kBumpDiffuse, 0, 1, 2, 5, 7)
ASSEMBLY_SHADER(BumpDiffuseDeform, vp::kBumpDiffuseDeform, 0, 1, 2, 3, 4, 5, 7)
ASSEMBLY_SHADER(BumpDiffuseLightmap, vp::kBumpDiffuseLightmap, 0, 1, 2, 5, 7)
ASSEMBLY_SHADER(Billboard, kBillboardProgramText, 0, 1)

// A toon class with one program.
#define TOON_SHADER(Class, Text, ...)                                                                      \
    D3DShader_##Class::D3DShader_##Class()                                                                 \
    {                                                                                                      \
        mName = Symbol(#Class);                                                                            \
        Create();                                                                                          \
    }                                                                                                      \
    bool D3DShader_##Class::Create()                                                                       \
    {                                                                                                      \
        RegisterVertexShaderPrograms();                                                                    \
        CreateStreamDeclaration(0, {__VA_ARGS__}, true);                                                   \
        return CompileVertexShaderHLSL(Text, 0);                                                           \
    }

TOON_SHADER(CartoonNoOutline, vp::kCartoonNoOutline, 0, 1, 2)
TOON_SHADER(CartoonDeformNoOutline, vp::kCartoonDeformNoOutline, 0, 1, 2, 3, 4)

// A toon class with a silhouette (variant 0) and a shading program (variant 1); a triangle set
// that computes its outline draws the shading variant alone.
#define OUTLINE_SHADER(Class, Silhouette, Shade, Streams0, Streams1)                                       \
    D3DShader_##Class::D3DShader_##Class()                                                                 \
    {                                                                                                      \
        mName = Symbol(#Class);                                                                            \
        Create();                                                                                          \
    }                                                                                                      \
    bool D3DShader_##Class::Create()                                                                       \
    {                                                                                                      \
        RegisterVertexShaderPrograms();                                                                    \
        CreateStreamDeclaration(0, Streams0, true);                                                        \
        CreateStreamDeclaration(1, Streams1, true);                                                        \
        CompileVertexShaderHLSL(Silhouette, 0);                                                            \
        const bool made = CompileVertexShaderHLSL(Shade, 1);                                               \
        mVariantCount = 2;                                                                                 \
        return made;                                                                                       \
    }                                                                                                      \
    int D3DShader_##Class::GetNumPasses(ShaderParams* params)                                              \
    {                                                                                                      \
        return params && params->NeedComputeOutline() ? 1 : mVariantCount;                                 \
    }                                                                                                      \
    int D3DShader_##Class::GetPassVariant(int pass, ShaderParams* params)                                  \
    {                                                                                                      \
        return params && params->NeedComputeOutline() ? 1 : pass;                                          \
    }

#define STREAMS(...) {__VA_ARGS__}
OUTLINE_SHADER(Cartoon, vp::kCartoonSilhouette, vp::kCartoonShade, STREAMS(0, 2), STREAMS(0, 1, 2, 8))
OUTLINE_SHADER(CartoonDeform, vp::kCartoonDeformSilhouette, vp::kCartoonDeformShade, STREAMS(0, 2, 3, 4),
               STREAMS(0, 1, 2, 3, 4, 8))
OUTLINE_SHADER(CartoonDeformNoNormals, vp::kCartoonNoNormalsSilhouette, vp::kCartoonNoNormalsShade,
               STREAMS(0, 2, 3, 4), STREAMS(0, 1, 2, 3, 4))
OUTLINE_SHADER(CartoonDeformEnv, vp::kCartoonDeformSilhouette, vp::kCartoonDeformEnvShade, STREAMS(0, 2, 3, 4),
               STREAMS(0, 1, 2, 3, 4, 8))
OUTLINE_SHADER(CartoonEnv, vp::kCartoonEnvSilhouette, vp::kCartoonEnvShade, STREAMS(0, 2), STREAMS(0, 1, 2, 8))
