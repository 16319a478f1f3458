/*
 * Tests and changes property sets by means of a tree of groups. A group works on its items or,
 * when it has none, on its sub-groups; each item pairs keys with values and finds its target set
 * through GetTargetHandle. Evaluate compares the target's values with the item's and combines the
 * results by the group's operators, while Apply writes the item's values into the target. The
 * logic properties are passed down through both walks. Serialisation goes through a depth check
 * before the general routine runs.
 */
#include "rules/LogicGroup.h"

#include <cstddef>
#include <tuple>
#include <utility>

#include "core/console/ConsoleBase.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/MetaOperations.h"
#include "rules/AgentPropsLookup.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"

namespace {

// All is settled by the first false and Any by the first true. Another operator value never stops
// the walk, so the last result stands.
bool EndsEvaluation(int32_t op, bool result)
{
    return (op == LogicGroup::eOperatorAll && !result) || (op == LogicGroup::eOperatorAny && result);
}

// Two values are equal only when they have the same type and that type's Equivalence says so; a
// value is never read as another type.
bool ValuesEqual(void* pValue, MetaClassDescription* pType, void* pOther, MetaClassDescription* pOtherType)
{
    // Types are compared by description pointer before the raw values reach the operation, which
    // is run for pType alone.
    if (!pValue || !pOther || !pType || pType != pOtherType)
        return false;
    // Starts as false, so values count as unequal if the operation leaves the request untouched.
    MetaEquivalence request{false, pOther};
    Meta::PerformOperation(pValue, pType, nullptr, eMetaOpEquivalence, &request);
    return request.mbEqual;
}

// Groups being serialised inside one another.
int sNestedGroups = 0;
// The destructor lowers the count on every way out of the serialiser, failures included.
struct NestedGroupGuard {
    NestedGroupGuard() { ++sNestedGroups; }
    ~NestedGroupGuard() { --sNestedGroups; }
};

// The class descriptions are linked to these arrays, so they need static storage. Their sizes must
// match the counts given to LinkMembers and InstallOperations.
MetaMemberDescription sItemMembers[3];
MetaMemberDescription sGroupMembers[6];
MetaOperationDescription sGroupOps[1];

} // namespace

// ---- LogicGroup::LogicItem ----

LogicGroup::LogicItem::LogicItem() : LogicItem(String()) {}

LogicGroup::LogicItem::LogicItem(const String& name) : mName(name) { mPropertyFlags.Set(eNewItem); }

// The base starts empty because the assignment imports the properties.
LogicGroup::LogicItem::LogicItem(const LogicItem& other) : PropertySet() { *this = other; }

LogicGroup::LogicItem& LogicGroup::LogicItem::operator=(const LogicItem& other)
{
    if (this == &other)
        return *this;
    // ImportFrom is given a non-const source, hence the cast. The name and negate list lie outside
    // the property set and are copied separately.
    ImportFrom(const_cast<LogicItem*>(&other), false, true, Handle<PropertySet>());
    mName = other.mName;
    mKeyNegateList = other.mKeyNegateList;
    return *this;
}

LogicGroup::LogicItem::~LogicItem() = default;

Handle<PropertySet> LogicGroup::LogicItem::GetTargetHandle(const Handle<PropertySet>& logicProps) const
{
    // The agent is looked up by name at each call and no handle is kept in the item.
    return IsGameLogicItem() ? logicProps : FindAgentProps(mName);
}

bool LogicGroup::LogicItem::IsNegated(Symbol key) const
{
    // A key without an entry counts as not negated, the same as one stored with false.
    const bool* negated = mKeyNegateList.Find(key);
    return negated && *negated;
}

// The operator that joins a group's items also joins the keys inside each item. An item without
// keys, or without a target, gives false.
bool LogicGroup::LogicItem::Evaluate(const Handle<PropertySet>& logicProps, int32_t op)
{
    // The handle is held while the target is in use.
    Handle<PropertySet> targetHandle = GetTargetHandle(logicProps);
    PropertySet* target = PropertySet::FromHandle(targetHandle);
    bool result = false;
    if (!target)
        return result;
    for (auto& entry : mKeyMap) {
        Symbol key = entry.first;
        KeyInfo* seen = target->GetKeyInfo(key, false, true);
        // A key the target lacks makes the whole item false at once, even if it is negated or the
        // operator is Any.
        if (!seen || !seen->GetValuePtr())
            return false;
        KeyInfo* own = GetKeyInfo(key, false, true);
        bool equal = own && ValuesEqual(own->GetValuePtr(), seen->GetValueType(), seen->GetValuePtr(),
                                        own->GetValueType());
        // If both values are 5, a plain key gives true and a negated one false. Differing types
        // count as unequal, so a negated key gives true for them.
        result = IsNegated(key) ? !equal : equal;
        if (EndsEvaluation(op, result))
            break;
    }
    return result;
}

