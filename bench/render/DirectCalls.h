/*
 * Turns the journal of one run into a compact list of device calls that can be replayed in a timed
 * loop. The constructor translates each record by its method name into a small tagged entry, and
 * the replay walks those entries through one switch. Operands that do not fit an entry's three
 * integers go into side tables, with the entry holding the index. Most arguments come from the
 * journal, but shader constants and transforms are taken from the device after the run, so the
 * translation has to happen before anything else changes the device.
 */
#pragma once
// The device calls one run of an engine path makes, kept with the values they left on the device,
// so that a floor issues the same calls directly, in their order: shader constants, textures,
// sampler, stage and render states, streams, indices, declarations, shaders, transforms,
// viewports, targets, clears, copies, markers, the reads of state and the draws. Objects are
// found again by their journal id among the device's live objects when the run ends; a draw
// from the caller's memory draws zeros of the same size. Calls the journal holds that are none
// of these are counted (Unknown) so that a benchmark can refuse a floor that misses some.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DObject.h"
#include "platform/d3d/D3DResources.h"
#include "platform/os/OsCallLog.h"

namespace bench {

// Holds plain pointers to the device and its objects and takes no references, so both must outlive
// every replay. A texture released between recording and replay would leave a dangling pointer in
// the list.
class DirectCalls {
public:
    // Runs the callback once with the journal on and builds the floor from what it recorded. The
    // callback should bring the engine path to the state to be measured, since only the calls of
    // this single run are replayed.
    template <class Fn>
    static DirectCalls Record(os::d3d::IDirect3DDevice9* device, Fn run)
    {
        os::SetCallLogEnabled(true);
        // The result is dropped on purpose: records from before the run must not become part of
        // the floor.
        os::d3d::TakeCallRecords();
        run();
        const std::vector<os::d3d::CallRecord> records = os::d3d::TakeCallRecords();
        os::TakeCallLog();
        // Switched off before the floor is built and timed, so that replayed calls do not pay for
        // recording.
        os::SetCallLogEnabled(false);
        return DirectCalls(device, records);
    }

