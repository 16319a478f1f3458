/*
 * Builds, publishes and frees the textures and vertex buffers the renderer makes itself.
 * InitStaticResources refills each texture slot in one order: drop the old name and object, make a
 * new one, register it. That way the registry does not keep a pointer to a deleted texture. The
 * slots live in one function-local record that the init, release and accessor functions share.
 * Highlight ramps take another path: they are made on first request and stay cached until
 * ReleaseStaticResources.
 */
#include "render/device/RenderStaticResources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <new>
#include <string>

#include "core/math/CheckedConversion.h"
#include "core/math/Color.h"
#include "render/device/DiffuseEnvMap.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderLines.h"
#include "render/device/StaticTextures.h"

namespace {
constexpr int kToonFirst = 2;
constexpr int kToonCount = 6;  // ramps for 2 .. 7 levels
// Indices into GetStaticVertexBuffer. The release loop walks 0 to 2, so another index means
// extending it as well.
constexpr int kQuadPositions = 0;
constexpr int kQuadTexCoords = 1;
constexpr int kConstantOne = 2;
constexpr int kConstantOneVerts = 65535;
// FillHighlight's centre (32) and radius (31) are written for this side; change them together.
constexpr int kHighlightSide = 64;

struct StaticResources {
    K5Texture* mpWhite = nullptr;
    K5Texture* mpDefault = nullptr;
    K5Texture* mpLookup = nullptr;
    K5Texture* mpDiffuseEnv = nullptr;
    K5Texture* mpDiffuseBumpEnv = nullptr;
    K5Texture* mpToon[kToonCount] = {};
    // Held by value: map nodes do not move on insertion, so pointers handed out earlier stay valid
    // until the map is cleared.
    std::map<int, K5Texture> mHighlights;
};

StaticResources& Resources()
{
    static StaticResources resources;
    return resources;
}

// The name leaves the registry before the object dies, so a lookup cannot return a deleted
// texture. The slot is taken by reference and ends up null, which makes a second call harmless.
// Pass a null name for a texture that was not registered.
void FreeTexture(K5Texture*& texture, const char* name)
{
    if (name)
        RegisterStaticTexture(name, nullptr);
    delete texture;
    texture = nullptr;
}

void Publish(K5Texture* texture, const char* name)
{
    // After a failed allocation the name simply stays absent, since FreeTexture has already
    // removed it.
    if (!texture)
        return;
    texture->mName = name;
    RegisterStaticTexture(name, texture);
}

K5Texture* NewSolid(const Color& color)
{
    K5Texture* texture = new (std::nothrow) K5Texture();
    if (texture)
        texture->CreateSolidColor(color);
    return texture;
}

std::string ToonName(int levels) { return "ToonTexture_" + std::to_string(levels); }

// With repeatFirst, vertices points at a single vertex that is copied to the whole buffer;
// otherwise it must hold count * size bytes, such as 4 * 12 = 48 for the quad positions. When the
// lock fails nothing is written.
void FillBuffer(K5VertexBuffer& buffer, int32_t count, int32_t size, int32_t type, const void* vertices,
                bool repeatFirst)
{
    buffer.Create(count, size, type);
    if (!buffer.Lock())
        return;
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    if (repeatFirst)
        buffer.SetAllVertices(bytes);
    else
        for (int32_t i = 0; i < count; ++i)
            buffer.SetVertex(i, bytes + (size_t)i * size);
    buffer.Unlock();
}

// Radial falloff: bright in the centre, zero at and beyond the rim, sharper for higher gloss.
void FillHighlight(K5Texture& texture, float gloss)
{
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(texture.LockRect(&pitch, 0));
    if (!bits)
        return;
    // In single precision, as the formula is given.
    const float exponent = 1.0f + 1.0f / (gloss * gloss);
    // The exponent is 2 for gloss 1 and 5 for gloss 0.5. Halfway to the rim the cosine is about
    // 0.707, so those ramps give roughly 0.5 and 0.18 there.
    for (int i = 0; i < kHighlightSide; ++i) {
        // Rows are stepped by the locked pitch, which may be larger than 64 * 4 bytes.
        uint8_t* row = bits + (size_t)i * pitch;
        for (int j = 0; j < kHighlightSide; ++j) {
            const float di = (float)(i - 32), dj = (float)(j - 32);
            // The centre is texel 32, so offsets run from -32 to 31 and r is at least 1 along all
            // four edges. The cut at 0.984375 (about 30.5 texels) therefore leaves the whole
            // border black.
            const float r = sqrtf(di * di + dj * dj) / 31.0f;
            float v = 0.0f;
            if (r < 0.984375f)
                v = powf(std::max(cosf(r * 0.5f * 3.14159265f), 0.0f), exponent);
            const int b = std::clamp((int)CheckedToInt32(v * 255.0f), 0, 255);
            uint8_t* texel = row + (size_t)j * 4;
            texel[0] = texel[1] = texel[2] = (uint8_t)b;
            texel[3] = 255;
        }
    }
    texture.UnlockRect(0);
    // Comes after the unlock, once level 0 holds its final texels.
    texture.GenerateMipMaps();
}
} // namespace

