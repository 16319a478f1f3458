/*
 * Loads, saves and instantiates precompiled effect data. Serialisation runs the generic member
 * pass first and then a hand-written entry list, each number in it stored low byte first; reading
 * and writing must keep that order because nothing in the stream marks where the entries begin. A
 * read error is reported once through FailFxb, which also marks the stream, and the serialise
 * operation then drops the entries gathered so far. GetEffect goes the other way, from a loaded
 * binary to a live effect, and consults the registry before it touches an entry.
 */
#include "render/effects/K5EffectBinary.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "core/console/ConsoleBase.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "platform/d3dx/D3DXEffect.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/K5D3DXEffect.h"
#include "resources/cache/HandleObjectInfo.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {

constexpr int32_t kFxbOpAccepted17 = 17;

// Static storage, so the descriptions filled in by InitMetaClassDescription remain in place after
// it returns.
MetaMemberDescription sFxbMembers[4];
MetaOperationDescription sFxbOps[3];

// Ignores its arguments; installed so that operation 17 succeeds on this type without doing
// anything.
MetaOpResult AcceptFxb(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

bool WriteFxbWord(MetaStream* stream, uint32_t value)
{
    // Shifting fixes the byte order whatever the host's is: 258 (0x0102) is stored as 2, 1, 0, 0.
    const uint8_t word[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    return stream->WriteData(word, 4) == 4;
}

bool ReadFxbWord(MetaStream* stream, uint32_t* value)
{
    uint8_t word[4] = {};
    // A short read leaves the caller's value untouched.
    if (stream->ReadData(word, 4) != 4)
        return false;
    *value = (uint32_t)word[0] | ((uint32_t)word[1] << 8) | ((uint32_t)word[2] << 16) | ((uint32_t)word[3] << 24);
    return true;
}

// A binary that does not read whole: one "Render" line naming it, and the stream marked failed,
// so that the cache does not keep a half-read binary.
bool FailFxb(const K5EffectBinary& binary, MetaStream* stream, const char* reason)
{
    // A stream without a name is reported under the effect name instead.
    ConsoleOut(kConsoleLevelNotice, "Render") << "Effect binary \""
                                              << (stream->mName.empty() ? binary.mEffectName : stream->mName)
                                              << "\": " << reason << "\n";
    stream->SetFailed();
    return false;
}

// Data the effect library refuses: its reason, with the binary's file, as for a binary that
// fails to load.
void LogRefusedData(const K5EffectBinary& binary, ID3DXBuffer* errors)
{
    // A binary that was not given a cache entry has no object info, so the effect name stands in
    // for the file.
    const HandleObjectInfo* info = binary.GetHandleObjectInfo();
    const String& file = info && !info->mObjectName.empty() ? info->mObjectName : binary.mEffectName;
    std::string reason;
    if (errors && errors->GetBufferPointer()) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        // The length is bounded by the buffer size, so text without a terminating zero is not read
        // past its end.
        reason.assign(text, strnlen(text, errors->GetBufferSize()));
    }
    if (reason.empty())
        reason = "the effect library gives no reason";
    ConsoleOut(kConsoleLevelNotice, "Render") << "Effect binary \"" << file << "\": " << reason << "\n";
}

bool ReadFxbEntries(K5EffectBinary& binary, MetaStream* stream)
{
    uint32_t count = 0;
    if (!ReadFxbWord(stream, &count))
        return FailFxb(binary, stream, "the entry count is missing");
    // An entry takes at least its 8 header bytes, so 3 entries need 24 bytes left and are refused
    // when only 20 remain. The product is taken in 64 bits so that a huge count cannot wrap round
    // to a small one.
    if (count > K5EffectBinary::kMaxEntries || (uint64_t)count * 8 > stream->GetRemainingBytes())
        return FailFxb(binary, stream, "more entries than the file can hold");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t platform = 0, size = 0;
        if (!ReadFxbWord(stream, &platform) || !ReadFxbWord(stream, &size))
            return FailFxb(binary, stream, "an entry header is cut short");
        // Must come before the vector is sized, since the size comes straight from the file.
        // Exactly 1,048,576 bytes still passes.
        if (size > K5EffectBinary::kMaxEntryBytes || size > stream->GetRemainingBytes())
            return FailFxb(binary, stream, "an entry is larger than the bytes left");
        std::vector<uint8_t> data(size);
        if (size > 0 && stream->ReadData(data.data(), size) != size)
            return FailFxb(binary, stream, "an entry is cut short");
        // Tested only after the data has been read: the stream must stand at the next entry's
        // header before the loop goes on.
        if (platform != K5EffectBinary::kPlatformPC && platform != K5EffectBinary::kPlatformOther) {
            ConsoleOut(kConsoleLevelNotice, "Render") << "WARNING - unknown/unsupported fx binary format: " << platform
                                                      << "\n";
            continue;
        }
        auto* entry = new K5EffectBinary::Entry;
        entry->mPlatform = platform;
        entry->mData = std::move(data);
        // The list takes the entry over; ClearEntries is what deletes it.
        binary.GetEntries().AddTail(entry);
    }
    return true;
}

