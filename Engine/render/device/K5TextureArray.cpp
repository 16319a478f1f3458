// The description of DCArray<K5Texture>: the array description of every DCArray, with a
// Serialize of its own for reading. The count is checked against the bytes left at the least a
// stored texture takes, room for all of them is reserved at once, and each texture is then made
// and read in place; the array never grows (and so never copies a texture) while it reads.
#include <algorithm>
#include <cstdint>

#include "core/console/ConsoleBase.h"
#include "core/container/DCArray.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/stream/MetaStream.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "render/device/K5Texture.h"

namespace {

using TextureArray = DCArray<K5Texture>;

// The fewest bytes a stored texture takes: its members at the current layout (a changed layout
// may store fewer, so then one byte is all that is assumed).
uint32_t LeastStoredTextureBytes(MetaStream* s)
{
    MetaClassDescription* d = GetMetaClassDescription<K5Texture>();
    MetaStream::VersionEntry* e = s->FindVersion(d);
    if (!e || e->mVersionCrc != d->GetSerializedVersionInfo()->mVersionCrc)
        return 1;
    const bool blocks = s->HasMemberBlocks();
    uint64_t total = 0;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember) {
        MetaClassDescription* t = m->GetMemberTypeDescription();
        if (!Meta::IsMemberSerialized(m, t))
            continue;
        if (blocks && Meta::IsMemberBlocked(m, t))
            total += 4;
        total += Meta::MinimumStoredSize(t, s);
    }
    return (uint32_t)std::clamp<uint64_t>(total, 1, UINT32_MAX);
}

MetaOpResult ReadTextures(TextureArray& a, MetaStream* s)
{
    MetaClassDescription* e = GetMetaClassDescription<K5Texture>();
    const bool failedAtStart = Meta::ContainerStreamFailed(s);
    int32_t count = 0;
    if (!Meta::ReadContainerCount(s, LeastStoredTextureBytes(s), sizeof(K5Texture), count))
        return eMetaOp_Fail;
    if (count <= 0)
        return eMetaOp_Succeed;
    if (a.mCapacity - a.mSize < count) {
        // Textures already held would have to move: only an empty array makes room.
        if (a.mSize > 0 || count > INT32_MAX - a.mCapacity) {
            ConsoleOut(kConsoleLevelNotice, "Render") << "Array of textures: no room for " << count
                                                      << " more textures read after " << a.mSize << "\n";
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
    Meta::WriteContainerCount(s, a.mSize);
    return Meta::RunOnEachElement(a, GetMetaClassDescription<K5Texture>(), eMetaOpSerialize, s);
}

} // namespace

void MetaTypeRegistration<TextureArray>::InitMetaClassDescription(MetaClassDescription& d)
{
    using Description = Meta::DCArrayDescription<TextureArray, K5Texture>;
    Description::Init(d);
    // Init installed the shared array Serialize as the first record; this one takes its place.
    Description::sOps[0].mpOpFn = &SerializeTextures;
}
