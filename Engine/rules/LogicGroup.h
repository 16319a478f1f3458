#pragma once
// Logic groups: the condition, action and else trees of rules. A group holds either items (each a
// property set of tested or assigned key values, aimed at the rule's logic set or at an agent's
// property set) or sub-groups, combined by an operator. Evaluating compares the items' values
// with their targets' values; applying writes the items' values into their targets.
#include <cstdint>

#include "core/container/DCArray.h"
#include "core/container/Map.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "meta/MetaOperation.h"
#include "propset/PropertySet.h"

class MetaClassDescription;
class MetaMemberDescription;

// The item name that targets the rule's logic property set; any other name names an agent.
inline constexpr const char* GameLogicItemName = "Game Logic";

class LogicGroup {
public:
    // Values of mOperator and mGroupOperator; any other value evaluates every item.
    enum Operator : int32_t {
        eOperatorAll = 1,  // all must hold: the first false ends the evaluation
        eOperatorAny = 2,  // one suffices: the first true ends the evaluation
    };
    // Values of mType.
    enum Type : int32_t {
        eTypeCondition = 1,
        eTypeAction = 2,
    };

    // The tested or assigned keys for one target: the item's local keys, with keys whose
    // comparison is inverted.
    class LogicItem : public PropertySet {
    public:
        // Property flag of an item made by name.
        static constexpr uint32_t eNewItem = 0x20;

        LogicItem();
        explicit LogicItem(const String& name);
        // An item with property flags 0, then assigned.
        LogicItem(const LogicItem& other);
        // Imports the source's local keys and parents (keys this item held before and the source
        // lacks stay), then the name and the negate list; the property flags stay.
        LogicItem& operator=(const LogicItem& other);
        ~LogicItem();

        // The item's keys against the target, in Symbol order. A missing target leaves the result
        // false; a key the target lacks makes the item false; operator 1 stops at the first
        // false, operator 2 at the first true. The result is the last key's.
        bool Evaluate(const Handle<PropertySet>& logicProps, int32_t op);
        // Stores each key the target sees and whose value differs; answers whether anything
        // changed. Keys the target does not see are not created.
        bool Apply(const Handle<PropertySet>& logicProps);

        // The target's handle: the logic set for the game-logic item, else the agent's set
        // (empty when there is no such agent).
        Handle<PropertySet> GetTargetHandle(const Handle<PropertySet>& logicProps) const;
        bool IsGameLogicItem() const { return mName == GameLogicItemName; }
        // A key missing from the negate list counts as not negated.
        bool IsNegated(Symbol key) const;

        static void InitMetaClassDescription(MetaClassDescription& d);

        String mName;
        Map<Symbol, bool> mKeyNegateList;
    };

    // Groups nested deeper than this in a file are refused.
    static constexpr int kMaxNestedGroups = 32;

    // Operator 1, group operator 1, type 1, name "0".
    LogicGroup();
    LogicGroup(int32_t op, int32_t type);
    LogicGroup(const LogicGroup& other);
    // Copies all six members; items and sub-groups are replaced by copies of the source's.
    LogicGroup& operator=(const LogicGroup& other);
    ~LogicGroup();

    // False for a logic set that cannot be obtained; true for an empty group; else the items.
    bool Evaluate(const Handle<PropertySet>& logicProps);
    // With items, each item by mOperator; without, each sub-group's items by mGroupOperator (an
    // empty sub-group gives false). The result is the last one evaluated.
    bool EvaluateItems(const Handle<PropertySet>& logicProps);
    // Whether any item (or any sub-group) changed its target.
    bool Apply(const Handle<PropertySet>& logicProps);
    // No items, and every sub-group empty.
    bool IsEmpty() const;
    // Removes the items and sub-groups.
    void Clear();

    // The item of the name (an empty name stands for the game-logic item); with create, a new
    // item is stored when there is none.
    LogicItem* GetItem(const String& name, bool create);
    LogicItem* FindItem(const String& name);
    // Stores a copy of the item under the name, replacing an item of that name.
    void InsertItem(const String& name, const LogicItem& item);

    // The game-logic item gets the logic set as its only parent, so it sees the game-logic keys;
    // a group without one hands the set to its sub-groups.
    void SetPropertySet(const Handle<PropertySet>& logicProps);
    // Clears the game-logic item's parents the same way (before the group is written).
    void DetachLogicItem();
    // Sub-groups repair first; a group holding both items and sub-groups loses its sub-groups.
    // Sets the flag when anything was repaired.
    void RepairStructure(bool& repaired);

    static void InitMetaClassDescription(MetaClassDescription& d);
    // Member-wise, with a limit on how deep groups nest in a file.
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);

    int32_t mOperator = eOperatorAll;
    Map<String, LogicItem> mItems;
    DCArray<LogicGroup> mLogicGroups;
    int32_t mGroupOperator = eOperatorAll;
    int32_t mType = eTypeCondition;
    String mName;
};

QV_META_TYPE_NAME(LogicGroup, "class LogicGroup");
QV_META_TYPE_NAME(LogicGroup::LogicItem, "class LogicGroup::LogicItem");
