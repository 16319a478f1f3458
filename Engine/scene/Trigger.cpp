#include "scene/Trigger.h"

#include <algorithm>
#include <cstddef>

#include "core/math/BoundingBox.h"
#include "core/string/Symbol.h"
#include "meta/ElementDescription.h"
#include "meta/MetaMembers.h"
#include "meta/MetaValueDescriptions.h"
#include "meta/function/Method1.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

MetaMemberDescription sMembers[4];

// A key callback that ignores a value of another type than the setter takes (a property file or
// a script may put any value under the key).
template <class T>
class TriggerKeyCallback final : public Method1<Trigger, T> {
public:
    using Method1<Trigger, T>::Method1;
    using FunctionBase::Call;

    void Call(void* pValue, MetaClassDescription* pType) override
    {
        if (pType != GetMetaClassDescription<T>())
            return;
        Method1<Trigger, T>::Call(pValue, pType);
    }
};

template <class T, class Setter>
void Bind(PropertySet& props, Trigger* trigger, const char* key, Setter setter)
{
    static_assert(sizeof(TriggerKeyCallback<T>) <= FunctionBase::kFunctionObjectCellSize);
    // Without a pool cell the key stays unbound.
    if (FunctionBase* callback = new TriggerKeyCallback<T>(trigger, setter))
        props.AddKeyCallback(Symbol(key), callback);
}

template <class T>
T* ObjOf(Agent* agent)
{
    return agent && agent->mpNode ? agent->mpNode->GetObjData<T>(Symbol(), false) : nullptr;
}

// The live trigger attached to the agent behind the reference, or null.
Trigger* TriggerOf(const WeakRef& ref) { return ObjOf<Trigger>(ref.Resolve()); }

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void Trigger::InitMetaClassDescription(MetaClassDescription& d)
{
    MetaMemberDescription* m = sMembers;
    Meta::SetMember(m[0], d, "mEnteredCallback", offsetof(Trigger, mEnteredCallback), &GetMetaClassDescription<String>);
    Meta::SetMember(m[1], d, "mExitedCallback", offsetof(Trigger, mExitedCallback), &GetMetaClassDescription<String>);
    Meta::SetMember(m[2], d, "mTargetName", offsetof(Trigger, mTargetName), &GetMetaClassDescription<String>);
    Meta::SetMember(m[3], d, "mbEnabled", offsetof(Trigger, mbEnabled), &GetMetaClassDescription<bool>);
    Meta::LinkMembers(d, m, 4);
}
#pragma GCC diagnostic pop

Trigger::Trigger() { GetList().AddTail(this); }

Trigger::Trigger(const Trigger& other)
    : ListNode<Trigger>(), mpAgent(other.mpAgent), mInside(other.mInside), mEnteredCallback(other.mEnteredCallback),
      mExitedCallback(other.mExitedCallback), mTargetName(other.mTargetName), mbEnabled(other.mbEnabled)
{
    GetList().AddTail(this);
}

Trigger::~Trigger()
{
    // An unloaded set holds no callbacks; it is never loaded here, since it may be on its way
    // out with the cache.
    if (mpAgent && mpAgent->mhProps.IsLoaded())
        if (PropertySet* props = PropertySet::FromHandle(mpAgent->mhProps))
            props->RemoveAllCallbacks(this);
    GetList().Remove(this);
    mpAgent = nullptr;
}

LinkedList<Trigger>& Trigger::GetList()
{
    static LinkedList<Trigger> sList;
    return sList;
}

void Trigger::SetAgent(const Ptr<Agent>& agent)
{
    mpAgent = agent;
    PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    if (!props)
        return;
    Bind<String>(*props, this, "Trigger Entered Callback", &Trigger::SetEnteredCallback);
    Bind<String>(*props, this, "Trigger Exited Callback", &Trigger::SetExitedCallback);
    Bind<String>(*props, this, "Trigger Target Name", &Trigger::SetTargetName);
    Bind<bool>(*props, this, "Trigger Enabled", &Trigger::SetEnabled);
    props->CallCallbacksOfOwner(this);
}

bool Trigger::IsInside(const Agent* agent) const
{
    return std::any_of(mInside.begin(), mInside.end(), [agent](const WeakRef& r) { return r.Resolve() == agent; });
}