// Copies the item's values into the target and tells whether any was stored. The negate list plays
// no part here.
bool LogicGroup::LogicItem::Apply(const Handle<PropertySet>& logicProps)
{
    Handle<PropertySet> targetHandle = GetTargetHandle(logicProps);
    PropertySet* target = PropertySet::FromHandle(targetHandle);
    if (!target)
        return false;
    bool changed = false;
    for (auto& entry : mKeyMap) {
        Symbol key = entry.first;
        KeyInfo* own = entry.second;
        MetaClassDescription* type = own->GetValueType();
        if (!own->GetValuePtr())
            continue;
        KeyInfo* seen = target->GetKeyInfo(key, false, true);
        // Only keys for which the target already yields a value are written; others are passed
        // over.
        if (!seen || !seen->GetValuePtr())
            continue;
        // Skipping equal values keeps the answer to real changes: 3 over 3 reports nothing, 4 over
        // 3 is stored and reported.
        if (ValuesEqual(seen->GetValuePtr(), type, own->GetValuePtr(), seen->GetValueType()))
            continue;
        KeyInfo* local = target->GetKeyInfo(key, true, false);
        if (!local)
            continue;
        // A store the key refuses (it holds another type) changes nothing.
        if (local->SetValue(own->GetValuePtr(), type))
            changed = true;
    }
    return changed;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void LogicGroup::LogicItem::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sItemMembers[0], d, "Baseclass_PropertySet", 0, &GetMetaClassDescription<PropertySet>,
                    MemberFlag_BaseClass);
    Meta::SetMember(sItemMembers[1], d, "mName", offsetof(LogicItem, mName), &GetMetaClassDescription<String>);
    Meta::SetMember(sItemMembers[2], d, "mKeyNegateList", offsetof(LogicItem, mKeyNegateList),
                    &GetMetaClassDescription<Map<Symbol, bool>>);
    Meta::LinkMembers(d, sItemMembers, 3);
}
#pragma GCC diagnostic pop

static_assert(std::is_base_of_v<PropertySet, LogicGroup::LogicItem>);

// ---- LogicGroup ----

LogicGroup::LogicGroup() : mName("0") {}

// One operator serves both levels at first: mOperator for items, mGroupOperator for sub-groups.
LogicGroup::LogicGroup(int32_t op, int32_t type) : mOperator(op), mGroupOperator(op), mType(type), mName("0") {}

LogicGroup::LogicGroup(const LogicGroup& other) : LogicGroup() { *this = other; }

LogicGroup& LogicGroup::operator=(const LogicGroup& other)
{
    if (this == &other)
        return *this;
    mOperator = other.mOperator;
    mItems.clear();
    for (const auto& entry : other.mItems)
        mItems.emplace(entry.first, entry.second);
    mLogicGroups = other.mLogicGroups;
    mGroupOperator = other.mGroupOperator;
    mType = other.mType;
    mName = other.mName;
    return *this;
}

LogicGroup::~LogicGroup() = default;

bool LogicGroup::Evaluate(const Handle<PropertySet>& logicProps)
{
    // This test comes first, so even an empty group gives false without logic properties. With
    // them, an empty group gives true.
    if (!PropertySet::FromHandle(logicProps))
        return false;
    if (IsEmpty())
        return true;
    return EvaluateItems(logicProps);
}

// Items take precedence: sub-groups are looked at only when there are none. The recursion calls
// this method and not Evaluate, so an empty sub-group gives false here, although an empty top
// group passes.
bool LogicGroup::EvaluateItems(const Handle<PropertySet>& logicProps)
{
    bool result = false;
    if (!mItems.empty()) {
        for (auto& entry : mItems) {
            result = entry.second.Evaluate(logicProps, mOperator);
            if (EndsEvaluation(mOperator, result))
                break;
        }
        return result;
    }
    for (LogicGroup& group : mLogicGroups) {
        result = group.EvaluateItems(logicProps);
        if (EndsEvaluation(mGroupOperator, result))
            break;
    }
    return result;
}

bool LogicGroup::Apply(const Handle<PropertySet>& logicProps)
{
    // Every item (or sub-group) is applied; any change counts.
    bool changed = false;
    if (!mItems.empty()) {
        // Apply stands left of the || so that it still runs after an earlier item has reported a
        // change. The sub-group loop keeps the same order.
        for (auto& entry : mItems)
            changed = entry.second.Apply(logicProps) || changed;
        return changed;
    }
    for (LogicGroup& group : mLogicGroups)
        changed = group.Apply(logicProps) || changed;
    return changed;
}

