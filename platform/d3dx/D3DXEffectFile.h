#pragma once
// The effect payload: what D3DXCreateEffect reads, and the writer that tools and tests use.
// Effect data never carries code: passes name registered programs, and the registers every
// parameter reaches come from those programs.
//
// Layout (integers little-endian, floats IEEE single precision):
//   "QVFX", u32 version 1
//   u32 parameter count (at most 128); per parameter: name, u8 type, u32 elements (1-64; 1 for a
//     texture), then its values: per element 1 float, 4 for a vector, 16 for a matrix (row by
//     row); none for a texture
//   u32 technique count (at most 16); per technique: name, u32 pass count (at most 8); per pass:
//     name, vertex program name, pixel program name (empty for none), u32 macro count (at most 32)
//     and the macro names, u32 state count (at most 64) and per state: u8 kind (0 render, 1
//     sampler, 2 texture stage), u8 sampler or stage (0 for a render state), u32 state, u32 value
//   and no byte more.
// A name is a u8 length and that many bytes: 1 to 63 of A-Z, a-z, 0-9 and '_' (program names
// may be empty, meaning none). Parameter, technique and pass names are unique in their list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os::d3dx {

constexpr uint32_t kEffectPayloadVersion = 1;
constexpr size_t kEffectMaxName = 63;
constexpr size_t kEffectMaxParameters = 128;
constexpr size_t kEffectMaxTechniques = 16;
constexpr size_t kEffectMaxPasses = 8;
constexpr size_t kEffectMaxMacros = 32;
constexpr size_t kEffectMaxStates = 64;
constexpr uint32_t kEffectMaxElements = 64;

enum class EffectParameterType : uint8_t { Float = 0, Vector = 1, Matrix = 2, Texture = 3 };
enum class EffectStateKind : uint8_t { Render = 0, Sampler = 1, Stage = 2 };

struct EffectParameterData {
    std::string name;
    EffectParameterType type = EffectParameterType::Float;
    uint32_t elements = 1;
    std::vector<float> values;  // the initial values; the writer pads or cuts to the type's count
};

struct EffectStateData {
    EffectStateKind kind = EffectStateKind::Render;
    uint8_t index = 0;
    uint32_t state = 0;
    uint32_t value = 0;
};

struct EffectPassData {
    std::string name;
    std::string vertexProgram;
    std::string pixelProgram;
    std::vector<std::string> macros;
    std::vector<EffectStateData> states;  // set in this order
};

struct EffectTechniqueData {
    std::string name;
    std::vector<EffectPassData> passes;
};

struct EffectData {
    std::vector<EffectParameterData> parameters;
    std::vector<EffectTechniqueData> techniques;
};

// Floats a parameter's values take: per element 1, 4 or 16; 0 for a texture.
uint32_t EffectValueCount(EffectParameterType type, uint32_t elements);

// Writes what it is given as it stands, counts and all (tests write unsound payloads with it).
std::vector<uint8_t> WriteEffectPayload(const EffectData& effect);

// Reads a payload and checks its form: the limits, the names, the macro names and the states
// with their ranges; whether the programs exist is the effect's to check. False with the reason
// when the bytes are not sound; nothing is allocated beyond what the bytes left can hold.
bool ReadEffectPayload(const void* data, size_t size, EffectData* effect, std::string* reason);

// Whether a pass may set the state to the value; the reason when not.
bool IsAllowedEffectState(const EffectStateData& state, std::string* reason);

} // namespace os::d3dx
