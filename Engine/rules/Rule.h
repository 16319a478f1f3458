#pragma once
// A rule: a condition group tested against property sets, an action group applied when the
// conditions hold and an else group applied when they do not. A rule can be switched off through
// the bool key "Inactive" of a runtime property set of its own, which lives in the object cache
// and so outlasts the rule.
#include <cstdint>

#include "core/string/String.h"
#include "meta/Flags.h"
#include "meta/MetaOperation.h"
#include "propset/PropertySet.h"
#include "rules/LogicGroup.h"

class MetaClassDescription;
class MetaMemberDescription;

class Rule {
public:
    enum RuleFlags : uint32_t {
        eRuleDefaultFlags = 0x3,         // set by construction
        eDeactivateAfterActions = 0x20,  // switched off once its actions changed something
    };

    // Name and category empty, flags 3, default groups (actions and else: operator 1, type 2),
    // and the game-logic properties as the logic set.
    Rule();
    Rule(const Rule& other);
    // Copies the logic set, flags, name, category, the three groups and the runtime set; the
    // script reference count stays this rule's.
    Rule& operator=(const Rule& other);
    ~Rule();

    // Stores the logic set and hands it to the conditions and actions (not to the else group).
    void SetPropertySet(const Handle<PropertySet>& logicProps);

    // True without a runtime set; else the inverse of its "Inactive" (missing counts as false).
    bool IsActive();
    // Stores true in "Inactive" of the runtime set; nothing without one.
    void SetInactive();

    // False when inactive, else the conditions against the logic set.
    bool EvaluateConditions();
    // Apply the action (or else) group when active; a change is logged and, with flag 0x20,
    // deactivates the rule.
    void Execute();
    void ExecuteElse();

    bool IsEmpty() const { return mActions.IsEmpty() && mConditions.IsEmpty(); }
    void ClearGroups();

    // Class flags 0x804; members mName, mFlags, mConditions, mActions, mElse, mAgentCategory;
    // operations 20, 18 and 19.
    static void InitMetaClassDescription(MetaClassDescription& d);
    // Member-wise, with the game-logic item detached while the groups are written; groups that
    // hold both items and sub-groups are repaired; reading gives the rule its runtime set.
    // Answers the member-wise answer.
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);
    static MetaOpResult MetaOperation_AddScriptRef(void* pObj, MetaClassDescription* pDesc,
                                                   MetaMemberDescription* pMember, void* pUserData);
    static MetaOpResult MetaOperation_RemoveScriptRef(void* pObj, MetaClassDescription* pDesc,
                                                      MetaMemberDescription* pMember, void* pUserData);

    // The runtime set's name for a rule read from a file: the file's name without folder and
    // extension, a colon and two blanks, then the rule's name without '.', '\' and '/'.
    static String MakeRuntimeName(const String& fileName, const String& ruleName);

    Handle<PropertySet> mhLogicProps;
    String mName;
    String mAgentCategory;
    Flags mFlags;
    int32_t mScriptRefCount = 0;
    Handle<PropertySet> mhRuntimeProps;
    LogicGroup mConditions;
    LogicGroup mActions;
    LogicGroup mElse;

private:
    void RunGroup(LogicGroup& group);
};

QV_META_TYPE_NAME(Rule, "class Rule");
