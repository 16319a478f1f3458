#pragma once
// The engine started for a benchmark on the engine's own device: a quiet console, the object cache
// with the benchmark's frame number, the engine's whole effect set written into a temporary folder
// and the device created on a window of the benchmark's own, whose client rectangle the scene
// services report.
#include <cstdint>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/console/ConsoleBase.h"
#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsSystemInfo.h"
#include "platform/window/OsWindow.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectSet.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "support/TempFileSystem.h"

namespace bench {

// Empty when the device started, else why not. One start per process: the window's size is kept
// for the scene services' client rectangle.
inline std::string StartEngineDevice(const char* title, uint32_t width, uint32_t height, int32_t (*frameNumber)(),
                                     test::TempFileSystem& files, os::HWND& window)
{
    static ConsoleBase* console = [] {
        auto* c = new ConsoleBase;  // never destroyed: agents may log during static destruction
        c->mbEchoToStdout = false;
        return c;
    }();
    static uint32_t sWidth, sHeight;
    sWidth = width;
    sHeight = height;
    SetConsole(console);
    os::d3d::ResetForTests();
    RenderSettings::ResetForTests();
    RenderDevice::ResetCreateStateForTests();
    GetCacheServices() = CacheServices();
    GetCacheServices().mpGetFrameNumber = frameNumber;
    Meta::InstallIntrinsics();
    Meta::InitializeAllTypes();
    if (!ObjCacheMgr::Get())
        new ObjCacheMgr;
    // Without a command line the whole set loads, the mesh variants included.
    GetRenderServices().mpHasCommandLine = [] { return false; };
    os::SetProcessorCount(4);
    RenderSettings::Get().mbWindowed = true;
    RenderSettings::Get().mWindowSize = Vector2((float)width, (float)height);
    window = os::CreateWindow(title, os::WindowRect{0, 0, (int32_t)width, (int32_t)height}, 0, 0,
                              [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    for (const EffectSetEntry& e : DescribeEffectSet(false)) {
        std::vector<uint8_t> bytes;
        if (!WriteEffectSetBinary(e, &bytes))
            return "the effect \"" + std::string(e.name.c_str()) + "\" could not be written";
        files.WriteFile(e.name + ".k5fxb", bytes);
    }
    if (!RenderDevice::CreateDevice(window))
        return "the device did not start";
    SceneServices& services = GetSceneServices();
    services.mpGameWindowExists = [] { return true; };
    services.mpGetClientRect = [](Rect* out) {
        *out = Rect(0, (int)sWidth, 0, (int)sHeight);
        return true;
    };
    if (!Node::HasPool())
        Node::CreatePool();
    return std::string();
}

} // namespace bench
