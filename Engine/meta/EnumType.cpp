/*
 * Shared implementation behind the enum templates: it builds an enum's description from its value
 * table and converts values from int and to and from text. The conversions get the named values
 * from the first member of the description, so they work only after FillEnumDescription has run.
 * The templates own the static records and pass in the enum's name, which is used only in
 * messages.
 */
#include "meta/EnumType.h"

#include "core/console/ConsoleBase.h"
#include "meta/MetaObjectFunctions.h"
#include "meta/MetaOperations.h"

namespace Meta {

static MetaEnumDescription* FirstValue(MetaClassDescription* d)
{
    // The value list hangs on mVal, which must therefore stay the first member. A description
    // without members yields an empty list.
    return d->mpFirstMember ? d->mpFirstMember->GetEnumValues() : nullptr;
}

MetaOpResult EnumConvertFrom(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, void* pUserData)
{
    auto* src = static_cast<MetaTypedObject*>(pUserData);
    if (src && src->mpDesc == GetMetaClassDescription<int>()) {
        *static_cast<int*>(pObj) = *static_cast<const int*>(src->mpObject);
        return eMetaOp_Succeed;
    }
    return MetaOperation_ConvertFrom(pObj, pDesc, pMember, pUserData);
}

MetaOpResult EnumFromString(const char* enumName, void* pObj, MetaClassDescription* pDesc, void* pUserData)
{
    const String& text = *static_cast<String*>(pUserData);
    // The comparison is exact, including case. On failure the target object keeps its old value.
    for (MetaEnumDescription* e = FirstValue(pDesc); e; e = e->mpNext) {
        if (e->mpEnumName && text == e->mpEnumName) {
            *static_cast<int*>(pObj) = e->mEnumIntValue;
            return eMetaOp_Succeed;
        }
    }
    ConsoleOut(kConsoleLevelMessage) << "MetaOperation_FromString: " << enumName << " - Enum value \"" << text << "\" not found!\n";
    return eMetaOp_Fail;
}

MetaOpResult EnumToString(const char* enumName, void* pObj, MetaClassDescription* pDesc, void* pUserData)
{
    int value = *static_cast<int*>(pObj);
    // The list runs from the last table entry to the first, so of two names with one value the
    // later wins: with {"eA", 1}, {"eB", 1} the value 1 becomes "eB".
    for (MetaEnumDescription* e = FirstValue(pDesc); e; e = e->mpNext) {
        if (e->mEnumIntValue == value) {
            *static_cast<String*>(pUserData) = e->mpEnumName ? e->mpEnumName : "";
            return eMetaOp_Succeed;
        }
    }
    ConsoleBase& c = ConsoleOut(kConsoleLevelMessage);
    c << "MetaOperation_Totring: " << enumName << " - Value \"";
    if (c.mbEnabled)
        c << value;
    c << "\" not found!\n";
    return eMetaOp_Fail;
}

void FillEnumDescription(MetaClassDescription& d, MetaMemberDescription* members, MetaEnumDescription* values,
                         const MetaEnumValue* table, size_t count, MetaOperationDescription* ops)
{
    // One function table serves every enum type, since each object is a single 32-bit word.
    static const MetaObjectFunctions sFunctions{&NewWord, &EngineOperatorDelete, &ConstructNothing,
                                                &CopyWord, &DestroyNothing, nullptr};
    d.mClassSize = 4;
    d.mFlags |= 0x8008;
    d.mpObjectFunctions = &sFunctions;
    // The records are linked, not copied, so they must outlive the description.
    for (int i = 0; i < 3; ++i)
        d.InstallSpecializedMetaOperation(&ops[i]);

    // Each value goes in front of the previous ones: the list starts with the last value.
    MetaEnumDescription* head = nullptr;
    for (size_t i = 0; i < count; ++i) {
        values[i].mpEnumName = table[i].mpName;
        // Without the heap flag, Clear zeroes these static records instead of freeing them.
        values[i].mFlags = 0;
        values[i].mEnumIntValue = table[i].mValue;
        values[i].mpNext = head;
        head = &values[i];
    }

    MetaMemberDescription& val = members[0];
    val.mpName = "mVal";
    val.mOffset = 0;
    val.mFlags = MemberFlag_EnumInt;
    val.mpHostClass = &d;
    val.mpValueDescriptions = head;
    // Only the getter is stored; the int description is looked up when the member's type is first
    // asked for. The flags assigned above leave MemberFlag_TypeResolved unset, which marks the
    // union as holding a getter.
    val.mpMemberType.mpGetter = &GetMetaClassDescription<int>;
    val.mpNextMember = &members[1];

    MetaMemberDescription& base = members[1];
    base.mpName = "Baseclass_EnumBase";
    // The base member lets CastToBaseClass and IsDerivedFrom reach EnumBase; at offset 0 the cast
    // returns the same address.
    base.mOffset = 0;
    base.mFlags = MemberFlag_BaseClass;
    base.mpHostClass = &d;
    base.mpValueDescriptions = nullptr;
    base.mpMemberType.mpGetter = &GetMetaClassDescription<EnumBase>;
    base.mpNextMember = nullptr;
    d.mpFirstMember = &members[0];
}

} // namespace Meta
