/*
 * Keeps a per-agent flag in step with a boolean key of the agent's runtime property set.
 * SetupAgent creates the object and SetAgent ties it to the set; later values of the key come
 * through AfterEffectKeyCallback into SetSelectable. Construction and destruction maintain the
 * global list, so code walking it meets live objects only.
 */
#include "render/objects/AfterEffect.h"

#include <cstddef>

#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "meta/MetaMembers.h"
#include "meta/MetaValueDescriptions.h"
#include "meta/function/Method1.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

namespace {
const char* const kSelectableKey = "Selectable";

MetaMemberDescription sAfterEffectMembers[1];

// Ignores a value of another type than bool: a property file or a script may put any value
// under the key.
class AfterEffectKeyCallback final : public Method1<AfterEffect, bool> {
public:
    using Method1<AfterEffect, bool>::Method1;
    using FunctionBase::Call;

    void Call(void* pValue, MetaClassDescription* pType) override
    {
        // A rejected value leaves mSelectable as it was, so it stays false if no bool has arrived
        // yet.
        if (pType != GetMetaClassDescription<bool>())
            return;
        Method1<AfterEffect, bool>::Call(pValue, pType);
    }
};
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void AfterEffect::InitMetaClassDescription(MetaClassDescription& d)
{
    // The member is described as "mSelectable", while the property key is "Selectable"; the two
    // names are not interchangeable.
    Meta::SetMember(sAfterEffectMembers[0], d, "mSelectable", offsetof(AfterEffect, mSelectable),
                    &GetMetaClassDescription<bool>);
    Meta::LinkMembers(d, sAfterEffectMembers, 1);
}
#pragma GCC diagnostic pop

void AfterEffect::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!ModulePropsOfAgent(agent, moduleProps))
        return;
    AfterEffect* afterEffect = new AfterEffect();
    afterEffect->SetAgent(agent);
    // The agent must already have its node here. Binding comes first, so the flag is up to date
    // before the object can be found on the node.
    agent->mpNode->AddObjData<AfterEffect>(afterEffect, Symbol());
}

void AfterEffect::AddModuleKeys(PropertySet& set) { set.SetKeyValue<bool>(Symbol(kSelectableKey), false); }

void AfterEffect::CreateModuleProps()
{
    PropertySet set;
    AddModuleKeys(set);
    WriteModuleFile(String("module_after_effect.prop"), set);
}

AfterEffect::AfterEffect() { GetList().AddTail(this); }

// The callbacks hold a raw pointer to this object, so they must go before it does; mpAgent is
// released last because the set is reached through it.
AfterEffect::~AfterEffect()
{
    // An unloaded set holds no callbacks; it is not loaded here, since it may be on its way out
    // with the cache.
    if (mpAgent && mpAgent->mhProps.IsLoaded())
        if (PropertySet* props = PropertySet::FromHandle(mpAgent->mhProps))
            props->RemoveAllCallbacks(this);
    GetList().Remove(this);
    mpAgent = nullptr;
}

void AfterEffect::SetAgent(const Ptr<Agent>& agent)
{
    mpAgent = agent;
    PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    if (!props)
        return;
    static_assert(sizeof(AfterEffectKeyCallback) <= FunctionBase::kFunctionObjectCellSize);
    // Without a pool cell the key stays unbound.
    if (FunctionBase* callback = new AfterEffectKeyCallback(this, &AfterEffect::SetSelectable))
        props->AddKeyCallback(Symbol(kSelectableKey), callback);
    // Runs the new callback at once: with the key at true, mSelectable turns from its initial
    // false to true without waiting for a change.
    props->CallCallbacksOfOwner(this);
}

LinkedList<AfterEffect>& AfterEffect::GetList()
{
    static LinkedList<AfterEffect> sList;
    return sList;
}
