#pragma once
// Filling the static member records of a description. Every field is written each time, because
// Meta::ReleaseAllDescriptions zeroes the records and the next getter call fills them again.
#include <cstddef>
#include <cstdint>

#include "meta/MetaClassDescriptionGetter.h"

namespace Meta {

inline void SetMember(MetaMemberDescription& m, MetaClassDescription& host, const char* name, size_t offset,
                      MetaClassDescriptionGetter typeGetter, uint32_t flags = 0)
{
    m.mpName = name;
    m.mOffset = (int32_t)offset;
    m.mFlags = flags;
    m.mpHostClass = &host;
    m.mpNextMember = nullptr;
    m.mpValueDescriptions = nullptr;
    m.mpMemberType.mpGetter = typeGetter;
}

// Chains the records in array order and makes the first one the description's first member.
inline void LinkMembers(MetaClassDescription& d, MetaMemberDescription* members, size_t count)
{
    for (size_t i = 0; i + 1 < count; ++i)
        members[i].mpNextMember = &members[i + 1];
    if (count > 0)
        members[count - 1].mpNextMember = nullptr;
    d.mpFirstMember = count > 0 ? &members[0] : nullptr;
}

// Installs the records in array order (each links at the head of the operation list).
inline void InstallOperations(MetaClassDescription& d, MetaOperationDescription* ops, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        d.InstallSpecializedMetaOperation(&ops[i]);
}

} // namespace Meta
