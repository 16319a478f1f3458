/*
 * Implements the type registry, a singly linked list of descriptions, and the queries on a single
 * description. Initialize links a description at the head, and a successful lookup moves its hit
 * there, so repeated lookups end early and the list order changes as the program runs. Casts and
 * inheritance tests walk the members flagged as base classes, resolving member types on demand.
 * Operations and object functions are reached through the description, and shutdown clears each
 * one before emptying the list.
 */
#include "meta/MetaClassDescription.h"

#include <cstring>

#include "core/memory/EngineHeap.h"

static MetaClassDescription* sFirstDescription = nullptr;

MetaClassDescription* MetaMemberDescription::GetMemberTypeDescription()
{
    // The union holds either the getter or its answer, and this flag tells which. A null answer is
    // kept too, so the getter runs at most once per member.
    if (!(mFlags & MemberFlag_TypeResolved)) {
        MetaClassDescriptionGetter getter = mpMemberType.mpGetter;
        mpMemberType.mpDesc = getter ? getter() : nullptr;
        mFlags |= MemberFlag_TypeResolved;
    }
    return mpMemberType.mpDesc;
}

void MetaClassDescription::Initialize(const char* typeInfoName)
{
    mpTypeInfoName = typeInfoName;
    // Two symbols are kept so that lookups match both spellings, for example "DebugString" and
    // "class DebugString".
    mTypeSymbol = Symbol(Meta::CleanTypeName(String(typeInfoName)));
    mTypeInfoSymbol = Symbol(typeInfoName ? typeInfoName : "");
    mFlags |= MetaFlag_Initialized;
    mpNext = sFirstDescription;
    sFirstDescription = this;
}

MetaClassDescription* MetaClassDescription::GetFirstDescription() { return sFirstDescription; }

static MetaClassDescription* MoveToFront(MetaClassDescription* prev, MetaClassDescription* d)
{
    // Without a predecessor the description is already first. Otherwise it is unlinked before its
    // own mpNext is overwritten, or the rest of the list would be lost.
    if (prev) {
        prev->mpNext = d->mpNext;
        d->mpNext = sFirstDescription;
        sFirstDescription = d;
    }
    return d;
}

MetaClassDescription* MetaClassDescription::FindBySymbol(Symbol symbol)
{
    MetaClassDescription* prev = nullptr;
    for (MetaClassDescription* d = sFirstDescription; d; prev = d, d = d->mpNext) {
        if (d->MatchesSymbol(symbol))
            return MoveToFront(prev, d);
    }
    return nullptr;
}

static bool EqualsNoCaseAscii(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (AsciiToLower(*a) != AsciiToLower(*b))
            return false;
    // Equal only if both strings end together, so "lang" does not match "langres".
    return *a == *b;
}

MetaClassDescription* MetaClassDescription::FindByExtension(const char* extension)
{
    // An empty extension names no type, so it is turned away before the walk.
    if (!extension || !*extension)
        return nullptr;
    MetaClassDescription* prev = nullptr;
    for (MetaClassDescription* d = sFirstDescription; d; prev = d, d = d->mpNext) {
        if (d->mpExt && EqualsNoCaseAscii(d->mpExt, extension))
            return MoveToFront(prev, d);
    }
    // Reached only when no description claims the extension itself; these audio formats all share
    // the SoundData type.
    static const char* const kAudioExtensions[] = {"wav", "vox", "aud", "mp3", "ogg",
                                                   "aif", "wma", "wmv", "mid", "mod"};
    for (const char* ext : kAudioExtensions)
        if (std::strcmp(ext, extension) == 0)
            return FindBySymbol(Symbol("SoundData"));
    return nullptr;
}

String MetaClassDescription::GetTypeName() const
{
    if (!mpTypeInfoName)
        return String();
    return Meta::CleanTypeName(String(mpTypeInfoName));
}

MetaMemberDescription* MetaClassDescription::GetMemberDescription(const String& name) const
{
    for (MetaMemberDescription* m = mpFirstMember; m; m = m->mpNextMember)
        if (m->mpName && name == m->mpName)
            return m;
    return nullptr;
}

// Searches depth first and adds up the offsets on the way: a base at offset 8 whose own base lies
// at offset 4 gives pObj + 12. Null means pBase is not among the bases.
void* MetaClassDescription::CastToBaseClass(void* pObj, MetaClassDescription* pBase)
{
    if (this == pBase)
        return pObj;
    for (MetaMemberDescription* m = mpFirstMember; m; m = m->mpNextMember) {
        if (!(m->mFlags & MemberFlag_BaseClass))
            continue;
        MetaClassDescription* t = m->GetMemberTypeDescription();
        if (!t)
            continue;
        if (void* p = t->CastToBaseClass(static_cast<char*>(pObj) + m->mOffset, pBase))
            return p;
    }
    return nullptr;
}

bool MetaClassDescription::IsDerivedFrom(MetaClassDescription* pBase)
{
    if (this == pBase)
        return true;
    if (!pBase)
        return false;
    for (MetaMemberDescription* m = mpFirstMember; m; m = m->mpNextMember) {
        if (!(m->mFlags & MemberFlag_BaseClass))
            continue;
        MetaClassDescription* t = m->GetMemberTypeDescription();
        if (t && t->IsDerivedFrom(pBase))
            return true;
    }
    return false;
}

