// The descriptions of the unique-id generator and owner: one int member each, and object
// functions that cast to the concrete object through its own virtual operations.
#include <cstddef>

#include "core/uid/UID.h"
#include "meta/MetaClassDescriptionGetter.h"

namespace UID {

MetaClassDescription* Generator::GetMetaClassDescription() { return ::GetMetaClassDescription<Generator>(); }
MetaClassDescription* Owner::GetMetaClassDescription() { return ::GetMetaClassDescription<Owner>(); }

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
