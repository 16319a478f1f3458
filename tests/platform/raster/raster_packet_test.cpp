// What the device hands a draw sink besides the draw: the sampler, stage and pixel-constant
// state, and each bound texture's levels with a change counter that every lock, clear, copy and
// draw into the level raises.
#include <gtest/gtest.h>

#include "RasterDraws.h"
#include "support/RasterFixture.h"

namespace {

using namespace raster_test;

// Keeps what the rasteriser would be handed, and passes the draw on to it.
struct PacketLog : DrawSink {
    explicit PacketLog(DrawSink* next) : mNext(next) {}
    void Draw(const DrawPacket& packet) override
    {
        mChanges.push_back(packet.textureViews[0].levelCount ? packet.textureViews[0].levels[0].changes : 0);
        mMinFilter = packet.samplerStates[0][D3DSAMP_MINFILTER];
        mColourOp = packet.stageStates[1][D3DTSS_COLOROP];
        mConstant = packet.pixelConstants[5][2];
        mFrame = packet.frame;
        mNext->Draw(packet);
    }
    DrawSink* mNext;
    std::vector<uint64_t> mChanges;
    DWORD mMinFilter = 0, mColourOp = 0;
    float mConstant = 0.0f;
    uint64_t mFrame = 0;
};

class RasterPacket : public test::RasterFixture {};

TEST_F(RasterPacket, StatesConstantsAndTheLevelsChangeCounter)
{
    MakeDevice(8, 8);
    PlainStates(Device());
    PacketLog log(&Raster());
    SetDrawSink(&log);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(Device()->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9 *level = nullptr, *back = nullptr;
    texture->GetSurfaceLevel(0, &level);
    Device()->GetRenderTarget(0, &back);
    Device()->SetTexture(0, texture);
    Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    const float constant[4] = {0, 0, 2.5f, 0};
    Device()->SetPixelShaderConstantF(5, constant, 1);
    const std::vector<Vertex> v = {At(0, 0, 8, 8), At(8, 0, 8, 8), At(0, 8, 8, 8)};
    DrawList(Device(), v);
    // A lock, a clear, a copy and a draw into the level each raise its counter.
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    texture->UnlockRect(0);
    DrawList(Device(), v);
    Device()->SetRenderTarget(0, level);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    Device()->SetRenderTarget(0, back);
    DrawList(Device(), v);
    Device()->StretchRect(back, nullptr, level, nullptr, D3DTEXF_NONE);
    DrawList(Device(), v);
    Device()->SetRenderTarget(0, level);
    Device()->SetTexture(0, nullptr);
    DrawList(Device(), v);
    Device()->SetRenderTarget(0, back);
    Device()->SetTexture(0, texture);
    DrawList(Device(), v);
    // Draw 4 had no texture bound.
    ASSERT_EQ(log.mChanges.size(), 6u);
    EXPECT_GT(log.mChanges[1], log.mChanges[0]);  // the lock
    EXPECT_GT(log.mChanges[2], log.mChanges[1]);  // the clear
    EXPECT_GT(log.mChanges[3], log.mChanges[2]);  // the copy
    EXPECT_GT(log.mChanges[5], log.mChanges[3]);  // the draw into it
    EXPECT_EQ(log.mMinFilter, (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(log.mColourOp, (DWORD)D3DTOP_ADD);
    EXPECT_EQ(log.mConstant, 2.5f);
    EXPECT_EQ(log.mFrame, 0u);
    Device()->SetTexture(0, nullptr);
    SetDrawSink(&Raster());
    back->Release();
    level->Release();
    texture->Release();
}

} // namespace
