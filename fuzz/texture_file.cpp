// Loads the input as a texture through the object cache (a fresh cache per input), as the engine
// loads "x.d3dtx": members, the DDS image turned into a device texture, data blocks and nested
// textures. A texture that loads must agree with its own image; it is then written back and read
// again. Nothing may crash, leak or read outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDevice.h"
#include "FuzzEnvironment.h"
#include "render/device/K5Texture.h"
#include "resources/cache/Handle.h"

namespace {

void Check(const K5Texture& texture)
{
    if (texture.HasD3DTexture() != texture.mbHasTextureData)
        std::abort();
    if (texture.HasD3DTexture()) {
        uint32_t w = 0, h = 0;
        texture.GetLevelSize(0, &w, &h);
        if (w != texture.mWidth || h != texture.mHeight || texture.GetLevelCount() != texture.mNumMipLevels)
            std::abort();
    }
    for (const K5Texture* nested : {texture.mpBumpMap, texture.mpNormalMap})
        if (nested)
            Check(*nested);
    for (const auto& entry : texture.mDetailMaps)
        if (entry.second)
            Check(*entry.second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    fuzz::EnsureDevice();
    files.Put("fuzz.d3dtx", std::vector<uint8_t>(data, data + size));
    fuzz::CacheScope cache;
    {
        Handle<K5Texture> handle(String("fuzz.d3dtx"));
        if (K5Texture* texture = handle.GetPtr()) {
            Check(*texture);
            fuzz::WriteAndReadBack(texture, GetMetaClassDescription<K5Texture>());
        }
    }
    return 0;
}
