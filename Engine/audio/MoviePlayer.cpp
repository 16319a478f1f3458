#include "audio/MoviePlayer.h"

#include "platform/d3d/D3DDevice.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"

void MoviePlayer::UpdateAll() {}
void MoviePlayer::ReleaseIdleMovies() {}

// No movie decodes frames yet: there is nothing of the frame to bind.
void MoviePlayer::BeginRender(ShaderParams*) {}

void MoviePlayer::EndRender()
{
    if (os::d3d::IDirect3DDevice9* device = RenderSettings::Get().mpDevice)
        device->SetPixelShader(nullptr);
    for (int stage = 0; stage < 4; ++stage)
        RenderDevice::UnbindTexture(stage);
}
