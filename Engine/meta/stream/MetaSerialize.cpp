/*
 * Reads and writes described objects member by member and decides whether stored data still has
 * the present layout. GetSerializedVersionInfo builds a record per type and keeps it, with a CRC
 * over member names and member versions. When writing, the default Serialize enters that record in
 * the stream; when reading, it compares CRCs and either walks the present members or follows the
 * stored layout, matching members by name. Nested values come back through PerformOperation, down
 * to the intrinsic operations that InstallIntrinsicSerialize sets.
 */
#include "meta/stream/MetaSerialize.h"

#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaShell.h"
#include "meta/stream/DirectValues.h"
#include "meta/stream/MetaStream.h"
#include "meta/stream/SerializedVersionInfo.h"

namespace Meta {

// Run at the start of each default Serialize, for writing as well as reading and again for nested
// types that use it; null means no callback.
void (*gpCallLoadingCallback)() = nullptr;

// Matches the plain new in GetSerializedVersionInfo.
void DestroyVersionInfo(SerializedVersionInfo* info) { delete info; }

// Fills the record and computes the version CRC. The block mark goes in first, then for each
// serialized member its name and its type's own version CRC, so a rename, a reorder or a change
// deep inside a member type alters the input. A type without a length block and with one int
// member "min" folds in four zero bytes, the three letters, then the four CRC bytes of int.
MetaOpResult MetaOperation_GetVersionInfo(void*, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                          void* pUserData)
{
    auto* r = static_cast<SerializedVersionInfo*>(pUserData);
    if ((pDesc->mFlags & MetaFlag_NotSerialized) || (pMember && (pMember->mFlags & MemberFlag_NotSerialized)))
        return eMetaOp_Invalid;
    r->mTypeSymbol = pDesc->mTypeSymbol;
    r->mSize = pDesc->mClassSize;
    r->mbBlocked = !(pDesc->mFlags & MetaFlag_NoLengthBlock);
    int32_t mark = r->mbBlocked ? -1 : 0;
    uint32_t crc = ComputeCRC32(r->mVersionCrc, &mark, 4);
    for (MetaMemberDescription* n = pDesc->mpFirstMember; n; n = n->mpNextMember) {
        if (n->mFlags & MemberFlag_NotSerialized)
            continue;
        MetaClassDescription* t = n->GetMemberTypeDescription();
        if (!t || (t->mFlags & MetaFlag_NotSerialized))
            continue;
        SerializedVersionMemberDesc m;
        m.mName = n->mpName;
        m.mTypeSymbol = t->mTypeSymbol;
        m.mSize = t->mClassSize;
        // The same test decides on a block when the member is written, so the record tells a later
        // reader whether one surrounds the value.
        m.mbBlocked = IsMemberBlocked(n, t);
        m.mVersionCrc = t->GetSerializedVersionInfo()->mVersionCrc;
        r->mMembers.push_back(m);
        crc = ComputeCRC32(crc, n->mpName, (uint32_t)std::char_traits<char>::length(n->mpName));
        // Laid out low byte first by hand, so the CRC does not depend on the machine's byte order:
        // 0x11223344 goes in as 44 33 22 11.
        uint8_t le[4] = {(uint8_t)m.mVersionCrc, (uint8_t)(m.mVersionCrc >> 8), (uint8_t)(m.mVersionCrc >> 16),
                         (uint8_t)(m.mVersionCrc >> 24)};
        crc = ComputeCRC32(crc, le, 4);
    }
    r->mVersionCrc = crc;
    return eMetaOp_Succeed;
}

static MetaOpResult SerializeMember(MetaStream* s, MetaClassDescription* t, void* p, MetaMemberDescription* m)
{
    return PerformOperation(p, t, m, eMetaOpSerialize, s);
}

namespace {
// Counts one changed-layout read of the stream while it runs.
class ChangedLayoutScope {
public:
    // The count lives on the stream because nested reads share it; the destructor lowers it on
    // each way out of the read.
    explicit ChangedLayoutScope(MetaStream* s) : mpStream(s) { ++mpStream->mChangedLayoutDepth; }
    ~ChangedLayoutScope() { --mpStream->mChangedLayoutDepth; }
    ChangedLayoutScope(const ChangedLayoutScope&) = delete;
    ChangedLayoutScope& operator=(const ChangedLayoutScope&) = delete;

private:
    MetaStream* mpStream;
};
} // namespace

// Default Serialize of a described type. Types and members marked as not serialized answer
// Invalid, which the loops below do not count as an error, since they test for Fail only.
MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                     void* pUserData)
{
    auto* s = static_cast<MetaStream*>(pUserData);
    if (gpCallLoadingCallback)
        gpCallLoadingCallback();
    if ((pDesc->mFlags & MetaFlag_NotSerialized) || (pMember && (pMember->mFlags & MemberFlag_NotSerialized)))
        return eMetaOp_Invalid;
    SerializedVersionInfo* v = pDesc->GetSerializedVersionInfo();
    bool changed = false;
    MetaStream::VersionEntry entry;
    if (s->IsWriting()) {
        s->AddVersion(v);
    } else {
        MetaStream::VersionEntry* e = s->FindVersion(pDesc);
        if (!e) {
            s->SetFailed();
            ConsoleOut(kConsoleLevelMessage) << "(\"" << s->mName << "\") Version information \"" << pDesc->GetTypeName()
                          << "\" not found.\n";
            return eMetaOp_Fail;
        }
        entry = *e;
        changed = e->mVersionCrc != v->mVersionCrc;
    }
    // Only a stream being read can lack member blocks; writing puts them in.
    bool noBlocks = s->IsReading() && !s->HasMemberBlocks();
    bool ok = true;
    char* base = static_cast<char*>(pObj);

    if (!changed) {
        // A failed read still goes on while bytes remain; the walk ends early only once the stream
        // has failed and is used up.
        for (MetaMemberDescription* n = pDesc->mpFirstMember; n && !(s->IsReading() && s->Failed() && s->GetRemainingBytes() == 0); n = n->mpNextMember) {
            MetaClassDescription* t = n->GetMemberTypeDescription();
            if (!IsMemberSerialized(n, t))
                continue;
            bool blocked = IsMemberBlocked(n, t);
            if (blocked && !noBlocks)
                s->BeginBlock();
            // The call stands left of && so that later members are still processed after one has
            // failed.
            ok = SerializeMember(s, t, base + n->mOffset, n) != eMetaOp_Fail && ok;
            if (blocked && !noBlocks)
                s->EndBlock();
        }
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    // A stored layout may lead back to itself through its members' types: the nesting is bounded.
    if (s->mbChangedLayoutTooDeep)
        return eMetaOp_Fail;
    // The outermost changed read sees depth 0, so kMaxChangedLayoutDepth of them may nest and the
    // next is refused. The flag also ends the member loops of the enclosing reads.
    if (s->mChangedLayoutDepth >= MetaStream::kMaxChangedLayoutDepth) {
        s->mbChangedLayoutTooDeep = true;
        s->SetFailed();
        ConsoleOut(kConsoleLevelMessage) << "(\"" << s->mName << "\") Version information \"" << pDesc->GetTypeName()
                      << "\" nests changed layouts deeper than " << MetaStream::kMaxChangedLayoutDepth << " levels.\n";
        return eMetaOp_Fail;
    }
    // Looked up by the type and CRC the stream carried, so it describes the layout of the data and
    // not the present one.
    SerializedVersionInfo* old = SerializedVersionInfo::RetrieveCompiledVersionInfo(entry.mTypeSymbol, entry.mVersionCrc);
    if (!old)
        return eMetaOp_Fail;
    ChangedLayoutScope scope(s);
    // Runs in stored order, because that is the order of the bytes. A member found only in the
    // present layout is not visited and keeps the value the object already had.
    for (const SerializedVersionMemberDesc& o : old->mMembers) {
        if ((s->Failed() && s->GetRemainingBytes() == 0) || s->mbChangedLayoutTooDeep)
            break;
        MetaMemberDescription* n = pDesc->GetMemberDescription(o.mName);
        MetaClassDescription* t = n ? n->GetMemberTypeDescription() : nullptr;
        bool skip = !n || !IsMemberSerialized(n, t);
        bool useBlock = o.mbBlocked && !noBlocks;
        if (!skip && t->MatchesSymbol(o.mTypeSymbol)) {
            // Without a block, the distance read is the check: a member recorded with size 4 must
            // move the position by 4, or the stream is marked failed. Symbol is exempt because a
            // debug text may follow its CRC, so its stored length varies.
            int32_t start = s->GetLogicalPosition();
            if (useBlock)
                s->BeginBlock();
            ok = SerializeMember(s, t, base + n->mOffset, n) != eMetaOp_Fail && ok;
            if (useBlock)
                s->EndBlock();
            else if (t != GetMetaClassDescription<Symbol>() && (uint32_t)(s->GetLogicalPosition() - start) != o.mSize)
                s->SetFailed();
            continue;
        }
        if (!skip) {
            ConsoleOut(kConsoleLevelDetail) << "(\"" << s->mName << "\") The type of " << o.mName << " has changed.\n";
            // The value is read as the type it was stored with into a temporary object, and the
            // present type converts from that. If the old type is unknown or its New answers null,
            // control falls through to the skip below.
            MetaClassDescription* q = MetaClassDescription::FindBySymbol(o.mTypeSymbol);
            void* temp = q ? q->New() : nullptr;
            if (temp) {
                int32_t start = s->GetLogicalPosition();
                if (useBlock)
                    s->BeginBlock();
                // No member is passed, since n describes the present type and not the stored one.
                ok = SerializeMember(s, q, temp, nullptr) != eMetaOp_Fail && ok;
                MetaTypedObject request{temp, q};
                ok = PerformOperation(base + n->mOffset, t, nullptr, eMetaOpConvertFrom, &request) != eMetaOp_Fail && ok;
                // The temporary ends here, so a ConvertFrom operation must not keep a pointer into
                // it.
                q->Delete(temp);
                if (useBlock)
                    s->EndBlock();
                else if ((uint32_t)(s->GetLogicalPosition() - start) != o.mSize)
                    s->SetFailed();
                continue;
            }
        }
        // Skip the stored member.
        if (useBlock)
            s->BeginBlock();
        // Only the handler added last is asked. One that answers false must leave the position
        // alone for a member without a block, because the skip below counts mSize bytes from
        // wherever the stream stands.
        if (!s->mMissingTypeHandlers.empty()) {
            const MetaStream::MissingTypeHandler& h = s->mMissingTypeHandlers.back();
            if (h.mpFn && h.mpFn(s, &o, h.mpUserWord)) {
                if (useBlock)
                    s->EndBlock();
                continue;
            }
        }
        if (!o.mbBlocked) {
            s->Skip((int32_t)o.mSize);
        } else if (useBlock) {
            // The block's mark leads to its end, whatever the length of the value inside.
            s->SeekToBlockMark();
            s->EndBlock();
        }
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOpResult MetaOperation_Load(void*, MetaClassDescription* pDesc, MetaMemberDescription*, void* pUserData)
{
    // Cleared first, so the early returns report no object. An Open that answers false without
    // marking the stream failed gives Succeed, so callers must check mbLoaded as well as the
    // result.
    auto* r = static_cast<MetaLoadRequest*>(pUserData);
    r->mbLoaded = false;
    r->mpObject = nullptr;
    MetaStream stream;
    if (!stream.Open(r->mName, eMetaStream_Read, 0))
        return stream.Failed() ? eMetaOp_Fail : eMetaOp_Succeed;
    // A type whose New answers null (one that only its owner creates) loads as "done, no object".
    void* obj = pDesc->New();
    if (obj && (PerformOperation(obj, pDesc, nullptr, eMetaOpSerialize, &stream) == eMetaOp_Fail || stream.Failed())) {
        // A failed read leaves no half-read object behind and is not marked loaded.
        pDesc->Delete(obj);
        stream.Close();
        return eMetaOp_Fail;
    }
    stream.Close();
    r->mpObject = obj;
    r->mbLoaded = true;
    return stream.Failed() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// ---- Intrinsic Serialize ----
namespace {

// Stores a number as Bytes bytes of type Stored, at most 8, in the machine's byte order. Where
// long has 8 bytes it is narrowed to int32_t, so only values in that range come back unchanged. A
// short read fails before the target is touched.
template <class T, class Stored, int Bytes>
MetaOpResult SerializeScalar(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* s = static_cast<MetaStream*>(u);
    uint8_t bytes[8] = {};
    if (s->IsWriting()) {
        Stored v = (Stored)*static_cast<T*>(p);
        std::memcpy(bytes, &v, Bytes);
        s->WriteData(bytes, Bytes);
    } else {
        if (s->ReadData(bytes, Bytes) != Bytes)
            return eMetaOp_Fail;
        Stored v;
        std::memcpy(&v, bytes, Bytes);
        *static_cast<T*>(p) = (T)v;
    }
    return eMetaOp_Succeed;
}

MetaOpResult SerializeBool(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* s = static_cast<MetaStream*>(u);
    if (s->IsWriting()) {
        char c = *static_cast<bool*>(p) ? '1' : '0';
        s->WriteData(&c, 1);
    } else {
        char c = 0;
        // A missing byte leaves the value as it was; a byte other than '1' reads as false.
        if (s->ReadData(&c, 1) != 1)
            return eMetaOp_Fail;
        *static_cast<bool*>(p) = c == '1';
    }
    return eMetaOp_Succeed;
}

MetaOpResult SerializeStringOp(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* s = static_cast<MetaStream*>(u);
    s->SerializeString(*static_cast<String*>(p));
    // Failed covers the whole stream, so an earlier failure also makes a string read answer Fail.
    return (s->IsReading() && s->Failed()) ? eMetaOp_Fail : eMetaOp_Succeed;
}

} // namespace

// Recognises a type by the address of its installed operation, so a type with a Serialize of its
// own gets kNone. kWord needs the value in memory to equal its stored bytes; long also stores four
// bytes but may be wider in memory, so it is left out.
DirectForm GetDirectForm(MetaClassDescription* type)
{
    const MetaOperation fn = type ? type->GetOperationSpecialization(eMetaOpSerialize) : nullptr;
    if (!fn)
        return DirectForm::kNone;
    if (fn == &SerializeScalar<int, int32_t, 4> || fn == &SerializeScalar<unsigned int, uint32_t, 4> ||
        fn == &SerializeScalar<float, float, 4>)
        return DirectForm::kWord;
    if (fn == &SerializeBool)
        return DirectForm::kBool;
    if (fn == &SerializeStringOp)
        return DirectForm::kString;
    if (fn == &MetaOperation_SerializeSymbol)
        return DirectForm::kSymbol;
    return DirectForm::kNone;
}

// GetDirectForm compares against these same instantiations, so changing one here without changing
// it there drops that type to kNone. Symbol's operation is not installed here.
void InstallIntrinsicSerialize()
{
    InstallOperation<float, eMetaOpSerialize>(&SerializeScalar<float, float, 4>);
    InstallOperation<double, eMetaOpSerialize>(&SerializeScalar<double, double, 8>);
    InstallOperation<bool, eMetaOpSerialize>(&SerializeBool);
    InstallOperation<int, eMetaOpSerialize>(&SerializeScalar<int, int32_t, 4>);
    InstallOperation<unsigned int, eMetaOpSerialize>(&SerializeScalar<unsigned int, uint32_t, 4>);
    InstallOperation<char, eMetaOpSerialize>(&SerializeScalar<char, char, 1>);
    InstallOperation<short, eMetaOpSerialize>(&SerializeScalar<short, int16_t, 2>);
    InstallOperation<long, eMetaOpSerialize>(&SerializeScalar<long, int32_t, 4>);
    InstallOperation<unsigned char, eMetaOpSerialize>(&SerializeScalar<unsigned char, uint8_t, 1>);
    InstallOperation<unsigned short, eMetaOpSerialize>(&SerializeScalar<unsigned short, uint16_t, 2>);
    InstallOperation<unsigned long, eMetaOpSerialize>(&SerializeScalar<unsigned long, uint32_t, 4>);
    InstallOperation<String, eMetaOpSerialize>(&SerializeStringOp);
    InstallOperation<unsigned long long, eMetaOpSerialize>(&SerializeScalar<unsigned long long, uint64_t, 8>);
}

} // namespace Meta

// ---- Version records ----

SerializedVersionInfo* MetaClassDescription::GetSerializedVersionInfo()
{
    // The first call fixes the record, so the member list and flags must be complete by then;
    // later changes to them do not reach the CRC.
    if (mpCompiledVersionInfo)
        return mpCompiledVersionInfo;
    auto* r = new SerializedVersionInfo;
    MetaOperation fn = GetOperationSpecialization(eMetaOpGetVersionInfo);
    if (!fn)
        fn = &Meta::MetaOperation_GetVersionInfo;
    // The result is ignored: a type marked as not serialized keeps its record with the initial
    // values.
    fn(nullptr, this, nullptr, r);
    mpCompiledVersionInfo = r;
    return r;
}