    // Replays the list in recorded order. What a, b and c mean depends on the kind, so each case
    // here must agree with the constructor branch that filled the entry.
    void Issue() const
    {
        using namespace os::d3d;
        IDirect3DDevice9* d = mpDevice;
        for (const Call& c : mCalls) {
            switch (c.kind) {
            // Here a is the first register and b the number of registers. The pointer starts at
            // row a and the device reads on through the following rows: a = 10, b = 4 sends rows
            // 10 to 13, 16 floats. The range must therefore end within the table.
            case kConstant: d->SetVertexShaderConstantF(c.a, mConstants[c.a], c.b); break;
            case kPixelConstant: d->SetPixelShaderConstantF(c.a, mPixelConstants[c.a], c.b); break;
            case kTexture: d->SetTexture(c.a, static_cast<IDirect3DBaseTexture9*>(c.object)); break;
            case kSampler: d->SetSamplerState(c.a, (D3DSAMPLERSTATETYPE)c.b, c.c); break;
            case kStage: d->SetTextureStageState(c.a, (D3DTEXTURESTAGESTATETYPE)c.b, c.c); break;
            case kRenderState: d->SetRenderState((D3DRENDERSTATETYPE)c.a, c.b); break;
            case kStream:
                d->SetStreamSource(c.a, static_cast<IDirect3DVertexBuffer9*>(c.object), c.b, c.c);
                break;
            case kIndices: d->SetIndices(static_cast<IDirect3DIndexBuffer9*>(c.object)); break;
            case kDeclaration: d->SetVertexDeclaration(static_cast<IDirect3DVertexDeclaration9*>(c.object)); break;
            case kFvf: d->SetFVF(c.a); break;
            case kVertexShader: d->SetVertexShader(static_cast<IDirect3DVertexShader9*>(c.object)); break;
            case kPixelShader: d->SetPixelShader(static_cast<IDirect3DPixelShader9*>(c.object)); break;
            case kTransform: d->SetTransform((D3DTRANSFORMSTATETYPE)c.a, &mMatrices[c.b]); break;
            case kViewport: d->SetViewport(&mViewports[c.a]); break;
            case kRenderTarget: d->SetRenderTarget(c.a, static_cast<IDirect3DSurface9*>(c.object)); break;
            case kDepthStencil: d->SetDepthStencilSurface(static_cast<IDirect3DSurface9*>(c.object)); break;
            // A rectangle count of 0 clears the whole viewport area. The depth is looked up
            // through c, and the stencil value is 0 whatever the run passed.
            case kClear: d->Clear(0, nullptr, c.a, c.b, mFloats[c.c], 0); break;
            case kStretchRect:
                d->StretchRect(static_cast<IDirect3DSurface9*>(c.object), nullptr,
                               static_cast<IDirect3DSurface9*>(c.object2), nullptr, (D3DTEXTUREFILTERTYPE)c.a);
                break;
            case kBeginEvent: d->BeginEvent(0, mNames[c.a].c_str()); break;
            case kEndEvent: d->EndEvent(); break;
            case kGetRenderTarget: {
                IDirect3DSurface9* s = nullptr;
                // A successful get adds a reference to the surface. Without the release, the count
                // would grow by one with each replay.
                if (d->GetRenderTarget(c.a, &s) == D3D_OK && s)
                    s->Release();
                break;
            }
            case kGetDepthStencil: {
                IDirect3DSurface9* s = nullptr;
                if (d->GetDepthStencilSurface(&s) == D3D_OK && s)
                    s->Release();
                break;
            }
            // The reads of state drop their results; they are issued because the run paid for them
            // too.
            case kGetViewport: {
                D3DVIEWPORT9 v;
                d->GetViewport(&v);
                break;
            }
            case kGetRenderState: {
                DWORD v;
                d->GetRenderState((D3DRENDERSTATETYPE)c.a, &v);
                break;
            }
            case kGetTransform: {
                D3DMATRIX m;
                d->GetTransform((D3DTRANSFORMSTATETYPE)c.a, &m);
                break;
            }
            case kDraw: d->DrawPrimitive((D3DPRIMITIVETYPE)c.a, c.b, c.c); break;
            case kDrawIndexed: {
                const DWORD* x = mDrawArgs[c.a].v;
                d->DrawIndexedPrimitive((D3DPRIMITIVETYPE)x[0], (int32_t)x[1], x[2], x[3], x[4], x[5]);
                break;
            }
            // The draws from memory share one zeroed buffer, as large as the largest of them
            // needs.
            case kDrawUp: d->DrawPrimitiveUP((D3DPRIMITIVETYPE)c.a, c.b, mUpBytes.data(), c.c); break;
            }
        }
    }

    // Counts the calls that are replayed; those in mUnknown are not included.
    size_t Count() const { return mCalls.size(); }
    // The floor: the calls issued once an iteration, their count reported; a run that held calls
    // the floor does not issue reports them as an error rather than a number.
    void Run(benchmark::State& state) const
    {
        for (auto _ : state)
            Issue();
        state.counters["calls"] = (double)Count();
        if (mUnknown.empty())
            return;
        // Names are listed in the order of the run, and a method called several times appears
        // several times.
        std::string error = "calls the floor does not issue:";
        for (const std::string& m : mUnknown)
            error += " " + m;
        state.SkipWithError(error.c_str());
    }

private:
    // A new kind needs a value here, a branch in the constructor and a case in Issue. Without the
    // branch, its calls end up in mUnknown and the benchmark reports an error.
    enum Kind {
        kConstant, kPixelConstant, kTexture, kSampler, kStage, kRenderState, kStream, kIndices, kDeclaration,
        kFvf, kVertexShader, kPixelShader, kTransform, kViewport, kRenderTarget, kDepthStencil, kClear,
        kStretchRect, kBeginEvent, kEndEvent, kGetRenderTarget, kGetDepthStencil, kGetViewport, kGetRenderState,
        kGetTransform, kDraw, kDrawIndexed, kDrawUp
    };
    // One replayed call. The integers hold arguments directly or an index into a side table; the
    // second object is used by StretchRect alone, as its destination.
    struct Call {
        Kind kind;
        os::d3d::DWORD a, b, c;
        os::d3d::Object* object = nullptr;
        os::d3d::Object* object2 = nullptr;
    };
    // The six arguments of an indexed draw in call order: primitive type, base vertex, lowest
    // index, vertex count, first index and primitive count.
    struct DrawArgs {
        os::d3d::DWORD v[6];
    };

