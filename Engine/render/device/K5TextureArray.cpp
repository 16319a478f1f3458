// The description of DCArray<K5Texture>: the array description of every DCArray, whose writer it
// keeps, with a reader of its own. Two things differ from the shared reader: a texture has its
// own Serialize, so the stream knows no least size for it and the texture gives it (its members
// at the current layout); and a texture holding a device image is never copied, so room for the
// whole count is made before the first one is read (only an empty array can make it), and the
// array never grows while it reads. Each texture is read by the texture's Serialize.
#include <algorithm>
#include <cstdint>

#include "core/console/ConsoleBase.h"
#include "core/container/DCArray.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/stream/MetaStream.h"
#include "render/device/K5Texture.h"

namespace {

using TextureArray = DCArray<K5Texture>;
using SharedArrayOps = Meta::DynamicArrayOps<TextureArray, K5Texture>;

MetaOpResult ReadTextures(TextureArray& a, MetaStream* s)
{
    MetaClassDescription* e = GetMetaClassDescription<K5Texture>();
    const bool failedAtStart = Meta::ContainerStreamFailed(s);
    int32_t count = 0;
    if (!Meta::ReadContainerCount(s, K5Texture::LeastStoredBytes(s), sizeof(K5Texture), count))
        return eMetaOp_Fail;
    if (count <= 0)
        return eMetaOp_Succeed;
    if (a.mCapacity - a.mSize < count) {
        // Textures already held would have to move: only an empty array makes room.
        if (a.mSize > 0 || count > INT32_MAX - a.mCapacity) {
            ConsoleBase& out = ConsoleOut(kConsoleLevelNotice, "Render");
            if (!s->mName.empty())
                out << "Texture file \"" << s->mName << "\": ";
            out << "Array of textures: no room for " << count << " more textures read after " << a.mSize << "\n";
            s->SetFailed();
            return eMetaOp_Fail;
        }
        a.Reallocate(count);
        if (a.mCapacity < count)
            return eMetaOp_Fail;
    }
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        K5Texture* texture = a.AddDefaultElement();
        if (!texture)
            return eMetaOp_Fail;
        const uint32_t before = Meta::ContainerStreamRemaining(s);
        const bool failed = Meta::RunSerialize(texture, e, s) == eMetaOp_Fail;
        ok = !failed && ok;
        if (Meta::ContainerReadMustStop(s, failedAtStart, before, failed))
            return eMetaOp_Fail;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOpResult SerializeTextures(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    auto& a = *static_cast<TextureArray*>(pObj);
    auto* s = static_cast<MetaStream*>(pUserData);
    if (!Meta::ContainerStreamIsWriting(s))
        return ReadTextures(a, s);
    // Writing appends nothing: the shared writer (the count, then each texture's Serialize).
    return SharedArrayOps::Serialize(a, s, [](TextureArray&) -> K5Texture* { return nullptr; });
}

} // namespace

void MetaTypeRegistration<TextureArray>::InitMetaClassDescription(MetaClassDescription& d)
{
    using Description = Meta::DCArrayDescription<TextureArray, K5Texture>;
    Description::Init(d);
    // Init installed the shared array Serialize as the first record; this one takes its place.
    Description::sOps[0].mpOpFn = &SerializeTextures;
}
