// The script functions of rules: running rule sets and single rules, and switching rule sets on
// and off. The game-logic set's functions live with the game logic (app/GameLogic.cpp).
//
// A rule set is named by a resource name (its extension becomes "rules") or given as the script
// object of its cache entry. A rule is given as its own script object, or as the script object of
// a cache entry that holds a rule; nil and anything else count as no rule.
#include "meta/MetaClassDescriptionGetter.h"
#include "rules/Rule.h"
#include "rules/Rules.h"
#include "resources/cache/HandleObjectInfo.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

// The rule set an argument names, loaded on demand; null when there is none.
Rules* RulesArgument(lua_State* L, int index)
{
    return GetHandleObject<Rules>(ScriptManager::GetHandleParameter<Rules>(L, index));
}

// The rule an argument stands for. A cache entry of another type is reported as the wrong type.
Rule* RuleArgument(lua_State* L, int index)
{
    ScriptObject* object = ScriptManager::GetScriptObjectParameter(L, index, false);
    if (!object || !object->mpObject)
        return nullptr;
    if (object->mpType == GetMetaClassDescription<Rule>())
        return static_cast<Rule*>(object->mpObject);
    if (object->mpType != GetMetaClassDescription<HandleObjectInfo>())
        return nullptr;
    HandleBase handle(Ptr<HandleObjectInfo>(static_cast<HandleObjectInfo*>(object->mpObject)));
    if (handle.GetTypeDescription() != GetMetaClassDescription<Rule>()) {
        ScriptObject::ReportWrongType();
        return nullptr;
    }
    return static_cast<Rule*>(handle.GetHandleObjectPointer());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rules

QV_SCRIPT_FUNCTION(Rules, RulesSetActive)
{
    Rules* rules = RulesArgument(L, 1);
    const bool active = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (rules)
        rules->SetActive(active);
    return 0;
}

QV_SCRIPT_FUNCTION(Rules, RulesExecute)
{
    Rules* rules = RulesArgument(L, 1);
    lua_settop(L, 0);
    if (rules)
        rules->ExecuteAll();
    return 0;
}

QV_SCRIPT_FUNCTION(Rules, RuleExecute)
{
    Rule* rule = RuleArgument(L, 1);
    lua_settop(L, 0);
    if (!rule)
        return 0;
    if (rule->EvaluateConditions())
        rule->Execute();
    else
        rule->ExecuteElse();
    return 0;
}

QV_SCRIPT_FUNCTION(Rules, RuleTestCondition)
{
    Rule* rule = RuleArgument(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, !rule || rule->EvaluateConditions());
    return 1;
}

QV_SCRIPT_FUNCTION(Rules, RulePerformActions)
{
    Rule* rule = RuleArgument(L, 1);
    lua_settop(L, 0);
    if (rule)
        rule->Execute();
    return 0;
}
