// Opens arbitrary bytes as a meta stream and reads a described record, a container-like run of
// strings and blocks from it. Nothing may crash or read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "resources/files/FileMemory.h"

namespace {
// Its four members have different types, so that a single read goes through the int, String,
// Symbol and float serializers in turn.
struct FuzzRecord {
    int mId = 0;
    String mName;
    Symbol mKey;
    float mWeight = 0.0f;
    static inline MetaMemberDescription sMembers[4];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        const char* names[] = {"mId", "mName", "mKey", "mWeight"};
        size_t offsets[] = {offsetof(FuzzRecord, mId), offsetof(FuzzRecord, mName), offsetof(FuzzRecord, mKey),
                            offsetof(FuzzRecord, mWeight)};
        MetaClassDescriptionGetter getters[] = {&GetMetaClassDescription<int>, &GetMetaClassDescription<String>,
                                                &GetMetaClassDescription<Symbol>, &GetMetaClassDescription<float>};
        // Chains the descriptions in member order. The last one gets a null next pointer, which is
        // what ends a walk over the list.
        for (int i = 0; i < 4; ++i) {
            sMembers[i].mpName = names[i];
            sMembers[i].mOffset = (int32_t)offsets[i];
            sMembers[i].mpHostClass = &d;
            sMembers[i].mpNextMember = i < 3 ? &sMembers[i + 1] : nullptr;
            sMembers[i].mpMemberType.mpGetter = getters[i];
        }
        d.mpFirstMember = &sMembers[0];
    }
};
} // namespace

QV_META_TYPE_NAME(FuzzRecord, "struct FuzzRecord");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The initializer of a function static runs once, on the first input, so later inputs find the
    // serializers already installed.
    static bool sInstalled = [] {
        Meta::InstallIntrinsicSerialize();
        return true;
    }();
    (void)sInstalled;
    MetaStream s;
    s.mMode = eMetaStream_Read;
    auto* f = new FileMemory;
    // An empty input skips the write, as data need not point to anything then. The header is read
    // from an empty file.
    if (size)
        f->Write(data, (int)size);
    // Back to the start after writing, so that the header is read from the input's first byte.
    f->Seek(0, 0);
    s.mpFile = f;
    if (!s.ReadHeader(0))
        return 0;
    // Let the record's type be listed whatever the table says, so the body is read.
    MetaClassDescription* d = GetMetaClassDescription<FuzzRecord>();
    // A version already listed by the input stays as it is, even when its checksum differs from
    // the current one.
    if (!s.FindVersion(d))
        s.mVersions.push_back({d->mTypeSymbol, d->GetSerializedVersionInfo()->mVersionCrc});
    // Failure is tested between rounds only: after a failed read the rest of the round still runs,
    // so each call below also meets a stream that has already failed.
    for (int i = 0; i < 4 && !s.Failed(); ++i) {
        FuzzRecord r;
        Meta::PerformOperation(&r, d, nullptr, eMetaOpSerialize, &s);
        s.BeginBlock();
        String text;
        s.SerializeString(text);
        s.Skip(3);
        s.EndBlock();
    }
    return 0;
}