    DirectCalls(os::d3d::IDirect3DDevice9* device, const std::vector<os::d3d::CallRecord>& records) : mpDevice(device)
    {
        using namespace os::d3d;
        // Built after the run, so objects created during it are found too if they are still alive.
        std::unordered_map<uint32_t, Object*> live;
        ForEachLiveObject([](Object* o, void* map) { (*static_cast<std::unordered_map<uint32_t, Object*>*>(map))[o->GetId()] = o; },
                          &live);
        // Journal arguments are doubles, so the id is converted back first. An id with no live
        // object gives null, and the call is then issued with null in that place.
        auto find = [&live](double id) -> Object* {
            auto it = live.find((uint32_t)id);
            return it == live.end() ? nullptr : it->second;
        };
        const LiveState& state = device->GetLiveState();
        mCalls.reserve(records.size());
        for (const CallRecord& r : records) {
            // Goes through a signed 64-bit integer because converting a negative double straight
            // to an unsigned type is undefined. A base vertex of -4 becomes 0xFFFFFFFC here, and
            // Issue casts it back to -4. A missing argument reads as 0.
            auto arg = [&r](size_t i) { return i < r.args.size() ? (DWORD)(int64_t)r.args[i] : (DWORD)0; };
            const std::string& m = r.method;
            Call c{kConstant, 0, 0, 0};
            if (m == "Device.SetVertexShaderConstantF")
                c = {kConstant, arg(0), arg(1), 0};
            else if (m == "Device.SetPixelShaderConstantF")
                c = {kPixelConstant, arg(0), arg(1), 0};
            else if (m == "Device.SetTexture")
                c = {kTexture, arg(0), 0, 0, find(r.args[1])};
            else if (m == "Device.SetSamplerState")
                c = {kSampler, arg(0), arg(1), arg(2)};
            else if (m == "Device.SetTextureStageState")
                c = {kStage, arg(0), arg(1), arg(2)};
            else if (m == "Device.SetRenderState")
                c = {kRenderState, arg(0), arg(1), 0};
            else if (m == "Device.SetStreamSource")
                c = {kStream, arg(0), arg(2), arg(3), find(r.args[1])};
            else if (m == "Device.SetIndices")
                c = {kIndices, 0, 0, 0, find(r.args[0])};
            else if (m == "Device.SetVertexDeclaration")
                c = {kDeclaration, 0, 0, 0, find(r.args[0])};
            else if (m == "Device.SetFVF")
                c = {kFvf, arg(0), 0, 0};
            else if (m == "Device.SetVertexShader")
                c = {kVertexShader, 0, 0, 0, find(r.args[0])};
            else if (m == "Device.SetPixelShader")
                c = {kPixelShader, 0, 0, 0, find(r.args[0])};
            else if (m == "Device.SetTransform") {
                // The value the run left on the device for that transform.
                const DWORD t = arg(0);
                // Types other than view and projection take the world matrix. A transform set
                // twice in the run gets two entries, both with its final matrix.
                mMatrices.push_back(t == D3DTS_VIEW ? state.view : t == D3DTS_PROJECTION ? state.projection : state.world);
                c = {kTransform, t, (DWORD)(mMatrices.size() - 1), 0};
            } else if (m == "Device.SetViewport") {
                // Unlike transforms, viewports come from the journal, so each call keeps its own
                // rectangle. A record without a depth range gets 0 to 1.
                D3DVIEWPORT9 v;
                v.X = arg(0), v.Y = arg(1), v.Width = arg(2), v.Height = arg(3);
                v.MinZ = r.args.size() > 4 ? (float)r.args[4] : 0.0f;
                v.MaxZ = r.args.size() > 5 ? (float)r.args[5] : 1.0f;
                mViewports.push_back(v);
                c = {kViewport, (DWORD)(mViewports.size() - 1), 0, 0};
            } else if (m == "Device.SetRenderTarget")
                c = {kRenderTarget, arg(0), 0, 0, find(r.args[1])};
            else if (m == "Device.SetDepthStencilSurface")
                c = {kDepthStencil, 0, 0, 0, find(r.args[0])};
            else if (m == "Device.Clear") {
                // The depth is a fraction, which an integer field would cut off, so it is kept in
                // the float table.
                mFloats.push_back(r.args.size() > 3 ? (float)r.args[3] : 1.0f);
                c = {kClear, arg(1), arg(2), (DWORD)(mFloats.size() - 1)};
            } else if (m == "Device.StretchRect")
                c = {kStretchRect, arg(2), 0, 0, find(r.args[0]), find(r.args[1])};
            else if (m == "Device.BeginEvent") {
                // The marker's text is not carried over; the replay passes an empty name.
                mNames.push_back(std::string());
                c = {kBeginEvent, (DWORD)(mNames.size() - 1), 0, 0};
            } else if (m == "Device.EndEvent")
                c = {kEndEvent, 0, 0, 0};
            else if (m == "Device.GetRenderTarget")
                c = {kGetRenderTarget, arg(0), 0, 0};
            else if (m == "Device.GetDepthStencilSurface")
                c = {kGetDepthStencil, 0, 0, 0};
            else if (m == "Device.GetViewport")
                c = {kGetViewport, 0, 0, 0};
            else if (m == "Device.GetRenderState")
                c = {kGetRenderState, arg(0), 0, 0};
            else if (m == "Device.GetTransform")
                c = {kGetTransform, arg(0), 0, 0};
            else if (m == "Device.DrawPrimitive")
                c = {kDraw, arg(0), arg(1), arg(2)};
            else if (m == "Device.DrawIndexedPrimitive") {
                mDrawArgs.push_back({{arg(0), arg(1), arg(2), arg(3), arg(4), arg(5)}});
                c = {kDrawIndexed, (DWORD)(mDrawArgs.size() - 1), 0, 0};
            } else if (m == "Device.DrawPrimitiveUP") {
                // The size is vertex count times stride: two listed triangles with a stride of 20
                // need 6 * 20 = 120 bytes. The buffer only grows, and the added bytes are zero.
                const uint64_t bytes = os::d3d::VerticesOf((os::d3d::D3DPRIMITIVETYPE)arg(0), arg(1)) * arg(2);
                if (bytes > mUpBytes.size())
                    mUpBytes.resize(bytes);
                c = {kDrawUp, arg(0), arg(1), arg(2)};
            } else {
                // Skips the push below, so the placeholder entry never reaches the list.
                mUnknown.push_back(m);
                continue;
            }
            mCalls.push_back(c);
        }
        // The values the run left: each register's last value.
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 4; ++k)
                mConstants[i][k] = state.vertexConstants[i][k];
        // Both tables are copied whole, so an upload of any register range finds its rows by
        // register number. Registers uploaded several times in the run are replayed with their
        // last value each time.
        for (int i = 0; i < 224; ++i)
            for (int k = 0; k < 4; ++k)
                mPixelConstants[i][k] = state.pixelConstants[i][k];
    }

    os::d3d::IDirect3DDevice9* mpDevice;
    std::vector<Call> mCalls;
    // Entries refer to these tables by index because pointers into them would dangle when a vector
    // grows.
    std::vector<os::d3d::D3DMATRIX> mMatrices;
    std::vector<os::d3d::D3DVIEWPORT9> mViewports;
    std::vector<float> mFloats;
    std::vector<std::string> mNames;
    std::vector<DrawArgs> mDrawArgs;
    std::vector<uint8_t> mUpBytes;
    std::vector<std::string> mUnknown;
    float mConstants[256][4];
    float mPixelConstants[224][4];
};

} // namespace bench
