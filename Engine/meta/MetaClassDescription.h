#pragma once
// Type descriptions and the type registry. Every described type has one MetaClassDescription:
// its name and the two Symbols of that name, class flags and size, members in serialisation
// order, its installed meta operations and the object functions that create, copy and destroy
// objects of the type. All descriptions are chained into one registry list.
#include <cstdint>

#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "meta/MetaOperation.h"

class MetaClassDescription;
struct SerializedVersionInfo;

// Class flags.
enum MetaFlag : uint32_t {
    MetaFlag_NotSerialized = 0x1,
    MetaFlag_NoLengthBlock = 0x2,
    MetaFlag_Container = 0x100,
    MetaFlag_ScriptEnum = 0x200,
    MetaFlag_HeapAllocated = 0x400,
    MetaFlag_ScriptTransient = 0x800,
    MetaFlag_NoObjectState = 0x2000,
    MetaFlag_Enum = 0x8000,
    MetaFlag_Handle = 0x20000,
    MetaFlag_Initialized = 0x20000000,
};

// Member flags.
enum MemberFlag : uint32_t {
    MemberFlag_NotSerialized = 0x1,
    MemberFlag_NoLengthBlock = 0x2,
    MemberFlag_BaseClass = 0x10,
    MemberFlag_EnumInt = 0x40,
    MemberFlag_EnumString = 0x80,
    MemberFlag_HeapAllocated = 0x400,
    MemberFlag_NoObjectState = 0x2000,
    MemberFlag_FlagNames = 0x40000,
    MemberFlag_TypeResolved = 0x10000000,
};

constexpr uint32_t kMetaValueHeapAllocated = 0x400;

// One named value of an enum-like member.
struct MetaEnumDescription {
    const char* mpEnumName = nullptr;
    uint32_t mFlags = 0;
    int32_t mEnumIntValue = 0;
    MetaEnumDescription* mpNext = nullptr;
};

// One named bit of a flags member.
struct MetaFlagDescription {
    const char* mpFlagName = nullptr;
    int32_t mFlagValue = 0;
    MetaFlagDescription* mpNext = nullptr;
};

using MetaClassDescriptionGetter = MetaClassDescription* (*)();

class MetaMemberDescription {
public:
    // The member's type description, resolving the getter on first use.
    MetaClassDescription* GetMemberTypeDescription();

    const char* mpName = nullptr;
    int32_t mOffset = 0;
    uint32_t mFlags = 0;
    MetaClassDescription* mpHostClass = nullptr;
    MetaMemberDescription* mpNextMember = nullptr;
    void* mpValueDescriptions = nullptr;  // MetaEnumDescription* or MetaFlagDescription*
    union {
        MetaClassDescriptionGetter mpGetter;
        MetaClassDescription* mpDesc;
    } mpMemberType = {nullptr};

    MetaEnumDescription* GetEnumValues() const { return static_cast<MetaEnumDescription*>(mpValueDescriptions); }
    MetaFlagDescription* GetFlagNames() const { return static_cast<MetaFlagDescription*>(mpValueDescriptions); }
};

// The six object functions of a type, in table order.
struct MetaObjectFunctions {
    void* (*New)() = nullptr;
    void (*Delete)(void* pObj) = nullptr;
    void (*Construct)(void* pStorage) = nullptr;
    void (*CopyConstruct)(void* pDest, const void* pSrc) = nullptr;
    void (*Destroy)(void* pObj) = nullptr;
    void (*CastToConcreteObject)(void** ppObj, MetaClassDescription** ppDesc) = nullptr;
};

// An object together with its description; the user data of ConvertFrom.
struct MetaTypedObject {
    void* mpObject = nullptr;
    MetaClassDescription* mpDesc = nullptr;
};

class MetaClassDescription {
public:
    MetaClassDescription() = default;

    // First-time set-up: name, the two Symbols, the initialised flag and the link at the head of
    // the registry. Members, operations and size are filled by the caller afterwards.
    void Initialize(const char* typeInfoName);