bool WriteFxbEntries(K5EffectBinary& binary, MetaStream* stream)
{
    bool ok = WriteFxbWord(stream, (uint32_t)binary.GetEntries().GetCount());
    for (K5EffectBinary::Entry* e = binary.GetEntries().GetHead(); e; e = LinkedList<K5EffectBinary::Entry, 0>::Next(e)) {
        // The earlier result is tested last, so a failure does not stop later entries from being
        // attempted, yet the final answer stays false.
        ok = WriteFxbWord(stream, e->mPlatform) && WriteFxbWord(stream, e->GetSize()) && ok;
        if (e->GetSize() > 0)
            ok = stream->WriteData(e->mData.data(), e->GetSize()) == e->GetSize() && ok;
    }
    return ok;
}

} // namespace

K5EffectBinary::~K5EffectBinary() { ClearEntries(); }

void K5EffectBinary::AddEntry(uint32_t platform, const void* data, uint32_t size)
{
    auto* entry = new Entry;
    entry->mPlatform = platform;
    // Null data or a zero size still appends an entry, an empty one, which CreateEffect later
    // refuses as having no data.
    if (data && size > 0)
        entry->mData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    mEntries.AddTail(entry);
}

void K5EffectBinary::ClearEntries()
{
    while (Entry* e = mEntries.GetHead()) {
        // Unlinked before it is deleted, because the list links are part of the entry itself.
        mEntries.Remove(e);
        delete e;
    }
}

K5Effect* K5EffectBinary::GetEffect()
{
    // An effect already registered under the name wins, even if this binary's data differs from
    // what it was made from.
    if (K5Effect* existing = FindEffectByName(Symbol(mEffectName)))
        return existing;
    // Only the first platform-0 entry is tried; when its creation fails, later ones are not used
    // as a fallback.
    for (Entry* e = mEntries.GetHead(); e; e = LinkedList<Entry, 0>::Next(e))
        if (e->mPlatform == kPlatformPC)
            return CreateEffect(mEffectName, *this, *e);
    ConsoleOut() << "Shader " << mEffectName << " does not support this platform.\n";
    return nullptr;
}

