// The shader compiler stand-in: registered programs, the text forms, constant tables with their
// layout, refusals and injected failures, families per macro list, and the device's pixel
// constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/Direct3D.h"
#include "platform/d3dx/D3DXShader.h"
#include "platform/os/OsCallLog.h"
#include "platform/window/OsWindow.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;
using Class = ID3DXConstantTable::Class;

// Shared by ShaderTestSkin and ShaderTestAsm. Its outputs are picked so that a test can see which
// rule acted: the position passes through unchanged, one colour goes out of range on purpose, and
// the other mixes constant reads with a literal.
void ShaderTestVertex(const ShaderProgram&, VertexRegisters& r)
{
    r.oPos = r.v[0];
    r.oD[0] = {2.0f, -1.0f, 0.5f, 1.0f};  // clamped by the runner
    // The indices 300 and -1 lie outside c0-c255 and must read as 0 instead of touching memory
    // beyond the array. Index 255 is the last valid register.
    r.oD[1] = {r.C(300).x, r.C(-1).y, r.C(255).z, 0.25f};  // the program's own literal 0.25
}

// A pixel program receives a group of pixels at once, so it has to write the output of each one
// itself.
void ShaderTestPixel(const ShaderProgram&, PixelQuadRegisters& r)
{
    for (PixelQuadRegisters::Pixel& p : r.pixels)
        p.oC0 = r.C(0);
}

// "ShaderTestSkin" (HLSL, vs_1_1, VS_main), "ShaderTestAsm" (assembly vs_1_1, no table),
// "ShaderTestTint" (assembly ps_1_4 with a sampler), registered once per process.
void RegisterShaderTestPrograms()
{
    // SetUp calls this before every test, so registering the same description again must answer a
    // program and not null. The assertions here only leave this function; googletest then skips
    // the test body because SetUp recorded a fatal failure.
    ShaderProgramDesc skin;
    skin.name = "ShaderTestSkin";
    skin.form = ShaderForm::Hlsl;
    skin.profile = "vs_1_1";
    skin.entryPoint = "VS_main";
    // Pairs of usage and usage index. Their order is the order in which the semantics query
    // answers them, so {5, 1} is expected at position 3.
    skin.inputs = {{0, 0}, {3, 0}, {5, 0}, {5, 1}};
    // The order and element counts decide the registers. The table test checks c4, c16 and c17 by
    // number, so a constant inserted or resized here moves them.
    skin.constants = {{"WorldViewProj", Class::MatrixColumns, 1},
                      {"Bones", Class::MatrixColumns, 3},
                      {"Tint", Class::Vector, 1},
                      {"Scale", Class::Scalar, 1}};
    skin.vertexFunction = ShaderTestVertex;
    ASSERT_NE(RegisterShaderProgram(skin), nullptr);

    // Form, kind and profile stay at their defaults. The refusal cases rely on these being
    // assembly and vs_1_1, for example in the reason "is vs_1_1, not vs_2_0".
    ShaderProgramDesc plain;
    plain.name = "ShaderTestAsm";
    plain.inputs = {{0, 0}};
    plain.vertexFunction = ShaderTestVertex;
    ASSERT_NE(RegisterShaderProgram(plain), nullptr);

    ShaderProgramDesc tint;
    tint.name = "ShaderTestTint";
    tint.kind = ShaderKind::Pixel;
    tint.profile = "ps_1_4";
    // Colour lands in c0 and Glow in c1. The sampler keeps the number given with it, 2, which is
    // separate from the constant registers.
    tint.constants = {{"Colour", Class::Vector, 1}, {"Glow", Class::Scalar, 1}};
    tint.samplers = {{"Sampler_sDiffuseMap", 2}};
    tint.pixelFunction = ShaderTestPixel;
    ASSERT_NE(RegisterShaderProgram(tint), nullptr);
}

// Reads the buffer as zero-terminated text. A null buffer gives an empty string, so a failed check
// can print the errors whether or not there were any.
std::string Text(ID3DXBuffer* b)
{
    return b ? std::string((const char*)b->GetBufferPointer()) : std::string();
}

