#pragma once
// The engine's own device on a 640 x 480 window of the benchmark's own, started on the engine's
// effect set written into a temporary folder, with a quiet console, an object cache and a scene
// whose camera sits at the origin looking along +z. Made once and kept for the whole process
// (bench/floors.py runs the rows that use it apart from the benchmarks with devices of their
// own). Each call of NextFrame is a new frame number.
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineStart.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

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
        mpFiles = std::make_unique<test::TempFileSystem>();
        if (!StartEngineDevice("bench", 640, 480, [] { return Frame(); }, *mpFiles, mWindow).empty())
            return;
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