K5D3DXEffect* K5EffectBinary::CreateEffect(const String& name, const K5EffectBinary& binary, const Entry& entry)
{
    if (entry.mPlatform != kPlatformPC) {
        ConsoleOut() << "Can't create shader: " << name << "  UNSPECIFIED PLATFORM" << "\n";
        return nullptr;
    }
    if (entry.mData.empty()) {
        ConsoleOut() << "Can't create shader: " << name << "  MISSING PC COMPILED DATA" << "\n";
        return nullptr;
    }
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    // No macros, include handler or flags are passed, and no effect pool, so parameters are not
    // shared with other effects.
    const HRESULT hr = D3DXCreateEffect(RenderSettings::Get().mpDevice, entry.mData.data(), entry.GetSize(), nullptr,
                                        nullptr, 0, nullptr, &effect, &errors);
    // A success code without an effect counts as failure too. The error text must be logged before
    // its buffer is released.
    if (FAILED(hr) || !effect) {
        LogRefusedData(binary, errors);
        if (errors)
            errors->Release();
        if (effect)
            effect->Release();
        ConsoleOut() << "Can't create shader: " << name << "\n";
        return nullptr;
    }
    // The library can hand back a message buffer on success as well, and it has to be released on
    // this path too.
    if (errors)
        errors->Release();
    // The reference to the D3DX effect is passed on here and not released.
    return K5D3DXEffect::Create(effect, name, binary.mFxFileName);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The array index is the stored position, so reordering the members changes the file form. A new
// member needs a larger array and a higher count in LinkMembers. The class mixes public and
// private data and so is not standard layout, which is why the offsetof warning is silenced around
// this method.
void K5EffectBinary::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "k5fxb";
    Meta::SetMember(sFxbMembers[0], d, "mFxFileName", offsetof(K5EffectBinary, mFxFileName),
                    &GetMetaClassDescription<String>);
    Meta::SetMember(sFxbMembers[1], d, "mFxFileTimestamp", offsetof(K5EffectBinary, mFxFileTimestamp),
                    &GetMetaClassDescription<unsigned long long>);
    Meta::SetMember(sFxbMembers[2], d, "mFlags", offsetof(K5EffectBinary, mFlags),
                    &GetMetaClassDescription<DCArray<String>>);
    Meta::SetMember(sFxbMembers[3], d, "mEffectName", offsetof(K5EffectBinary, mEffectName),
                    &GetMetaClassDescription<String>);
    Meta::LinkMembers(d, sFxbMembers, 4);
    // Takes the place of plain member serialisation for this type; the method calls the generic
    // operation itself for the four members.
    sFxbOps[0] = {eMetaOpSerialize, &K5EffectBinary::MetaOperation_Serialize, nullptr};
    sFxbOps[1] = {eMetaOpSetHandleObjectInfo, &K5EffectBinary::MetaOperation_SetHandleObjectInfo, nullptr};
    sFxbOps[2] = {kFxbOpAccepted17, &AcceptFxb, nullptr};
    Meta::InstallOperations(d, sFxbOps, 3);
}
#pragma GCC diagnostic pop

MetaOpResult K5EffectBinary::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                     MetaMemberDescription* pMember, void* pUserData)
{
    auto* binary = static_cast<K5EffectBinary*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!binary || !stream)
        return eMetaOp_Fail;
    // Reading into a binary that already holds entries replaces them; otherwise the new ones would
    // be appended to the old.
    if (stream->IsReading())
        binary->ClearEntries();
    // When reading, the stream's own state is checked as well, so a failure it recorded counts
    // even if the generic operation did not return one.
    if (Meta::MetaOperation_Serialize(pObj, pDesc, pMember, stream) == eMetaOp_Fail ||
        (stream->IsReading() && stream->Failed())) {
        if (stream->IsReading())
            FailFxb(*binary, stream, "its members are cut short");
        return eMetaOp_Fail;
    }
    const bool ok = stream->IsReading() ? ReadFxbEntries(*binary, stream) : WriteFxbEntries(*binary, stream);
    if (!ok) {
        // Entries read before the error are dropped, so no partial list remains. The same happens
        // after a failed write: the binary in memory is left without entries.
        binary->ClearEntries();
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

MetaOpResult K5EffectBinary::MetaOperation_SetHandleObjectInfo(void* pObj, MetaClassDescription*,
                                                               MetaMemberDescription*, void* pUserData)
{
    if (!pObj)
        return eMetaOp_Fail;
    // Kept as a plain pointer that the destructor does not free. Null is accepted and removes the
    // link.
    static_cast<K5EffectBinary*>(pObj)->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(pUserData);
    return eMetaOp_Succeed;
}

bool WriteEffectBinary(const String& path, K5EffectBinary& binary)
{
    MetaStream stream;
    if (!stream.Open(path, eMetaStream_Write, 0))
        return false;
    // A serialisation failure is recorded on the stream and the stream is still closed; the
    // caller's answer is the result of Close.
    if (Meta::PerformOperation(&binary, GetMetaClassDescription<K5EffectBinary>(), nullptr, eMetaOpSerialize, &stream) !=
        eMetaOp_Succeed)
        stream.SetFailed();
    return stream.Close();
}