// Gives each test a fresh device on a small window, with the programs registered. Assemble and
// Compile leave their output in mCode and mErrors, which Function and the tests then read; each
// new call replaces both.
class ShaderProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetForTests();
        os::ResetWindowSystem();
        RegisterShaderTestPrograms();
        // Also done in TearDown, so that a test which stops between injecting a failure and
        // clearing it cannot make later tests fail.
        ClearShaderFailures();
        mWindow = os::CreateWindow("game", os::WindowRect{0, 0, 64, 32}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        mD3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(mD3D, nullptr);
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.Windowed = 1;
        ASSERT_EQ(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &mDevice),
                  D3D_OK);
    }
    void TearDown() override
    {
        ClearShaderFailures();
        // TearDown runs even when SetUp stopped early, so the device may not have been made. It is
        // released before the object that created it.
        if (mDevice)
            mDevice->Release();
        mD3D->Release();
        // Tests switch the log on and leave it on; turning it off here keeps it from recording
        // into the next test.
        os::SetCallLogEnabled(false);
        ResetForTests();
    }

    // Assembles or compiles; answers the result, keeping the code and the error text.
    HRESULT Assemble(const std::string& text, const D3DXMACRO* defines = nullptr)
    {
        // The call overwrites both pointers, so buffers from an earlier call must be released
        // first. Starting from null also lets a test take a null mCode as proof that no code was
        // produced.
        Drop();
        return D3DXAssembleShader(text.data(), (UINT)text.size(), defines, nullptr, 0, &mCode, &mErrors);
    }
    // The defaults are the entry point and profile of ShaderTestSkin, so a test names them only
    // when it wants a mismatch. No macros are passed and no constant table is asked for.
    HRESULT Compile(const std::string& text, const char* entry = "VS_main", const char* profile = "vs_1_1")
    {
        Drop();
        return D3DXCompileShader(text.data(), (UINT)text.size(), nullptr, nullptr, entry, profile, 0, &mCode, &mErrors,
                                 nullptr);
    }
    void Drop()
    {
        if (mCode)
            mCode->Release();
        if (mErrors)
            mErrors->Release();
        // Nulling both makes a second Drop harmless, which matters because the destructor calls it
        // as well.
        mCode = mErrors = nullptr;
    }
    // Points into mCode, so it needs a successful Assemble or Compile first and is valid only
    // until the next one or Drop.
    const DWORD* Function() const { return (const DWORD*)mCode->GetBufferPointer(); }
    const LiveState& Live() const { return mDevice->GetLiveState(); }

    os::HWND mWindow = nullptr;
    IDirect3D9* mD3D = nullptr;
    IDirect3DDevice9* mDevice = nullptr;
    ID3DXBuffer* mCode = nullptr;
    ID3DXBuffer* mErrors = nullptr;

public:
    // Runs after TearDown, so the buffers are let go once the device is already released.
    ~ShaderProgramTest() override { Drop(); }
};

