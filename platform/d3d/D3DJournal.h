#pragma once
// 3D-device stand-in: what the device records. While the call journal is on
// (platform/os/OsCallLog.h) each call appends "Device.<Method>" and its arguments as text, and a
// typed record (method and numbers: objects by id, 0 for none) that tests read without parsing.
// While draw recording is on, each draw also keeps a snapshot of the state it drew with. Both
// are off by default and cost nothing then.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/d3d/D3DTypes.h"

namespace os::d3d {

struct CallRecord {
    std::string method;        // "Device.SetRenderState"
    std::vector<double> args;  // integers, floats and object ids, exact
};

struct StreamSnapshot {
    uint32_t buffer = 0;  // object id
    UINT offset = 0;
    UINT stride = 0;
};

struct DrawRecord {
    std::string method;  // DrawPrimitive, DrawIndexedPrimitive, DrawPrimitiveUP
    std::vector<double> args;
    std::vector<DWORD> renderStates;
    std::vector<DWORD> samplerStates;  // 16 samplers x the sampler-state table
    std::vector<DWORD> stageStates;    // 8 stages x the stage-state table
    uint32_t textures[16] = {};
    StreamSnapshot streams[16];
    uint32_t indices = 0;
    std::vector<D3DVERTEXELEMENT9> declaration;  // empty when drawing with an FVF
    DWORD fvf = 0;
    uint32_t vertexShader = 0;
    uint32_t pixelShader = 0;
    D3DMATRIX world, view, projection;
    D3DVIEWPORT9 viewport;
    uint32_t renderTargets[4] = {};
    uint32_t depthStencil = 0;
    std::vector<uint8_t> vertexBytes;  // DrawPrimitiveUP: a copy of the caller's vertices
};

void SetDrawRecording(bool on);
bool IsDrawRecording();
std::vector<CallRecord> TakeCallRecords();
std::vector<DrawRecord> TakeDrawRecords();

// Used by the stand-in.
bool IsJournalWanted();
void Journal(const char* method, std::initializer_list<double> args, const std::string& text = std::string());
void AddDrawRecord(DrawRecord record);

} // namespace os::d3d
