#include "core/uid/UID.h"

#include <cstddef>

#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescriptionGetter.h"

namespace UID {

int32_t Generator::GetNextUniqueID(bool advance)
{
    // A counter below 1 (only a damaged file gives one) would hand out -1 ("no id") or 0, so it
    // starts again at 1 as the wrap does.
    if (miNextUniqueID == kWrapValue || miNextUniqueID < 1) {
        ConsoleOut() << "Wrapping unique ID generator around to beginning...\n";
        miNextUniqueID = 1;
    }
    int32_t id = miNextUniqueID;
    if (advance)
        ++miNextUniqueID;
    return id;
}

MetaClassDescription* Generator::GetMetaClassDescription() { return ::GetMetaClassDescription<Generator>(); }
MetaClassDescription* Owner::GetMetaClassDescription() { return ::GetMetaClassDescription<Owner>(); }

String GenerateIDString() { return String(GetEmptyString()); }

namespace {

// The object and description an object reports for itself through its two virtual operations.
template <class T>
void CastToConcrete(void** ppObj, MetaClassDescription** ppDesc)
{
    if (!ppObj || !*ppObj)
        return;
    T* pObj = static_cast<T*>(*ppObj);
    if (ppDesc)
        *ppDesc = pObj->GetMetaClassDescription();
    *ppObj = pObj->GetObjectPointer();
}

template <class T>
const MetaObjectFunctions* ObjectFunctions()
{
    static const MetaObjectFunctions sFunctions = [] {
        MetaObjectFunctions f = *MetaObjectFunctionTable<T>::Get();
        f.CastToConcreteObject = &CastToConcrete<T>;
        return f;
    }();
    return &sFunctions;
}

void FillIdMember(MetaMemberDescription& m, MetaClassDescription& host, const char* name, int32_t offset,
                  uint32_t flags)
{
    m.mpName = name;
    m.mOffset = offset;
    m.mFlags = flags;
    m.mpHostClass = &host;
    m.mpNextMember = nullptr;
    m.mpValueDescriptions = nullptr;
    m.mpMemberType.mpGetter = &::GetMetaClassDescription<int>;
}

MetaMemberDescription sGeneratorMember;
MetaMemberDescription sOwnerMember;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int32_t kNextUniqueIDOffset = (int32_t)offsetof(Generator, miNextUniqueID);
constexpr int32_t kUniqueIDOffset = (int32_t)offsetof(Owner, miUniqueID);
#pragma GCC diagnostic pop

} // namespace

void Generator::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpObjectFunctions = ObjectFunctions<Generator>();
    FillIdMember(sGeneratorMember, d, "miNextUniqueID", kNextUniqueIDOffset, 0);
    d.mpFirstMember = &sGeneratorMember;
}

void Owner::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpObjectFunctions = ObjectFunctions<Owner>();
    FillIdMember(sOwnerMember, d, "miUniqueID", kUniqueIDOffset, 0x20);
    d.mpFirstMember = &sOwnerMember;
}

} // namespace UID