TEST_F(ShaderProgramTest, HlslProgramAnswersItsHandleTableAndSemantics)
{
    // A comment, a #line directive, blanks around the statement and a carriage return are all
    // accepted around the program line.
    ASSERT_EQ(Compile("// skinned\n#line 12 \"Skin.fx\"\n  program ShaderTestSkin  \r\n"), D3D_OK) << Text(mErrors);
    EXPECT_EQ(mErrors, nullptr);
    const ShaderProgram* program = FindShaderProgramByFunction(Function());
    ASSERT_NE(program, nullptr);
    EXPECT_STREQ(program->Name(), "ShaderTestSkin");
    EXPECT_EQ(program->version, D3DVS_VERSION(1, 1));

    // Asked twice: with a null array the call only answers the count, and the second call fills an
    // array of that size.
    UINT count = 0;
    ASSERT_EQ(D3DXGetShaderInputSemantics(Function(), nullptr, &count), D3D_OK);
    ASSERT_EQ(count, 4u);
    D3DXSEMANTIC semantics[4];
    ASSERT_EQ(D3DXGetShaderInputSemantics(Function(), semantics, &count), D3D_OK);
    EXPECT_EQ(semantics[3].Usage, 5u);
    EXPECT_EQ(semantics[3].UsageIndex, 1u);

    // Registration order from c0: a matrix in four, three matrices in twelve, then a vector and
    // a float.
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(Function(), &table), D3D_OK);
    EXPECT_EQ(table->Find("Bones")->registerIndex, 4u);
    EXPECT_EQ(table->Find("Bones")->registerCount, 12u);
    EXPECT_EQ(table->Find("Tint")->registerIndex, 16u);
    EXPECT_EQ(table->Find("Scale")->registerIndex, 17u);
    D3DXMATRIX m[4];
    // Each element gets its own value from matrix, row and column, for example m[3].m[2][3] = 323,
    // so a transposed or shifted write cannot pass by chance.
    for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[i].m[r][c] = (float)(100 * i + 10 * r + c);
    const D3DXHANDLE wvp = table->GetConstantByName(nullptr, "WorldViewProj");
    ASSERT_NE(wvp, nullptr);
    EXPECT_EQ(table->SetMatrix(mDevice, wvp, &m[0]), D3D_OK);
    // Component c of register r comes from row c, column r: register 0, component 1 must hold
    // m[0].m[1][0], which is 10.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Live().vertexConstants[r][c], m[0].m[c][r]);  // column r of the matrix
    // Here the name itself is passed as the handle, where the call above used one looked up first;
    // both must work.
    EXPECT_EQ(table->SetMatrixArray(mDevice, "Bones", &m[1], 3), D3D_OK);
    // Bones starts at c4, two whole matrices take 8 registers, and column 3 of the third is 3
    // further on: c15. Component 2 is row 2, so the value is 323.
    EXPECT_EQ(Live().vertexConstants[4 + 8 + 3][2], m[3].m[2][3]);
    // A fourth matrix goes beyond the declared count: three are written, the call fails and the
    // next constant is left alone.
    EXPECT_EQ(table->SetMatrixArray(mDevice, "Bones", &m[0], 4), D3DERR_INVALIDCALL);
    // The earlier call left 110 here, from m[1]. Finding 10 from m[0] shows that the refused call
    // did write the elements that fit.
    EXPECT_EQ(Live().vertexConstants[4][1], m[0].m[1][0]);
    // Tint at c16 has not been set in this test, so 0 means the fourth matrix did not spill into
    // it.
    EXPECT_EQ(Live().vertexConstants[16][0], 0.0f);
    EXPECT_EQ(table->SetFloat(mDevice, "Scale", 2.5f), D3D_OK);
    EXPECT_EQ(Live().vertexConstants[17][0], 2.5f);
    EXPECT_EQ(table->SetFloat(mDevice, "Missing", 1.0f), D3DERR_INVALIDCALL);
    table->Release();

    // The compile call can answer the table itself.
    Drop();
    const std::string text = "program ShaderTestSkin";
    // The error pointer may be null when the caller does not want the text.
    ASSERT_EQ(D3DXCompileShader(text.data(), (UINT)text.size(), nullptr, nullptr, "VS_main", "vs_1_1", 0, &mCode,
                                nullptr, &table),
              D3D_OK);
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table->GetConstantByName(nullptr, "Tint"), nullptr);
    table->Release();
}