void Trigger::UpdateAll()
{
    // The triggers are taken by their agents first: a script called for one trigger may destroy
    // any of the others (or every scene), and a trigger lives only as long as its agent's node.
    std::vector<WeakRef> triggers;
    triggers.reserve(static_cast<size_t>(GetList().GetCount()));
    auto walk = GetList().Walk();
    while (Trigger* t = walk.Next())
        if (t->mpAgent)
            triggers.emplace_back(t->mpAgent.Get());
    for (const WeakRef& ref : triggers)
        UpdateFor(ref);
}

void Trigger::Update()
{
    if (mpAgent)
        UpdateFor(WeakRef(mpAgent.Get()));
}

void Trigger::UpdateFor(const WeakRef& self)
{
    Trigger* trigger = TriggerOf(self);
    if (!trigger || !trigger->mbEnabled)
        return;
    Agent* own = trigger->mpAgent.Get();
    Scene* scene = own->mpScene.Get();
    if (!ObjOf<Selectable>(own) || !scene)
        return;

    std::vector<WeakRef> others;
    if (trigger->mTargetName.empty()) {
        auto walk = Selectable::GetList().Walk();
        while (Selectable* s = walk.Next()) {
            Agent* agent = s->mpAgent.Get();
            if (agent && agent != own && agent->mpScene.Get() == scene && ObjOf<Selectable>(agent) == s)
                others.emplace_back(agent);
        }
    } else if (Scene::AgentInfo* info = scene->FindAgentInfo(trigger->mTargetName)) {
        // The record names the agent; the live agent of that name must be in this scene.
        Agent* agent = info->mpAgent ? info->mpAgent.Get() : Agent::FindAgent(info->mAgentName).Get();
        // A target naming the trigger itself tests nothing.
        if (agent && agent != own && agent->mpScene.Get() == scene && ObjOf<Selectable>(agent))
            others.emplace_back(agent);
    }
    for (const WeakRef& other : others)
        if (!TestOne(self, other))
            return;
}

bool Trigger::TestOne(const WeakRef& self, const WeakRef& otherRef)
{
    Trigger* trigger = TriggerOf(self);
    if (!trigger || !trigger->mbEnabled)
        return false;
    Agent* other = otherRef.Resolve();
    Selectable* s = ObjOf<Selectable>(other);
    Selectable* t = ObjOf<Selectable>(trigger->mpAgent.Get());
    if (!s || !t)
        return t != nullptr;

    // Entries whose agents are gone are dropped on the way.
    std::erase_if(trigger->mInside, [](const WeakRef& r) { return !r.IsValid(); });
    const bool inside = trigger->IsInside(other);
    const Transform& placeT = trigger->mpAgent->mpNode->GetGlobalTransform();
    const Transform& placeS = other->mpNode->GetGlobalTransform();
    const bool overlap = !other->mbHidden && BoundingBox::Intersects(t->mBoundingBox, placeT, s->mBoundingBox, placeS);
    if (overlap == inside)
        return true;
    if (overlap)
        trigger->mInside.push_back(otherRef);
    else
        std::erase(trigger->mInside, otherRef);
    trigger->Fire(other, overlap);
    return true;
}

// Runs the script for one change. Names are matched with case, and a name whose global is not a
// function calls nothing: the default name is plain concatenation, never compiled text.
void Trigger::Fire(Agent* other, bool entered)
{
    Agent* own = mpAgent.Get();
    const String& name = entered ? mEnteredCallback : mExitedCallback;
    if (name.empty()) {
        const String composed = other->mName + (entered ? "Entered" : "Exited") + own->mName;
        if (ScriptManager::FunctionExists(composed))
            ScriptManager::CallFunction(composed);
        return;
    }
    if (!ScriptManager::FunctionExists(name))
        return;
    // Copied: the call may destroy this trigger and its strings.
    const String callee = name;
    Ptr<ScriptObject> ownObject(ScriptManager::RetrieveAgentScriptObject(own));
    if (!mTargetName.empty()) {
        ScriptManager::CallFunction(callee, ownObject, Ptr<ScriptObject>());
        return;
    }
    Ptr<ScriptObject> otherObject(ScriptManager::RetrieveAgentScriptObject(other));
    ScriptManager::CallFunction(callee, otherObject, ownObject);
}

void Trigger::RemoveAgentFromAll(Agent* agent)
{
    if (!agent)
        return;
    auto walk = GetList().Walk();
    while (Trigger* t = walk.Next())
        if (t->mpAgent.Get() != agent)
            std::erase_if(t->mInside, [agent](const WeakRef& r) { return r.Resolve() == agent; });
}

void Trigger::ClearAll()
{
    auto walk = GetList().Walk();
    while (Trigger* t = walk.Next())
        t->mInside.clear();
}