MetaOperation MetaClassDescription::FindOperation(int32_t id) const
{
    for (MetaOperationDescription* op = mpOperations; op; op = op->mpNext)
        if (op->mId == id)
            return op->mpOpFn;
    return nullptr;
}

void MetaClassDescription::InstallSpecializedMetaOperation(MetaOperationDescription* pOp)
{
    if (!pOp)
        return;
    // The first record installed for an id wins; a later one is left unlinked, which makes
    // repeated installation harmless.
    for (MetaOperationDescription* op = mpOperations; op; op = op->mpNext)
        if (op->mId == pOp->mId)
            return;
    pOp->mpNext = mpOperations;
    mpOperations = pOp;
    // Keeps the shortcut read by GetOperationSpecialization in step with the list.
    if (pOp->mId == eMetaOpSerialize)
        mpSerializeRecord = pOp;
}

void* MetaClassDescription::New()
{
    // Types made only by their owner have no New entry, so callers must expect null.
    if (!mpObjectFunctions || !mpObjectFunctions->New)
        return nullptr;
    return mpObjectFunctions->New();
}

void MetaClassDescription::Delete(void* pObj)
{
    // A null object is ignored here and in Destroy, whereas Construct and CopyConstruct pass their
    // pointers on unchecked.
    if (pObj && mpObjectFunctions && mpObjectFunctions->Delete)
        mpObjectFunctions->Delete(pObj);
}

void MetaClassDescription::Construct(void* pStorage)
{
    if (mpObjectFunctions && mpObjectFunctions->Construct)
        mpObjectFunctions->Construct(pStorage);
}

void MetaClassDescription::CopyConstruct(void* pDest, const void* pSrc)
{
    if (mpObjectFunctions && mpObjectFunctions->CopyConstruct)
        mpObjectFunctions->CopyConstruct(pDest, pSrc);
}

void MetaClassDescription::Destroy(void* pObj)
{
    if (pObj && mpObjectFunctions && mpObjectFunctions->Destroy)
        mpObjectFunctions->Destroy(pObj);
}

void MetaClassDescription::CastToConcreteObject(void** ppObj, MetaClassDescription** ppDesc)
{
    // Without an entry both pointers stay as they were, so the caller goes on with the object it
    // had.
    if (mpObjectFunctions && mpObjectFunctions->CastToConcreteObject)
        mpObjectFunctions->CastToConcreteObject(ppObj, ppDesc);
}

static void ClearValueList(MetaMemberDescription* m)
{
    if (m->mFlags & (MemberFlag_EnumInt | MemberFlag_EnumString)) {
        MetaEnumDescription* e = m->GetEnumValues();
        while (e) {
            // The successor is read first because the record is freed or zeroed below.
            MetaEnumDescription* next = e->mpNext;
            // A heap value owns its name as well, so both blocks are released. Static records are
            // zeroed for reuse.
            if (e->mFlags & kMetaValueHeapAllocated) {
                EngineHeap::Free(const_cast<char*>(e->mpEnumName));
                EngineHeap::Free(e);
            } else {
                *e = MetaEnumDescription{};
            }
            e = next;
        }
    } else if (m->mFlags & MemberFlag_FlagNames) {
        MetaFlagDescription* f = m->GetFlagNames();
        while (f) {
            MetaFlagDescription* next = f->mpNext;
            *f = MetaFlagDescription{};
            f = next;
        }
    }
}

void MetaClassDescription::Clear()
{
    if (mpCompiledVersionInfo)
        Meta::DestroyVersionInfo(mpCompiledVersionInfo);
    // Reset so that the destroyed version record is not used again.
    mpCompiledVersionInfo = nullptr;
    MetaMemberDescription* m = mpFirstMember;
    while (m) {
        MetaMemberDescription* next = m->mpNextMember;
        // Must come before the member is freed or zeroed, since it needs the member's flags and
        // list pointer.
        ClearValueList(m);
        if (m->mFlags & MemberFlag_HeapAllocated) {
            m->~MetaMemberDescription();
            EngineHeap::Free(m);
        } else {
            *m = MetaMemberDescription{};
        }
        m = next;
    }
    mpFirstMember = nullptr;
}

namespace Meta {

String CleanTypeName(const String& name)
{
    String s(name);
    // These words go first because two of them are recognised by their trailing blank; with blanks
    // removed earlier, "class String" would end up as "classString".
    for (const char* remove : {"class ", "struct ", "std::"}) {
        size_t len = std::strlen(remove);
        for (size_t pos = s.find(remove); pos != String::npos; pos = s.find(remove, pos))
            s.erase(pos, len);
    }
    String out;
    out.reserve(s.size());
    // The remaining blanks go, also inside a name: "unsigned long" becomes "unsignedlong".
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f')
            out += c;
    return out;
}

void ReleaseAllDescriptions()
{
    MetaClassDescription* d = sFirstDescription;
    while (d) {
        MetaClassDescription* next = d->mpNext;
        // Clear needs the member list, so it runs before the description is freed or reset.
        d->Clear();
        if (d->mFlags & MetaFlag_HeapAllocated) {
            // A description allocated at run time owns its name, while a static one only points to
            // it.
            EngineHeap::Free(const_cast<char*>(d->mpTypeInfoName));
            d->~MetaClassDescription();
            EngineHeap::Free(d);
        } else {
            *d = MetaClassDescription{};
        }
        d = next;
    }
    // The head still points at a freed or zeroed description after the loop.
    sFirstDescription = nullptr;
}

} // namespace Meta