    static MetaClassDescription* FindBySymbol(Symbol symbol);
    static MetaClassDescription* FindByExtension(const char* extension);
    static MetaClassDescription* GetFirstDescription();

    bool MatchesSymbol(Symbol symbol) const { return symbol == mTypeSymbol || symbol == mTypeInfoSymbol; }
    String GetTypeName() const;
    Symbol GetTypeSymbol() const { return Symbol(GetTypeName()); }
    MetaMemberDescription* GetMemberDescription(const String& name) const;
    void* CastToBaseClass(void* pObj, MetaClassDescription* pBase);
    bool IsDerivedFrom(MetaClassDescription* pBase);
    // Inline for Serialize, which a file of thousands of values asks for once per value. The
    // record is read each time: an installer may give it another function after linking it.
    MetaOperation GetOperationSpecialization(int32_t id) const
    {
        if (id == eMetaOpSerialize && mpSerializeRecord && mpSerializeRecord->mId == eMetaOpSerialize)
            return mpSerializeRecord->mpOpFn;
        return FindOperation(id);
    }
    // The installed operation of that id by a walk of the list; null when there is none.
    MetaOperation FindOperation(int32_t id) const;
    void InstallSpecializedMetaOperation(MetaOperationDescription* pOp);
    bool IsInitialized() const { return (mFlags & MetaFlag_Initialized) != 0; }

    // Object functions; each does nothing (or answers null) without a table entry.
    void* New();
    void Delete(void* pObj);
    void Construct(void* pStorage);
    void CopyConstruct(void* pDest, const void* pSrc);
    void Destroy(void* pObj);
    void CastToConcreteObject(void** ppObj, MetaClassDescription** ppDesc);

    // The type's current serialised layout, built once and kept.
    SerializedVersionInfo* GetSerializedVersionInfo();

    // Frees the cached version record and zeroes (or frees, when allocated at run time) the
    // member and value records.
    void Clear();

    const char* mpExt = nullptr;
    const char* mpTypeInfoName = nullptr;
    Symbol mTypeSymbol;
    Symbol mTypeInfoSymbol;
    uint32_t mFlags = 0;
    uint32_t mClassSize = 0;
    SerializedVersionInfo* mpCompiledVersionInfo = nullptr;
    MetaMemberDescription* mpFirstMember = nullptr;
    // Installed operations, newest first (InstallSpecializedMetaOperation links them).
    MetaOperationDescription* mpOperations = nullptr;
    // The list's Serialize record, kept at hand: a file of thousands of values asks for it once
    // per value.
    MetaOperationDescription* mpSerializeRecord = nullptr;
    MetaClassDescription* mpNext = nullptr;
    const MetaObjectFunctions* mpObjectFunctions = nullptr;
};

namespace Meta {
// A member is stored when its type is known and neither the type nor the member opts out.
inline bool IsMemberSerialized(const MetaMemberDescription* pMember, const MetaClassDescription* pType)
{
    return pType && !(pType->mFlags & MetaFlag_NotSerialized) && !(pMember->mFlags & MemberFlag_NotSerialized);
}

// A stored member sits in a length block unless its type or the member opts out.
inline bool IsMemberBlocked(const MetaMemberDescription* pMember, const MetaClassDescription* pType)
{
    return !(pType->mFlags & MetaFlag_NoLengthBlock) && !(pMember->mFlags & MemberFlag_NoLengthBlock);
}

// Removes "class ", "struct ", "std::" and every blank: "class Map<class String,int,struct
// std::less<class String> >" becomes "Map<String,int,less<String>>".
String CleanTypeName(const String& name);

// Empties the registry at shutdown: run-time records are freed, static ones zeroed, so the next
// getter call builds its description again.
void ReleaseAllDescriptions();

// Destroys a cached version record.
void DestroyVersionInfo(SerializedVersionInfo* info);
} // namespace Meta
