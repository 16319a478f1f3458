#pragma once
// The engine's own device on a 640 x 480 window of the benchmark's own, started on the engine's
// effect set written into a temporary folder, with a quiet console, an object cache and a scene
// whose camera sits at the origin looking along +z. Made once and kept for the whole process
// (bench/floors.py runs the rows that use it apart from the benchmarks with devices of their
// own). Each call of NextFrame is a new frame number.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/console/ConsoleBase.h"
#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsSystemInfo.h"
#include "platform/window/OsWindow.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectSet.h"
#include "render/objects/Camera.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "support/TempFileSystem.h"

namespace bench {

class EngineDevice {
public:
    // Null when the device did not start.
    static EngineDevice* Get()
    {
        static EngineDevice* sDevice = new EngineDevice;
        return sDevice->mbReady ? sDevice : nullptr;
    }

    static void NextFrame() { ++Frame(); }
    os::d3d::IDirect3DDevice9* Device() const { return RenderSettings::Get().mpDevice; }

    test::TempFileSystem& Files() { return *mpFiles; }
    Scene& GetScene() { return mScene; }

private:
    static int32_t& Frame()
    {
        static int32_t sFrame = 10;
        return sFrame;
    }

    EngineDevice()
    {
        static ConsoleBase* console = [] {
            auto* c = new ConsoleBase;
            c->mbEchoToStdout = false;
            return c;
        }();
        SetConsole(console);
        os::d3d::ResetForTests();
        RenderSettings::ResetForTests();
        RenderDevice::ResetCreateStateForTests();
        GetCacheServices() = CacheServices();
        GetCacheServices().mpGetFrameNumber = [] { return Frame(); };
        Meta::InstallIntrinsics();
        Meta::InitializeAllTypes();
        if (!ObjCacheMgr::Get())
            new ObjCacheMgr;
        // Without a command line the whole set loads, the mesh variants included.
        GetSceneServices().mpHasCommandLine = [] { return false; };
        os::SetProcessorCount(4);
        RenderSettings::Get().mbWindowed = true;
        RenderSettings::Get().mWindowSize = Vector2(640.0f, 480.0f);
        mWindow = os::CreateWindow("bench", os::WindowRect{0, 0, 640, 480}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        mpFiles = std::make_unique<test::TempFileSystem>();
        for (const EffectSetEntry& e : DescribeEffectSet(false)) {
            std::vector<uint8_t> bytes;
            if (!WriteEffectSetBinary(e, &bytes))
                return;
            mpFiles->WriteFile(e.name + ".k5fxb", bytes);
        }
        if (!RenderDevice::CreateDevice(mWindow))
            return;
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            *out = Rect(0, 640, 0, 480);
            return true;
        };
        if (!Node::HasPool())
            Node::CreatePool();
        mScene.SetName(String("BenchScene"));
        mScene.PushCameraLayer(mScene.GetName(), 0);
        mCameraAgent = Agent::Create(String("BenchCamera"), Ptr<Scene>(&mScene));
        Camera* camera = mCameraAgent->mpNode->AddObjData<Camera>(new Camera, Symbol());
        camera->SetAgent(mCameraAgent);
        camera->SetHFOV(60.0f);
        camera->mNearClip = 0.1f;
        camera->mFarClip = 1000.0f;
        mScene.PushCamera(camera);
        mbReady = true;
    }

    bool mbReady = false;
    os::HWND mWindow = nullptr;
    std::unique_ptr<test::TempFileSystem> mpFiles;
    Scene mScene;
    Ptr<Agent> mCameraAgent;
};

} // namespace bench
