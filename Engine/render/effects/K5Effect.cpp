#include "render/effects/K5Effect.h"

#include "render/device/RenderDeviceInternal.h"

namespace {
struct EffectSystem {
    bool mbReady = false;
    bool mbLoaded = false;
};

EffectSystem& System()
{
    static EffectSystem system;
    return system;
}

void Journal(const char* step) { render_device::JournalStep(step); }
} // namespace

void K5Effect::InitializeSystem()
{
    Journal("K5Effect::InitializeSystem");
    System().mbReady = true;
}

bool K5Effect::LoadAll()
{
    Journal("K5Effect::LoadAll");
    System().mbLoaded = true;
    return true;
}

void K5Effect::ReleaseDeviceObjects()
{
    Journal("K5Effect::ReleaseDeviceObjects");
    System().mbLoaded = false;
    System().mbReady = false;
}

void K5Effect::ReleaseAll()
{
    Journal("K5Effect::ReleaseAll");
    System().mbLoaded = false;
}

void K5Effect::ShutdownSystem()
{
    Journal("K5Effect::ShutdownSystem");
    System() = EffectSystem();
}

bool K5Effect::IsSystemReady() { return System().mbReady; }
bool K5Effect::IsLoaded() { return System().mbLoaded; }

void CreatePostEffects() { Journal("CreatePostEffects"); }
void DestroyPostEffects() { Journal("DestroyPostEffects"); }
void CreateRenderTargets() { Journal("CreateRenderTargets"); }
void ReleaseRenderTargets() { Journal("ReleaseRenderTargets"); }
