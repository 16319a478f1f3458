/*
 * Keeps a map of owned rules filed by name, runs them in name order and reads or writes them as
 * one resource. Each map entry owns its rule: copying a collection duplicates the rules, and
 * removal, replacement and destruction delete them, which ends any pointer handed out by AddRule
 * or GetRule. The logic set is held by the collection and passed down to its rules. Serializing
 * leaves the map out of the member-wise pass and stores the names first, then the rules in the
 * same order.
 */
#include "rules/Rules.h"

#include <cstddef>
#include <new>

#include "core/console/ConsoleBase.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/MetaShell.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "rules/GameLogicHook.h"

namespace {

MetaMemberDescription sMembers[3];
MetaOperationDescription sOps[2];

} // namespace

Rules::Rules()
{
    SetLogicProps(GetGameLogicHandle());
    mFlags.Set(eNotActivated);
}

Rules::Rules(const Rules& other) : mFlags(other.mFlags), mhLogicProps(other.mhLogicProps) { CopyRulesFrom(other); }

Rules& Rules::operator=(const Rules& other)
{
    if (this == &other)
        return *this;
    // The self-assignment check above protects this step, which would otherwise delete the very
    // rules about to be copied.
    DeleteAllRules();
    mFlags = other.mFlags;
    mhLogicProps = other.mhLogicProps;
    CopyRulesFrom(other);
    return *this;
}

Rules::~Rules() { DeleteAllRules(); }

void Rules::CopyRulesFrom(const Rules& other)
{
    for (const auto& entry : other.mRuleMap) {
        if (!entry.second)
            continue;
        // A rule for which no memory can be had is left out of the copy without a message. Each
        // copied rule keeps the logic set and the runtime set of its source.
        if (Rule* copy = new (std::nothrow) Rule(*entry.second))
            mRuleMap[entry.first] = copy;
    }
}

void Rules::SetLogicProps(const Handle<PropertySet>& logicProps)
{
    mhLogicProps = logicProps;
    for (auto& entry : mRuleMap)
        if (entry.second)
            entry.second->SetPropertySet(mhLogicProps);
}

void Rules::ExecuteAll()
{
    for (auto& entry : mRuleMap) {
        Rule* rule = entry.second;
        if (!rule)
            continue;
        // An inactive rule lands in the else branch, where ExecuteElse does nothing for it. Values
        // are written at once, so a rule later in name order is tested against what earlier ones
        // changed: if "a" sets a key that "b" tests, "b" sees the new value in the same pass.
        if (rule->EvaluateConditions())
            rule->Execute();
        else
            rule->ExecuteElse();
    }
}

Rule* Rules::AddRule(const String& name)
{
    if (Rule** existing = mRuleMap.Find(name)) {
        ConsoleOut(kConsoleLevelMessage) << "Rules::AddRule: A rule name \"" << name << "\" already exists.\n";
        return *existing;
    }
    auto* rule = new (std::nothrow) Rule;
    if (!rule)
        return nullptr;
    rule->mName = name;
    // Construction attached the game-logic properties; this replaces them with the collection's
    // set, which may be another.
    rule->SetPropertySet(mhLogicProps);
    mRuleMap[name] = rule;
    return rule;
}

void Rules::RemoveRule(const String& name)
{
    auto it = mRuleMap.find(name);
    if (it == mRuleMap.end()) {
        ConsoleOut(kConsoleLevelMessage) << "Rules::RemoveRule: Rule named \"" << name << "\" does not exist.\n";
        return;
    }
    Rule* rule = it->second;
    // The entry goes before the rule does, so the map never holds a pointer to a deleted rule.
    mRuleMap.erase(it);
    delete rule;
}

void Rules::RenameRule(const String& oldName, const String& newName)
{
    auto it = mRuleMap.find(oldName);
    if (it == mRuleMap.end() || oldName == newName)
        return;
    // Filing over another rule would lose it.
    if (mRuleMap.Find(newName)) {
        ConsoleOut(kConsoleLevelMessage) << "Rules::RenameRule: A rule name \"" << newName << "\" already exists.\n";
        return;
    }
    // The rule object itself is kept, so pointers to it stay valid. Its runtime set also stays the
    // one named after the old name; a later read of the rule looks one up by the new name.
    Rule* rule = it->second;
    mRuleMap.erase(it);
    if (rule)
        rule->mName = newName;
    mRuleMap[newName] = rule;
}

