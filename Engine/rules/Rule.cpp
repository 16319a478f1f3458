/*
 * Tests a rule's conditions against a logic property set and writes the values of its action or
 * else group into their targets. The test and both writing paths first ask the runtime set whether
 * the rule is switched off. Reading a rule attaches that set, found by a name built from the file
 * and the rule; a rule newly made in code has none and counts as active. The logic set is changed
 * here through SetPropertySet, so that the game-logic items of the conditions and actions follow
 * it.
 */
#include "rules/Rule.h"

#include <cstddef>

#include "core/console/ConsoleBase.h"
#include "meta/MetaMembers.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "propset/RuntimeProperties.h"
#include "rules/GameLogicHook.h"

namespace {

const Symbol kInactive("Inactive");

MetaMemberDescription sMembers[6];
MetaOperationDescription sOps[3];

} // namespace

Rule::Rule()
    : mFlags(eRuleDefaultFlags),
      mActions(LogicGroup::eOperatorAll, LogicGroup::eTypeAction),
      mElse(LogicGroup::eOperatorAll, LogicGroup::eTypeAction)
{
    SetPropertySet(GetGameLogicHandle());
}

// Delegating gives the copy a script reference count of 0, which the assignment then leaves alone.
Rule::Rule(const Rule& other) : Rule() { *this = other; }

Rule& Rule::operator=(const Rule& other)
{
    if (this == &other)
        return *this;
    mFlags = other.mFlags;
    mName = other.mName;
    mAgentCategory = other.mAgentCategory;
    mConditions = other.mConditions;
    mActions = other.mActions;
    mElse = other.mElse;
    // Both rules now refer to one runtime set, so switching either off switches off the other.
    mhRuntimeProps = other.mhRuntimeProps;
    // Must come after the group copies: those bring the source items' parents along, and this call
    // makes the logic set the only parent again.
    SetPropertySet(other.mhLogicProps);
    return *this;
}

Rule::~Rule() = default;

void Rule::SetPropertySet(const Handle<PropertySet>& logicProps)
{
    mhLogicProps = logicProps;
    mConditions.SetPropertySet(mhLogicProps);
    mActions.SetPropertySet(mhLogicProps);
}

bool Rule::IsActive()
{
    PropertySet* runtime = PropertySet::FromHandle(mhRuntimeProps);
    if (!runtime)
        return true;
    bool* inactive = runtime->GetKeyValuePtr<bool>(kInactive, true);
    return !(inactive && *inactive);
}

void Rule::SetInactive()
{
    if (PropertySet* runtime = PropertySet::FromHandle(mhRuntimeProps))
        runtime->SetKeyValue(kInactive, true);
}

bool Rule::EvaluateConditions()
{
    // An inactive rule gives the same false as failed conditions, so a caller that goes on to
    // ExecuteElse relies on the check in RunGroup.
    if (!IsActive())
        return false;
    return mConditions.Evaluate(mhLogicProps);
}

void Rule::Execute() { RunGroup(mActions); }

void Rule::ExecuteElse() { RunGroup(mElse); }

void Rule::RunGroup(LogicGroup& group)
{
    if (!IsActive())
        return;
    // Targets that already hold the values count as no change: nothing is logged, and a rule with
    // flag 0x20 stays active for a later run.
    if (!group.Apply(mhLogicProps))
        return;
    ConsoleOut(kConsoleLevelMessage) << "Executed Rule: \"" << mName << "\"\n";
    // With flags 0x23 the first run that changes something switches the rule off; with the default
    // 0x3 it can run again.
    if (mFlags.IsSet(eDeactivateAfterActions)) {
        SetInactive();
        ConsoleOut(kConsoleLevelMessage) << "Setting Rule to Inactive: \"" << mName << "\"\n";
    }
}

void Rule::ClearGroups()
{
    mConditions.Clear();
    mActions.Clear();
}

String Rule::MakeRuntimeName(const String& fileName, const String& ruleName)
{
    // Rule "Open.Door" from "scenes/cave.rules" gives "cave:  OpenDoor". Only the rule's name is
    // stripped of these characters; the file's loses its folder and extension below.
    String cleaned = ruleName;
    cleaned.RemoveCharacters(".\\/");
    String stem = fileName.FileName();
    stem.RemoveExtension();
    return stem + ":  " + cleaned;
}

