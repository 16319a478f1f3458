#pragma once
// The 64 engine parameter ids of effects and their names. An effect binds each name it declares
// once, by handle (K5D3DXEffect); the parameter interfaces and the post-effect chain set values
// by id.
#include <cstdint>

constexpr int kEffectParameterCount = 64;

// Texture parameters: diffuse map (33) to glow map (47); their samplers are looked up once.
constexpr int kFirstTextureParameter = 33;
constexpr int kLastTextureParameter = 47;
constexpr int kTextureParameterCount = kLastTextureParameter - kFirstTextureParameter + 1;

// The render-target textures of the post effects (ids 40 to 47). An effect that uses any of them
// keeps the technique it was made with.
constexpr uint64_t kPostEffectTextureParameters = 0xFFull << 40;

// Sets up the name table once; later calls do nothing.
void InitEffectParameterNames();
// The name of the id ("sDiffuseMap" for 33); null outside 0-63.
const char* GetEffectParameterName(int id);