Rule* Rules::GetRule(const String& name)
{
    Rule** rule = mRuleMap.Find(name);
    return rule ? *rule : nullptr;
}

void Rules::GetRuleNames(Set<String>& names) const
{
    for (const auto& entry : mRuleMap)
        if (entry.second)
            names.insert(entry.first);
}

void Rules::SetActive(bool active)
{
    // The flag is stored inverted, so active means the bit is clear. ExecuteAll does not test it.
    if (active)
        mFlags.Clear(eNotActivated);
    else
        mFlags.Set(eNotActivated);
}

void Rules::DeleteAllRules() { mRuleMap.DeleteAll(); }

// ---- Meta ----

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void Rules::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "rules";
    Meta::SetMember(sMembers[0], d, "mFlags", offsetof(Rules, mFlags), &GetMetaClassDescription<Flags>);
    Meta::SetMember(sMembers[1], d, "mhLogicProps", offsetof(Rules, mhLogicProps),
                    &GetMetaClassDescription<Handle<PropertySet>>);
    // Listed as a member but kept out of the member-wise pass, because Serialize writes the rules
    // itself.
    Meta::SetMember(sMembers[2], d, "mRuleMap", offsetof(Rules, mRuleMap), &GetMetaClassDescription<Map<String, Rule*>>,
                    MemberFlag_NotSerialized);
    Meta::LinkMembers(d, sMembers, 3);
    sOps[0] = {eMetaOpSerialize, &Rules::MetaOperation_Serialize, nullptr};
    sOps[1] = {eMetaOpSetObjectName, &Meta::MetaOperation_SucceedNoEffect, nullptr};
    Meta::InstallOperations(d, sOps, 2);
}
#pragma GCC diagnostic pop

MetaOpResult Rules::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                            void* pUserData)
{
    auto* rules = static_cast<Rules*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!rules || !stream)
        return eMetaOp_Fail;
    bool writing = stream->IsWriting();

    bool ok = Meta::MetaOperation_Serialize(rules, pDesc, pMember, stream) == eMetaOp_Succeed;

    stream->BeginBlock();
    Set<String> names;
    if (writing)
        rules->GetRuleNames(names);
    // The operation stands before "&& ok" so that it runs even after an earlier failure; the other
    // order would skip it and shift everything that follows in the stream.
    ok = Meta::PerformOperation(&names, GetMetaClassDescription<Set<String>>(), nullptr, eMetaOpSerialize, stream) ==
             eMetaOp_Succeed &&
         ok;
    MetaClassDescription* ruleDesc = GetMetaClassDescription<Rule>();
    // The set is sorted by name, so reading meets the rules in the order they were written. Rules
    // already held whose names are not in the stream stay.
    for (const String& name : names) {
        if (!writing && stream->Failed()) {
            ok = false;
            break;
        }
        Rule* rule = nullptr;
        if (writing) {
            rule = rules->GetRule(name);
            if (!rule)
                continue;
        } else {
            rule = new (std::nothrow) Rule;
            if (!rule) {
                ok = false;
                break;
            }
            // A rule read under a name already in use replaces the one held.
            if (Rule** held = rules->mRuleMap.Find(name)) {
                // The names in the set are unique, so the rule deleted here was held before this
                // read began.
                delete *held;
                *held = rule;
            } else {
                rules->mRuleMap[name] = rule;
            }
        }
        // A rule being read is already in the map, so one that fails halfway is still owned and
        // deleted with the collection.
        ok = Meta::PerformOperation(rule, ruleDesc, nullptr, eMetaOpSerialize, stream) == eMetaOp_Succeed && ok;
    }
    stream->EndBlock();

    // Whatever flags the stream held, a collection just read counts as not activated until
    // SetActive(true).
    rules->mFlags.Set(eNotActivated);
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}