// ---- Meta ----

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void Rule::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= MetaFlag_ScriptTransient | 0x4;
    // The logic set, the runtime set and the script reference count are not listed as members, so
    // the member-wise pass skips them and Serialize sets up both handles after a read.
    Meta::SetMember(sMembers[0], d, "mName", offsetof(Rule, mName), &GetMetaClassDescription<String>);
    Meta::SetMember(sMembers[1], d, "mFlags", offsetof(Rule, mFlags), &GetMetaClassDescription<Flags>);
    Meta::SetMember(sMembers[2], d, "mConditions", offsetof(Rule, mConditions), &GetMetaClassDescription<LogicGroup>);
    Meta::SetMember(sMembers[3], d, "mActions", offsetof(Rule, mActions), &GetMetaClassDescription<LogicGroup>);
    Meta::SetMember(sMembers[4], d, "mElse", offsetof(Rule, mElse), &GetMetaClassDescription<LogicGroup>);
    Meta::SetMember(sMembers[5], d, "mAgentCategory", offsetof(Rule, mAgentCategory),
                    &GetMetaClassDescription<String>);
    Meta::LinkMembers(d, sMembers, 6);
    sOps[0] = {eMetaOpSerialize, &Rule::MetaOperation_Serialize, nullptr};
    sOps[1] = {eMetaOpAddScriptRef, &Rule::MetaOperation_AddScriptRef, nullptr};
    sOps[2] = {eMetaOpRemoveScriptRef, &Rule::MetaOperation_RemoveScriptRef, nullptr};
    Meta::InstallOperations(d, sOps, 3);
}
#pragma GCC diagnostic pop

MetaOpResult Rule::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                           void* pUserData)
{
    auto* rule = static_cast<Rule*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!rule || !stream)
        return eMetaOp_Fail;

    // The logic set must never be written as the game-logic item's parent.
    rule->mConditions.DetachLogicItem();
    rule->mActions.DetachLogicItem();

    // The Meta:: qualifier matters: without it the name would mean this method, which would call
    // itself.
    MetaOpResult result = Meta::MetaOperation_Serialize(rule, pDesc, pMember, stream);

    bool repaired = false;
    rule->mConditions.RepairStructure(repaired);
    if (repaired)
        ConsoleOut(kConsoleLevelMessage) << "Fixing conditions for rule named " << rule->mName << "\n";
    // RepairStructure only ever sets the flag, so without this reset a repair of the conditions
    // would be reported for the actions too.
    repaired = false;
    rule->mActions.RepairStructure(repaired);
    if (repaired)
        ConsoleOut(kConsoleLevelMessage) << "Fixing actions for rule named " << rule->mName << "\n";

    if (stream->IsWriting()) {
        // Writing leaves the rule as it was.
        rule->SetPropertySet(rule->mhLogicProps);
        return result;
    }

    // A rule that failed to read takes no runtime set.
    if (result != eMetaOp_Fail && !stream->Failed()) {
        // Needs mName, hence after the member-wise read. Reading the same file again finds the set
        // left in the object cache.
        rule->mhRuntimeProps = GetOrCreateRuntimePropertySet(MakeRuntimeName(stream->mName, rule->mName));
        if (PropertySet* runtime = PropertySet::FromHandle(rule->mhRuntimeProps)) {
            // A rule switched off earlier stays off.
            if (!runtime->ExistKey(kInactive, true)) {
                runtime->AddKey(kInactive, GetMetaClassDescription<bool>());
                runtime->SetKeyValue(kInactive, false);
            }
        }
    }
    // Also runs after a failed read, since the groups were detached above.
    rule->SetPropertySet(GetGameLogicHandle());
    return result;
}

MetaOpResult Rule::MetaOperation_AddScriptRef(void* pObj, MetaClassDescription*, MetaMemberDescription*, void*)
{
    if (pObj)
        ++static_cast<Rule*>(pObj)->mScriptRefCount;
    return eMetaOp_Succeed;
}

MetaOpResult Rule::MetaOperation_RemoveScriptRef(void* pObj, MetaClassDescription*, MetaMemberDescription*, void*)
{
    if (pObj)
        --static_cast<Rule*>(pObj)->mScriptRefCount;
    return eMetaOp_Succeed;
}
