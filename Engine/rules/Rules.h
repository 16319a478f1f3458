#pragma once
// A rules resource (.rules): named rules, owned, all evaluated against one logic property set.
#include <cstdint>

#include "core/container/Map.h"
#include "core/container/Set.h"
#include "core/string/String.h"
#include "meta/Flags.h"
#include "meta/MetaOperation.h"
#include "propset/PropertySet.h"
#include "rules/Rule.h"

class MetaClassDescription;
class MetaMemberDescription;

class Rules {
public:
    enum RulesFlags : uint32_t {
        // Set by construction and by reading, cleared by SetActive(true).
        eNotActivated = 0x1,
    };

    // Flag 1, no rules, the game-logic properties as the logic set.
    Rules();
    // Copies flags, logic set and a copy of every rule: each collection owns its own rules.
    Rules(const Rules& other);
    Rules& operator=(const Rules& other);
    // Deletes the rules.
    ~Rules();

    // Stores the logic set and gives it to every rule.
    void SetLogicProps(const Handle<PropertySet>& logicProps);
    // For each rule in name order: the actions when its conditions hold, else its else group.
    void ExecuteAll();

    // A new rule of the name with the collection's logic set; a name in use is logged and its
    // rule returned.
    Rule* AddRule(const String& name);
    void RemoveRule(const String& name);
    // Re-files the rule under the new name; nothing when there is no such rule, or when another
    // rule already bears the new name.
    void RenameRule(const String& oldName, const String& newName);
    Rule* GetRule(const String& name);
    void GetRuleNames(Set<String>& names) const;
    // True clears flag 1, false sets it.
    void SetActive(bool active);
    void DeleteAllRules();

    // Type tag "rules"; members mFlags, mhLogicProps, mRuleMap (written by Serialize only);
    // operations 20 and 22.
    static void InitMetaClassDescription(MetaClassDescription& d);
    // Member-wise, then a block holding the rule names and each rule in name order.
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);

    Flags mFlags;
    Handle<PropertySet> mhLogicProps;
    Map<String, Rule*> mRuleMap;

private:
    void CopyRulesFrom(const Rules& other);
};

QV_META_TYPE_NAME(Rules, "class Rules");