void RenderDevice::InitStaticResources()
{
    render_device::JournalStep("InitStaticResources");
    StaticResources& r = Resources();

    FreeTexture(r.mpWhite, "Static White Texture");
    r.mpWhite = NewSolid(Color(1.0f, 1.0f, 1.0f, 1.0f));
    Publish(r.mpWhite, "Static White Texture");

    // The default texture is mid grey despite its name, so an unbound stage does not read black.
    FreeTexture(r.mpDefault, "Static Black Texture");
    r.mpDefault = NewSolid(Color(0.5f, 0.5f, 0.5f, 1.0f));
    Publish(r.mpDefault, "Static Black Texture");

    // Has no name, so it stays out of the registry and is reached through GetStaticLookupTexture.
    FreeTexture(r.mpLookup, nullptr);
    r.mpLookup = new (std::nothrow) K5Texture();
    if (r.mpLookup)
        r.mpLookup->SetupBumpmapLookup(256, 256);

    FreeTexture(r.mpDiffuseEnv, "Static Diffuse Env Map");
    r.mpDiffuseEnv = CreateDiffuseEnvMap(128, 127);
    Publish(r.mpDiffuseEnv, "Static Diffuse Env Map");

    FreeTexture(r.mpDiffuseBumpEnv, "Static Diffuse Bump Lightmap Env Map");
    r.mpDiffuseBumpEnv = CreateDiffuseEnvMap(128, 40);
    Publish(r.mpDiffuseBumpEnv, "Static Diffuse Bump Lightmap Env Map");

    const float positions[4][3] = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
    FillBuffer(GetStaticVertexBuffer(kQuadPositions), 4, 12, 1, positions, false);
    // v runs against y: the corner at y 0 takes v 1 and the one at y 1 takes v 0, which keeps the
    // image upright when y points up.
    const float texCoords[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    FillBuffer(GetStaticVertexBuffer(kQuadTexCoords), 4, 8, 3, texCoords, false);
    const float one = 1.0f;
    FillBuffer(GetStaticVertexBuffer(kConstantOne), kConstantOneVerts, 4, 6, &one, true);

    InitToonTextures();
}

// Slot i holds the ramp for i + 2 levels, from "ToonTexture_2" in slot 0 to "ToonTexture_7" in
// slot 5.
void InitToonTextures()
{
    StaticResources& r = Resources();
    for (int i = 0; i < kToonCount; ++i) {
        const int levels = kToonFirst + i;
        const std::string name = ToonName(levels);
        FreeTexture(r.mpToon[i], name.c_str());
        r.mpToon[i] = new (std::nothrow) K5Texture();
        // A failed allocation ends the loop, and the later slots keep what they held.
        if (!r.mpToon[i])
            break;
        r.mpToon[i]->CreateGradient(64, 64, Color(0.7f, 0.7f, 0.7f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f),
                                    (uint32_t)levels);
        Publish(r.mpToon[i], name.c_str());
    }
}

K5Texture* GetHighlightTexture(float glossiness)
{
    // NaN falls to the low end rather than through the clamp.
    const float g = glossiness >= 0.01f ? std::min(glossiness, 1.0f) : 0.01f;
    // Nearby values share a ramp: 0.501 and 0.509 both give key 50, and whichever is asked for
    // first sets the exponent for both.
    const int key = (int)(g * 100.0f);
    auto& cache = Resources().mHighlights;
    auto found = cache.find(key);
    if (found != cache.end())
        return &found->second;
    K5Texture& texture = cache[key];
    if (texture.Create(kHighlightSide, kHighlightSide, true, true))
        FillHighlight(texture, g);
    return &texture;
}

void RenderDevice::ReleaseStaticResources()
{
    render_device::JournalStep("ReleaseStaticResources");
    StaticResources& r = Resources();
    ReleaseCursorHandles();
    // Ends the life of every pointer GetHighlightTexture has returned.
    r.mHighlights.clear();
    FreeTexture(r.mpWhite, "Static White Texture");
    FreeTexture(r.mpDefault, "Static Black Texture");
    FreeTexture(r.mpDiffuseEnv, "Static Diffuse Env Map");
    FreeTexture(r.mpDiffuseBumpEnv, "Static Diffuse Bump Lightmap Env Map");
    FreeTexture(r.mpLookup, nullptr);
    ForgetDefaultPixelShader();
    // Only the Direct3D buffers go; the K5VertexBuffer objects remain for InitStaticResources to
    // fill again.
    for (int i = 0; i < 3; ++i)
        GetStaticVertexBuffer(i).ReleaseD3DBuffer();
    for (int i = 0; i < kToonCount; ++i)
        FreeTexture(r.mpToon[i], ToonName(kToonFirst + i).c_str());
}

// The texture accessors answer null before the first InitStaticResources and after a release. A
// repeated init replaces the objects, so fetch the pointer again rather than keeping it.
K5Texture* GetStaticWhiteTexture() { return Resources().mpWhite; }
K5Texture* GetStaticDefaultTexture() { return Resources().mpDefault; }
K5Texture* GetStaticLookupTexture() { return Resources().mpLookup; }
K5Texture* GetStaticDiffuseEnvMap() { return Resources().mpDiffuseEnv; }
K5Texture* GetStaticDiffuseBumpLightmapEnvMap() { return Resources().mpDiffuseBumpEnv; }
int GetHighlightTextureCount() { return (int)Resources().mHighlights.size(); }
// The address of a buffer object, so not null even while that buffer is unfilled.
K5VertexBuffer* GetStaticQuadPositions() { return &GetStaticVertexBuffer(kQuadPositions); }
K5VertexBuffer* GetStaticQuadTexCoords() { return &GetStaticVertexBuffer(kQuadTexCoords); }
K5VertexBuffer* GetStaticConstantOneBuffer() { return &GetStaticVertexBuffer(kConstantOne); }
