/*
 * Builds the device, shader programs and effect files that effect tests run on. EffectDeviceTest
 * resets the process-wide state, then creates the cache and the window, and TearDown takes them
 * away again. The test files start from registered programs named by an EffectData, which becomes
 * a payload, is wrapped in a K5EffectBinary and is stored as a .k5fxb file; WriteEffectTestSet
 * repeats this for each name from RegisteredEffectNames. WriteEngineEffectSet takes its entries
 * from DescribeEffectSet instead.
 */
#include "support/EffectBinaries.h"

#include <gtest/gtest.h>

#include "platform/d3dx/D3DXShader.h"
#include "render/device/RenderDevice.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectSet.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5D3DXEffect.h"
#include "render/effects/K5EffectInstance.h"
#include "render/effects/K5EffectBinary.h"
#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/os/OsCallLog.h"
#include "platform/os/OsSystemInfo.h"
#include "platform/window/OsWindow.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderSettings.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/TempFileSystem.h"

namespace test {

void EffectDeviceTest::SetUp()
{
    os::d3d::ResetForTests();
    RenderSettings::ResetForTests();
    RenderDevice::ResetCreateStateForTests();
    // Replaces all the cache hooks at once, so it has to come before mpGetFrameNumber is set.
    GetCacheServices() = CacheServices();
    sFrame = 10;
    // The hook reads the static sFrame at each call, so a test moves to another frame by assigning
    // it.
    GetCacheServices().mpGetFrameNumber = [] { return sFrame; };
    Meta::InstallIntrinsics();
    mpCache = new ObjCacheMgr;
    sCommandLine = true;
    GetRenderServices().mpHasCommandLine = [] { return sCommandLine; };
    os::SetProcessorCount(4);
    RenderSettings::Get().mbWindowed = true;
    mWindow = os::CreateWindow("effects", os::WindowRect{0, 0, 640, 480}, 0, 0,
                               [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
}

void EffectDeviceTest::TearDown()
{
    os::SetCallLogEnabled(false);
    os::d3d::SetDrawRecording(false);
    // The device and the effect system go first, while the cache and the window they were used
    // with still exist.
    RenderDevice::Shutdown();
    K5Effect::ShutdownSystem();
    delete mpCache;
    mpCache = nullptr;
    os::DestroyWindow(mWindow);
    // The render services are not reset as a whole, so the one hook SetUp installed is cleared by
    // itself.
    GetRenderServices().mpHasCommandLine = nullptr;
    GetCacheServices() = CacheServices();
    os::SetProcessorCount(0);
    RenderDevice::ResetCreateStateForTests();
    RenderSettings::ResetForTests();
    os::d3d::ResetForTests();
}

void EffectDeviceTest::WriteEngineEffectSet()
{
    for (const EffectSetEntry& e : DescribeEffectSet(false)) {
        std::vector<uint8_t> bytes;
        // A failed ASSERT only returns from this function: the remaining effects are not written,
        // and the calling test goes on unless it checks for the failure.
        ASSERT_TRUE(WriteEffectSetBinary(e, &bytes)) << e.name;
        mFiles.WriteFile(e.name + ".k5fxb", bytes);
    }
}

K5D3DXEffect* RegisteredEffect(const std::string& name)
{
    K5EffectInstance* instance = FindEffectInstance(Symbol(name.c_str()));
    // The cast is unchecked and relies on the registered effect being a K5D3DXEffect. An instance
    // whose effect is null also answers null, since static_cast keeps a null pointer.
    return instance ? static_cast<K5D3DXEffect*>(instance->GetEffect()) : nullptr;
}

std::pair<int, int> CurrentQuality()
{
    // The -1 values show through if the call sets nothing.
    int path = -1, level = -1;
    RenderDevice::GetCurQualityLevel(path, level);
    return {path, level};
}

namespace {

using namespace os::d3dx;

// Copies the first input register to the position unchanged, even for the programs that declare no
// position input; tests use these programs for their declarations, not for a picture.
void FxTestVertex(const ShaderProgram&, VertexRegisters& r) { r.oPos = r.v[0]; }
void FxTestPixel(const ShaderProgram&, PixelQuadRegisters&) {}

void RegisterVertex(const char* name, const char* profile, std::vector<D3DXSEMANTIC> inputs)
{
    ShaderProgramDesc d;
    d.name = name;
    d.form = ShaderForm::Hlsl;
    d.entryPoint = "VS_main";
    d.profile = profile;
    d.inputs = std::move(inputs);
    d.vertexFunction = FxTestVertex;
    RegisterShaderProgram(d);
}

void RegisterPixel(const char* name, const char* profile, std::vector<ShaderSamplerDesc> samplers)
{
    ShaderProgramDesc d;
    d.name = name;
    d.kind = ShaderKind::Pixel;
    d.form = ShaderForm::Hlsl;
    d.entryPoint = "PS_main";
    d.profile = profile;
    d.samplers = std::move(samplers);
    d.pixelFunction = FxTestPixel;
    RegisterShaderProgram(d);
}

} // namespace

void RegisterEffectTestPrograms()
{
    // Usages: 0 position, 1 blend weight, 2 blend indices, 3 normal, 5 texture coordinates,
    // 6 tangent, 10 colour.
    RegisterVertex("FxTestVS11", "vs_1_1", {{0, 0}, {3, 0}, {5, 0}});
    RegisterVertex("FxTestVS11Skin", "vs_1_1", {{1, 0}, {2, 0}, {6, 0}, {10, 0}});
    // Each pair is a usage and its index: {5, 1} to {5, 3} are TEXCOORD1 to TEXCOORD3.
    RegisterVertex("FxTestVS11Coords", "vs_1_1", {{5, 1}, {5, 2}, {5, 3}});
    RegisterVertex("FxTestVS30", "vs_3_0", {{0, 0}});
    RegisterPixel("FxTestPS14", "ps_1_4", {{"Sampler_sDiffuseMap", 3}, {"Sampler_sLightMap", 9}});
    RegisterPixel("FxTestPS20", "ps_2_0", {});
    RegisterPixel("FxTestPS30", "ps_3_0", {});
}

EffectPassData EffectTestPass(const char* name, const char* vertex, const char* pixel)
{
    EffectPassData p;
    p.name = name;
    p.vertexProgram = vertex;
    p.pixelProgram = pixel;
    return p;
}

EffectData EffectTestData()
{
    EffectData e;
    e.parameters = {{"sWorldMatrix", EffectParameterType::Matrix, 1, {}},
                    {"sDiffuseMap", EffectParameterType::Texture, 1, {}},
                    {"sGlowIntensity", EffectParameterType::Float, 1, {0.5f}}};
    // The empty suffix gives the plain names, so three rounds make six techniques;
    // DefaultTechnique_1_0, which has no suffixed forms, is the seventh.
    for (const char* suffix : {"", "_MEDIUM", "_SLOW"}) {
        e.techniques.push_back({std::string("DefaultTechnique") + suffix, {EffectTestPass("p0", "FxTestVS30", "FxTestPS30")}});
        e.techniques.push_back(
            {std::string("DefaultTechnique_2_0") + suffix, {EffectTestPass("p0", "FxTestVS11", "FxTestPS20")}});
    }
    e.techniques.push_back({"DefaultTechnique_1_0", {EffectTestPass("p0", "FxTestVS11", "FxTestPS14")}});
    return e;
}

void WriteEffectTestBinary(const TempFileSystem& files, const std::string& name, const EffectData& effect)
{
    // Done here so that callers need not register the programs that the payload refers to by name.
    RegisterEffectTestPrograms();
    const std::vector<uint8_t> payload = WriteEffectPayload(effect);
    K5EffectBinary binary;
    binary.mEffectName = name.c_str();
    binary.mFxFileName = "Test.fx";
    // The payload vector lives until the file is written, so its bytes stay valid whether or not
    // the entry copies them.
    binary.AddEntry(K5EffectBinary::kPlatformPC, payload.data(), (uint32_t)payload.size());
    ASSERT_TRUE(WriteEffectBinary(files.EnginePath(name + ".k5fxb"), binary)) << name;
}

std::vector<std::string> RegisteredEffectNames(bool commandLine)
{
    std::vector<std::string> names = {"Simple"};
    if (!commandLine) {
        for (uint32_t flags = 0; flags <= kEffectAllFeatures; ++flags)
            names.push_back(GetEffectVariantName(flags, 0).c_str());
        // Masks with bit 0 set (1, 3, 5) take only flags that include the light map; masks 2 and 4
        // take every non-zero combination. With kEffectAllFeatures at 63 and the light map as one
        // of its bits, that is 3 x 32 + 2 x 63 = 222 names, which with the 64 of mask 0 make the
        // 286 variants.
        for (uint32_t mask : {1u, 3u, 5u, 2u, 4u})
            for (uint32_t flags = 1; flags <= kEffectAllFeatures; ++flags)
                if ((mask & 1) == 0 || (flags & kEffectLightMap))
                    names.push_back(GetEffectVariantName(flags, mask).c_str());
    }
    // Added in both cases: with "Simple" these twelve make the 13 names that a command line
    // leaves.
    for (const char* name : {"FX_Simple", "FX_GaussianBlurX1", "FX_GaussianBlurX2", "FX_GaussianBlurX3",
                             "FX_GaussianBlurX4", "FX_DepthOfField", "FX_DimSelection", "FX_Glow", "SceneGlow",
                             "SceneGlow_Deformable", "ScenePreZ", "ScenePreZ_Deformable"})
        names.push_back(name);
    return names;
}

void WriteEffectTestSet(const TempFileSystem& files, bool commandLine)
{
    // A failed write ends only that one call, so the loop still tries the names after it.
    for (const std::string& name : RegisteredEffectNames(commandLine))
        WriteEffectTestBinary(files, name);
}

} // namespace test
