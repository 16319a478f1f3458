#pragma once
// Effect binaries for tests of the effect registry: registered test programs, effect payloads
// built from them, and ".k5fxb" files of those payloads in a test folder, up to the whole set
// the renderer registers.
#include <string>
#include <utility>
#include <vector>

#include "platform/window/OsWindow.h"
#include "platform/d3dx/D3DXEffectFile.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

class K5D3DXEffect;
class ObjCacheMgr;

namespace test {

// A render device made by the tests on a window of their own, with an object cache, four
// processors, the frame number sFrame (10 at set-up) and the command line sCommandLine (true at
// set-up); everything is put back at the end.
class EffectDeviceTest : public ConsoleTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the binary of each effect of the engine's own set into the folder.
    void WriteEngineEffectSet();

    static inline bool sCommandLine = true;
    static inline int32_t sFrame = 10;
    TempFileSystem mFiles;
    ObjCacheMgr* mpCache = nullptr;
    os::HWND mWindow = nullptr;
};

// The effect registered under that name, or null.
K5D3DXEffect* RegisteredEffect(const std::string& name);
// The render device's current shader path and quality level.
std::pair<int, int> CurrentQuality();

// Programs, registered once per process:
// - "FxTestVS11" (vs_1_1) reads POSITION, NORMAL, TEXCOORD0; "FxTestVS11Skin" (vs_1_1)
//   BLENDWEIGHT, BLENDINDICES, TANGENT, COLOR; "FxTestVS11Coords" (vs_1_1) TEXCOORD1-3;
//   "FxTestVS30" (vs_3_0) POSITION.
// - "FxTestPS14" (ps_1_4) with "Sampler_sDiffuseMap" at s3 and "Sampler_sLightMap" at s9;
//   "FxTestPS20" (ps_2_0); "FxTestPS30" (ps_3_0).
void RegisterEffectTestPrograms();

// A pass of the programs.
os::d3dx::EffectPassData EffectTestPass(const char* name, const char* vertex, const char* pixel);

// An effect with the parameters sWorldMatrix, sDiffuseMap and sGlowIntensity and the techniques
// the quality path asks for: "DefaultTechnique" and its "_MEDIUM" and "_SLOW" forms on
// FxTestVS30 + FxTestPS30, the "_2_0" forms on FxTestVS11 + FxTestPS20, "DefaultTechnique_1_0"
// on FxTestVS11 + FxTestPS14; every technique has one pass "p0".
os::d3dx::EffectData EffectTestData();

// Writes "<name>.k5fxb" into the folder with one platform-0 entry holding the payload.
void WriteEffectTestBinary(const TempFileSystem& files, const std::string& name,
                           const os::d3dx::EffectData& effect = EffectTestData());
// The names LoadAllEffects registers: with a command line the 13 effects without the mesh
// variants, else those and the 286 variants (299).
std::vector<std::string> RegisteredEffectNames(bool commandLine);
// A binary for each of those names.
void WriteEffectTestSet(const TempFileSystem& files, bool commandLine);

} // namespace test