// A group whose sub-groups are all empty, at any depth, is itself empty.
bool LogicGroup::IsEmpty() const
{
    if (!mItems.empty())
        return false;
    for (const LogicGroup& group : mLogicGroups)
        if (!group.IsEmpty())
            return false;
    return true;
}

// The operators, type and name are kept.
void LogicGroup::Clear()
{
    mItems.clear();
    mLogicGroups.ClearElements();
}

LogicGroup::LogicItem* LogicGroup::GetItem(const String& name, bool create)
{
    // An empty name stands for the game-logic item. FindItem makes no such substitution.
    String key = name.empty() ? String(GameLogicItemName) : name;
    if (LogicItem* item = mItems.Find(key))
        return item;
    if (!create)
        return nullptr;
    // Builds the item in place from its key, so mName equals the key and no temporary item is
    // copied.
    auto inserted = mItems.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(key));
    return &inserted.first->second;
}

LogicGroup::LogicItem* LogicGroup::FindItem(const String& name) { return mItems.Find(name); }

void LogicGroup::InsertItem(const String& name, const LogicItem& item)
{
    // When the item passed is the stored one, erasing it would destroy the source before the copy.
    if (mItems.Find(name) == &item)
        return;
    // emplace leaves an existing entry as it is, so the old one must go first.
    mItems.erase(name);
    mItems.emplace(name, item);
}

void LogicGroup::SetPropertySet(const Handle<PropertySet>& logicProps)
{
    if (LogicItem* item = mItems.Find(GameLogicItemName)) {
        // Old parents go first, so a repeated call leaves just the new one. A group that holds the
        // item ends the descent here; its sub-groups are not visited.
        item->ClearParents();
        item->AddParent(logicProps, false);
        return;
    }
    for (LogicGroup& group : mLogicGroups)
        group.SetPropertySet(logicProps);
}

void LogicGroup::DetachLogicItem()
{
    if (LogicItem* item = mItems.Find(GameLogicItemName)) {
        item->ClearParents();
        return;
    }
    for (LogicGroup& group : mLogicGroups)
        group.DetachLogicItem();
}

// Enforces that a group holds items or sub-groups, not both. Items win, as they do in Evaluate and
// Apply, so those give the same results afterwards. The flag is only ever set to true, so the
// caller must start it at false.
void LogicGroup::RepairStructure(bool& repaired)
{
    for (LogicGroup& group : mLogicGroups)
        group.RepairStructure(repaired);
    if (!mItems.empty() && !mLogicGroups.IsEmpty()) {
        mLogicGroups.ClearElements();
        repaired = true;
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void LogicGroup::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sGroupMembers[0], d, "mOperator", offsetof(LogicGroup, mOperator), &GetMetaClassDescription<int>);
    Meta::SetMember(sGroupMembers[1], d, "mItems", offsetof(LogicGroup, mItems),
                    &GetMetaClassDescription<Map<String, LogicItem>>);
    Meta::SetMember(sGroupMembers[2], d, "mLogicGroups", offsetof(LogicGroup, mLogicGroups),
                    &GetMetaClassDescription<DCArray<LogicGroup>>);
    Meta::SetMember(sGroupMembers[3], d, "mGroupOperator", offsetof(LogicGroup, mGroupOperator),
                    &GetMetaClassDescription<int>);
    Meta::SetMember(sGroupMembers[4], d, "mType", offsetof(LogicGroup, mType), &GetMetaClassDescription<int>);
    Meta::SetMember(sGroupMembers[5], d, "mName", offsetof(LogicGroup, mName), &GetMetaClassDescription<String>);
    Meta::LinkMembers(d, sGroupMembers, 6);
    // Replaces plain serialisation of groups with the depth-checked version below.
    sGroupOps[0] = {eMetaOpSerialize, &LogicGroup::MetaOperation_Serialize, nullptr};
    Meta::InstallOperations(d, sGroupOps, 1);
}
#pragma GCC diagnostic pop

MetaOpResult LogicGroup::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                 MetaMemberDescription* pMember, void* pUserData)
{
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!pObj || !stream)
        return eMetaOp_Fail;
    // Tested before the guard counts this group: with kMaxNestedGroups already open, the next one
    // fails the stream, which bounds the recursion.
    if (sNestedGroups >= kMaxNestedGroups) {
        ConsoleOut(kConsoleLevelMessage) << "LogicGroup::Serialize: (\"" << stream->mName << "\") logic groups are nested more than "
                      << kMaxNestedGroups << " deep.\n";
        stream->SetFailed();
        return eMetaOp_Fail;
    }
    // Must live until the general routine returns, since serialising mLogicGroups comes back here
    // for each sub-group.
    NestedGroupGuard guard;
    return Meta::MetaOperation_Serialize(pObj, pDesc, pMember, pUserData);
}