TEST_F(ShaderProgramTest, PixelTableWritesPixelConstantsAndAnswersSamplers)
{
    ASSERT_EQ(Assemble("ps.1.4\nprogram ShaderTestTint\n"), D3D_OK) << Text(mErrors);
    // Starts at 7 so that the 0 below can only have been written by the call. A pixel program
    // succeeds with no inputs rather than being refused.
    UINT count = 7;
    EXPECT_EQ(D3DXGetShaderInputSemantics(Function(), nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 0u);
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(Function(), &table), D3D_OK);
    EXPECT_EQ(table->GetSamplerIndex(table->GetConstantByName(nullptr, "Sampler_sDiffuseMap")), 2u);
    // The answer for a missing name can be handed straight on; the result is (UINT)-1, which
    // cannot be confused with sampler 0.
    EXPECT_EQ(table->GetSamplerIndex(table->GetConstantByName(nullptr, "Sampler_sMissing")), (UINT)-1);

    os::SetCallLogEnabled(true);
    // Empties the log, so that the records taken below come from the two table calls alone.
    TakeCallRecords();
    const D3DXVECTOR4 colour{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(table->SetVector(mDevice, "Colour", &colour), D3D_OK);
    EXPECT_EQ(table->SetFloat(mDevice, "Glow", 3.0f), D3D_OK);
    const std::vector<CallRecord> calls = TakeCallRecords();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "Device.SetPixelShaderConstantF");
    // Start register c1 and a count of one: setting a float sends its whole register.
    EXPECT_EQ(calls[1].args, (std::vector<double>{1, 1}));
    EXPECT_EQ(Live().pixelConstants[0][3], 0.4f);
    EXPECT_EQ(Live().pixelConstants[1][0], 3.0f);
    // Pixel and vertex constants are separate banks. The same register on the vertex side must not
    // have received the 0.4.
    EXPECT_EQ(Live().vertexConstants[0][3], 0.0f);
    table->Release();

    // The device's pixel constants end at c223.
    float four[16] = {};
    // Four registers from 220 end exactly at c223; from 221 the last would be c224, and the whole
    // call is refused.
    EXPECT_EQ(mDevice->SetPixelShaderConstantF(220, four, 4), D3D_OK);
    EXPECT_EQ(mDevice->SetPixelShaderConstantF(221, four, 4), D3DERR_INVALIDCALL);
    // The array held zeros until now, so the 0.4 is Colour's last component read back from the
    // device.
    EXPECT_EQ(mDevice->GetPixelShaderConstantF(0, four, 1), D3D_OK);
    EXPECT_EQ(four[3], 0.4f);
}

