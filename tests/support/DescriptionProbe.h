#pragma once
// What a type description holds, in forms tests compare with tables.
#include <string>
#include <vector>

#include "meta/MetaClassDescription.h"

namespace test {

// The member names in member order.
inline std::vector<std::string> MemberNames(MetaClassDescription* d)
{
    std::vector<std::string> names;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember)
        names.push_back(m->mpName);
    return names;
}

// The installed operation ids in the order they were installed (the list holds the last first).
inline std::vector<int> OperationIds(MetaClassDescription* d)
{
    std::vector<int> ids;
    for (MetaOperationDescription* op = d->mpOperations; op; op = op->mpNext)
        ids.insert(ids.begin(), op->mId);
    return ids;
}

} // namespace test
