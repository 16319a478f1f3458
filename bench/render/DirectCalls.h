#pragma once
// The device calls one run of an engine path makes, kept with the values they left on the device,
// so that a floor issues the same calls directly: shader constants, textures, sampler, stage and
// render states, in their order.
#include <cstddef>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/os/OsCallLog.h"

namespace bench {

class DirectCalls {
public:
    template <class Fn>
    static DirectCalls Record(os::d3d::IDirect3DDevice9* device, Fn run)
    {
        os::SetCallLogEnabled(true);
        os::d3d::TakeCallRecords();
        run();
        const std::vector<os::d3d::CallRecord> records = os::d3d::TakeCallRecords();
        os::TakeCallLog();
        os::SetCallLogEnabled(false);
        return DirectCalls(device, records);
    }

    void Issue() const
    {
        using namespace os::d3d;
        for (const Call& c : mCalls) {
            switch (c.kind) {
            case kConstant: mpDevice->SetVertexShaderConstantF(c.a, mConstants[c.a], c.b); break;
            case kTexture: mpDevice->SetTexture(c.a, mTextures[c.a]); break;
            case kSampler: mpDevice->SetSamplerState(c.a, (D3DSAMPLERSTATETYPE)c.b, c.c); break;
            case kStage: mpDevice->SetTextureStageState(c.a, (D3DTEXTURESTAGESTATETYPE)c.b, c.c); break;
            case kRenderState: mpDevice->SetRenderState((D3DRENDERSTATETYPE)c.a, c.b); break;
            }
        }
    }

    size_t Count() const { return mCalls.size(); }

private:
    enum Kind { kConstant, kTexture, kSampler, kStage, kRenderState };
    struct Call {
        Kind kind;
        os::d3d::DWORD a, b, c;
    };

    DirectCalls(os::d3d::IDirect3DDevice9* device, const std::vector<os::d3d::CallRecord>& records) : mpDevice(device)
    {
        using os::d3d::DWORD;
        for (const os::d3d::CallRecord& r : records) {
            auto arg = [&r](size_t i) { return i < r.args.size() ? (DWORD)r.args[i] : (DWORD)0; };
            if (r.method == "Device.SetVertexShaderConstantF")
                mCalls.push_back({kConstant, arg(0), arg(1), 0});
            else if (r.method == "Device.SetTexture")
                mCalls.push_back({kTexture, arg(0), 0, 0});
            else if (r.method == "Device.SetSamplerState")
                mCalls.push_back({kSampler, arg(0), arg(1), arg(2)});
            else if (r.method == "Device.SetTextureStageState")
                mCalls.push_back({kStage, arg(0), arg(1), arg(2)});
            else if (r.method == "Device.SetRenderState")
                mCalls.push_back({kRenderState, arg(0), arg(1), 0});
        }
        // The values the run left: each register's last value, each stage's texture.
        const auto& live = device->GetLiveState();
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 4; ++k)
                mConstants[i][k] = live.vertexConstants[i][k];
        for (int i = 0; i < 16; ++i)
            mTextures[i] = live.textures[i];
    }

    os::d3d::IDirect3DDevice9* mpDevice;
    std::vector<Call> mCalls;
    float mConstants[256][4];
    os::d3d::IDirect3DBaseTexture9* mTextures[16];
};

} // namespace bench