TEST_F(ShaderProgramTest, TextsThatAreNotOurFormAreRefusedWithTheirReason)
{
    // The reason is only a part of the expected error text, so wording around it may change
    // without breaking the case.
    struct Case {
        const char* text;
        bool hlsl;
        const char* entry;
        const char* profile;
        const char* reason;
    };
    // Each text should fail for the reason given and not for an earlier one, so a new case should
    // be correct in everything but the point it tests. Assembly needs a version line written with
    // dots, while HLSL must have none. Entry and profile stay empty for assembly, which does not
    // use them.
    const Case cases[] = {
        {"program ShaderTestAsm\n", false, "", "", "version line"},
        {"vs.1.1\n", false, "", "", "names no program"},
        {"vs.1.1\nprogram Nowhere\n", false, "", "", "Nowhere is not registered"},
        {"vs.1.1\nprogram ShaderTestSkin\n", false, "", "", "is HLSL, not assembly"},
        {"vs.2.0\nprogram ShaderTestAsm\n", false, "", "", "is vs_1_1, not vs_2_0"},
        {"ps.1.4\nprogram ShaderTestAsm\n", false, "", "", "not ps_1_4"},
        {"vs.1.1\nprogram ShaderTestAsm\nmov oPos, v0\n", false, "", "", "goes on after"},
        {"vs.1.1\nprogram Shader-Test\n", false, "", "", "not a plain name"},
        {"vs_1_1\nprogram ShaderTestAsm\n", false, "", "", "version line"},
        {"program ShaderTestAsm\n", true, "VS_main", "vs_1_1", "is assembly, not HLSL"},
        {"program ShaderTestSkin\n", true, "main", "vs_1_1", "no entry point main"},
        {"program ShaderTestSkin\n", true, "VS_main", "vs_2_0", "is vs_1_1, not vs_2_0"},
        {"program ShaderTestSkin\n", true, "VS_main", "vs_9_9", "unknown profile"},
        {"vs.1.1\nprogram ShaderTestSkin\n", true, "VS_main", "vs_1_1", "no version line"},
        {"// nothing\n", true, "VS_main", "vs_1_1", "names no program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const HRESULT hr = c.hlsl ? Compile(c.text, c.entry, c.profile) : Assemble(c.text);
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
        // A refused text must leave no code buffer, only the error text.
        EXPECT_EQ(mCode, nullptr);
        EXPECT_NE(Text(mErrors).find(c.reason), std::string::npos) << Text(mErrors);
    }
    // A text with a zero byte inside its length.
    EXPECT_EQ(Assemble(std::string("vs.1.1\nprogram Shader\0TestAsm\n", 30)), D3DXERR_INVALIDDATA);
    // Macros outside the list.
    const D3DXMACRO bad[] = {{"NOT_A_MACRO", "1"}, {nullptr, nullptr}};
    // The same text assembles without macros, so the macro alone causes the refusal. The list ends
    // at the pair of null pointers.
    EXPECT_EQ(Assemble("vs.1.1\nprogram ShaderTestAsm\n", bad), D3DXERR_INVALIDDATA);
    EXPECT_NE(Text(mErrors).find("unknown macro NOT_A_MACRO"), std::string::npos);
}

TEST_F(ShaderProgramTest, InjectedFailureRefusesTheNamedProgramOnly)
{
    InjectShaderFailure("ShaderTestAsm", "(3): error X5000: injected");
    EXPECT_EQ(Assemble("vs.1.1\nprogram ShaderTestAsm\n"), D3DXERR_INVALIDDATA);
    // The injected text comes back unchanged, with no prefix or line number added.
    EXPECT_EQ(Text(mErrors), "(3): error X5000: injected");
    // The failure is tied to one name, so another program still compiles while it is in force.
    EXPECT_EQ(Compile("program ShaderTestSkin"), D3D_OK);
    ClearShaderFailures();
    EXPECT_EQ(Assemble("vs.1.1\nprogram ShaderTestAsm\n"), D3D_OK);
}

TEST_F(ShaderProgramTest, DeviceShadersCarryTheProgramAndLiteralsStayInside)
{
    ASSERT_EQ(Assemble("vs.1.1\nprogram ShaderTestAsm\n"), D3D_OK);
    os::SetCallLogEnabled(true);
    // Drops earlier records, so the loop below sees only what creating and setting the shader
    // caused.
    TakeCallRecords();
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(mDevice->CreateVertexShader(Function(), &vs), D3D_OK);
    EXPECT_EQ(vs->GetProgram(), FindShaderProgram("ShaderTestAsm"));
    ASSERT_EQ(mDevice->SetVertexShader(vs), D3D_OK);
    // The literal 0.25 belongs to the program's code. Setting the shader must not load it into a
    // constant register, where it would overwrite a value the caller had set.
    for (const CallRecord& call : TakeCallRecords())
        EXPECT_EQ(call.method.find("ConstantF"), std::string::npos) << call.method;
    // Unbound before the test gives up its own reference.
    mDevice->SetVertexShader(nullptr);
    vs->Release();

    // A vertex code makes no pixel shader; forged words make nothing.
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(mDevice->CreatePixelShader(Function(), &ps), D3DERR_INVALIDCALL);
    DWORD forged[4];
    std::memcpy(forged, Function(), sizeof forged);
    // Changing a single word is enough: neither the device nor the semantics query may accept code
    // that does not match a registered program.
    forged[2] += 100000;
    EXPECT_EQ(mDevice->CreateVertexShader(forged, &vs), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGetShaderInputSemantics(forged, nullptr, nullptr), D3DERR_INVALIDCALL);

    // Run directly: colours clamped, relative reads outside c0-c255 give 0, the literal is the
    // program's.
    float constants[256][4] = {};
    // The only constant that is not zero, read by the program as C(255).z.
    constants[255][2] = 7.0f;
    VertexRegisters r;
    // The registers only point at this array, so it has to stay alive until the run is over.
    r.c = constants;
    r.v[0] = {1.0f, 2.0f, 3.0f, 1.0f};
    RunVertexProgram(*FindShaderProgram("ShaderTestAsm"), r);
    // The position is not clamped: 2.0 survives, while the colour value 2.0 below becomes 1.0 and
    // -1.0 becomes 0.0.
    EXPECT_EQ(r.oPos.y, 2.0f);
    EXPECT_EQ(r.oD[0].x, 1.0f);
    EXPECT_EQ(r.oD[0].y, 0.0f);
    EXPECT_EQ(r.oD[1].x, 0.0f);
    EXPECT_EQ(r.oD[1].z, 1.0f);  // 7 clamped
    EXPECT_EQ(r.oD[1].w, 0.25f);
}

// A family whose instances depend on the macro list: skinning reads one more input.
bool ShaderTestFamily(const std::vector<std::string>& macros, ShaderProgramDesc* desc)
{
    // Answering false makes the instantiation give null, which is how a family rejects a
    // combination it does not support.
    if (std::find(macros.begin(), macros.end(), "VAR_0_LIGHT") != macros.end())
        return false;  // no such instance
    desc->kind = ShaderKind::Vertex;
    desc->profile = "vs_2_0";
    desc->inputs = {{0, 0}};
    for (const std::string& m : macros)
        if (m == "SKINNING_ON") {
            // The extra input and the option bit let a test tell the instances apart, one through
            // the description and one by running the program.
            desc->inputs.push_back({1, 0});
            desc->options |= 1;
        }
    // Reads the options from the program passed in, so one function serves every instance: it
    // writes 0 for the plain one and 1 for the skinned one.
    desc->vertexFunction = [](const ShaderProgram& p, VertexRegisters& r) { r.oPos.x = (float)p.desc.options; };
    return true;
}

TEST_F(ShaderProgramTest, FamiliesMakeOneInstancePerMacroList)
{
    RegisterShaderFamily("ShaderTestFamily", ShaderTestFamily);
    const ShaderProgram* plain = InstantiateShaderProgram("ShaderTestFamily", {});
    // The macros are given in the opposite order to the name expected below. The order is
    // normalised, so both spellings must lead to one instance.
    const ShaderProgram* skinned = InstantiateShaderProgram("ShaderTestFamily", {"BUMP_TEXTURE", "SKINNING_ON"});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(skinned, nullptr);
    EXPECT_STREQ(plain->Name(), "ShaderTestFamily");
    EXPECT_STREQ(skinned->Name(), "ShaderTestFamily[SKINNING_ON,BUMP_TEXTURE]");
    // Compares pointers: a second request has to find the existing instance and not build an equal
    // one.
    EXPECT_EQ(InstantiateShaderProgram("ShaderTestFamily", {"SKINNING_ON", "BUMP_TEXTURE"}), skinned);
    EXPECT_EQ(skinned->desc.inputs.size(), 2u);
    VertexRegisters r;
    RunVertexProgram(*skinned, r);
    EXPECT_EQ(r.oPos.x, 1.0f);
    EXPECT_EQ(InstantiateShaderProgram("ShaderTestFamily", {"VAR_0_LIGHT"}), nullptr);
    // A repeated macro, one outside the known list, and macros on a program that is not a family
    // are each refused.
    EXPECT_EQ(InstantiateShaderProgram("ShaderTestFamily", {"SKINNING_ON", "SKINNING_ON"}), nullptr);
    EXPECT_EQ(InstantiateShaderProgram("ShaderTestFamily", {"OTHER"}), nullptr);
    EXPECT_EQ(InstantiateShaderProgram("ShaderTestAsm", {"SKINNING_ON"}), nullptr);

    // The compile call's macros choose the instance.
    const D3DXMACRO defines[] = {{"SKINNING_ON", "1"}, {nullptr, nullptr}};
    ASSERT_EQ(Assemble("vs.2.0\nprogram ShaderTestFamily\n", defines), D3D_OK) << Text(mErrors);
    // The version line matches the profile the family sets, vs_2_0. The code then leads back to
    // the very instance that a direct request gives.
    EXPECT_EQ(FindShaderProgramByFunction(Function()), InstantiateShaderProgram("ShaderTestFamily", {"SKINNING_ON"}));
}

// Programs laid out alike share one constant list; a difference in any field of any constant
// (name, kind, element count, order) gives a list of its own, read back as it was described.
TEST_F(ShaderProgramTest, ProgramsLaidOutAlikeShareTheirConstantList)
{
    const std::vector<ShaderConstantDesc> base = {{"World", Class::MatrixColumns, 1}, {"Tint", Class::Vector, 1}};
    struct Case {
        const char* what;
        std::vector<ShaderConstantDesc> constants;
        bool shared;
    };
    // Apart from the first and the last, each entry differs from the base in one respect, so a
    // comparison that skips a field would wrongly share a list.
    const std::vector<Case> cases = {
        {"the same", base, true},
        {"another name", {{"World", Class::MatrixColumns, 1}, {"Tinted", Class::Vector, 1}}, false},
        {"another kind", {{"World", Class::MatrixRows, 1}, {"Tint", Class::Vector, 1}}, false},
        {"more elements", {{"World", Class::MatrixColumns, 2}, {"Tint", Class::Vector, 1}}, false},
        {"another order", {{"Tint", Class::Vector, 1}, {"World", Class::MatrixColumns, 1}}, false},
        {"one less", {{"World", Class::MatrixColumns, 1}}, false},
        {"none", {}, false},
    };
    // Registers a program that differs from the others only in name and constants, so nothing else
    // can affect the sharing.
    const auto make = [](const std::string& name, const std::vector<ShaderConstantDesc>& constants) {
        ShaderProgramDesc d;
        d.name = name;
        d.constants = constants;
        d.vertexFunction = [](const ShaderProgram&, VertexRegisters&) {};
        return RegisterShaderProgram(d);
    };
    const ShaderProgram* first = make("ShaderTestLayoutBase", base);
    ASSERT_NE(first, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const ShaderProgram* p = make("ShaderTestLayout" + std::to_string(i), c.constants);
        ASSERT_NE(p, nullptr);
        // Compares the addresses of the lists, because equal contents alone would not show that
        // they are shared.
        EXPECT_EQ(&p->layout.List() == &first->layout.List(), c.shared);
        ASSERT_EQ(p->layout.size(), c.constants.size());
        UINT next = 0;
        for (size_t k = 0; k < c.constants.size(); ++k) {
            // Covers the kinds used in the cases: one register for a vector, four for each matrix.
            // With two World matrices Tint moves from c4 to c8.
            const UINT count = c.constants[k].elements * (c.constants[k].kind == Class::Vector ? 1 : 4);
            EXPECT_EQ(p->layout[k].name, c.constants[k].name);
            EXPECT_EQ(p->layout[k].kind, c.constants[k].kind);
            EXPECT_EQ(p->layout[k].registerIndex, next);
            EXPECT_EQ(p->layout[k].registerCount, count);
            EXPECT_EQ(p->RegisterOf(c.constants[k].name.c_str()), (int)next);
            next += count;
        }
    }
    // Checked again at the end, because registering the other layouts must not disturb the first
    // one.
    EXPECT_EQ(first->RegisterOf("Tint"), 4);
}

TEST_F(ShaderProgramTest, UnsoundRegistrationsAreRefused)
{
    const auto vertex = [](const ShaderProgram&, VertexRegisters&) {};
    // Every entry starts as a valid vertex program and then gets one fault, so each refusal has a
    // single cause.
    std::vector<ShaderProgramDesc> bad(6);
    for (size_t i = 0; i < bad.size(); ++i) {
        bad[i].name = "ShaderTestBad" + std::to_string(i);
        bad[i].vertexFunction = vertex;
    }
    bad[0].vertexFunction = nullptr;                               // no function
    bad[1].profile = "ps_2_0";                                     // a pixel profile for a vertex program
    // 64 matrices fill c0-c255 exactly, so the single vector after them is the one that does not
    // fit.
    bad[2].constants = {{"Big", Class::MatrixColumns, 64}, {"One", Class::Vector, 1}};  // 257 registers
    bad[3].constants = {{"Twice", Class::Vector, 1}, {"Twice", Class::Scalar, 1}};
    bad[4].form = ShaderForm::Hlsl;                                // no entry point
    bad[5].samplers = {{"Sampler_x", 0}};                          // samplers on a vertex program
    for (const ShaderProgramDesc& d : bad) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(RegisterShaderProgram(d), nullptr);
        // A refusal must also leave nothing behind under that name.
        EXPECT_EQ(FindShaderProgram(d.name.c_str()), nullptr);
    }
}

} // namespace
