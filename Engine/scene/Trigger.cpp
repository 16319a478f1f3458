#include "scene/Trigger.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/math/BoundingBox.h"
#include "core/math/Transform.h"
#include "core/string/Symbol.h"
#include "meta/ElementDescription.h"
#include "meta/MetaMembers.h"
#include "meta/MetaValueDescriptions.h"
#include "meta/function/Method1.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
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
void Bind(PropertySet& props, Trigger* trigger, const Symbol& key, Setter setter)
{
    static_assert(sizeof(TriggerKeyCallback<T>) <= FunctionBase::kFunctionObjectCellSize);
    // Without a pool cell the key stays unbound.
    if (FunctionBase* callback = new TriggerKeyCallback<T>(trigger, setter))
        props.AddKeyCallback(key, callback);
}

template <class T>
T* ObjOf(Agent* agent)
{
    return agent && agent->mpNode ? agent->mpNode->GetObjData<T>(Symbol(), false) : nullptr;
}

// The live trigger attached to the agent behind the reference, or null.
Trigger* TriggerOf(const WeakRef& ref) { return ObjOf<Trigger>(ref.Resolve()); }

// The script calls the triggers made. Nothing is destroyed during a walk except by a script, so
// while this count stays the same a walk may follow the pointers it took; once it moves, the
// walk finds everything again through weak references.
uint64_t sScriptCalls = 0;

} // namespace

// A selectable as a pass found it: its agent (also as a weak reference) and scene, and what the
// test reads, copied side by side (the box, the world transform, the hidden flag) so that a walk
// over a thousand of them reads one array.
struct Trigger::Candidate {
    WeakRef ref;
    Agent* agent;
    Scene* scene;
    BoundingBox box;
    Transform place;
    bool hidden;

    Candidate(Agent* a, const Selectable& s)
        : ref(a), agent(a), scene(a->mpScene.Get()), box(s.mBoundingBox), place(a->mpNode->GetGlobalTransform()),
          hidden(a->mbHidden)
    {
    }
};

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
    static const char* const kKeyNames[] = {"Trigger Entered Callback", "Trigger Exited Callback",
                                            "Trigger Target Name", "Trigger Enabled"};
    static const ModuleKeySymbols<4> sKeys(kKeyNames);
    Bind<String>(*props, this, sKeys[0], &Trigger::SetEnteredCallback);
    Bind<String>(*props, this, sKeys[1], &Trigger::SetExitedCallback);
    Bind<String>(*props, this, sKeys[2], &Trigger::SetTargetName);
    Bind<bool>(*props, this, sKeys[3], &Trigger::SetEnabled);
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
    // The snapshot's memory is kept from frame to frame (a call made while it is in use, which
    // no script can make, would start with an empty one).
    static std::vector<Candidate> sSpare;
    std::vector<Candidate> candidates;
    candidates.swap(sSpare);
    uint64_t takenAt = ~uint64_t(0);
    for (const WeakRef& ref : triggers)
        UpdateFor(ref, candidates, takenAt);
    candidates.clear();
    sSpare.swap(candidates);
}

void Trigger::Update()
{
    std::vector<Candidate> candidates;
    uint64_t takenAt = ~uint64_t(0);
    if (mpAgent)
        UpdateFor(WeakRef(mpAgent.Get()), candidates, takenAt);
}

void Trigger::TakeCandidates(std::vector<Candidate>& candidates)
{
    candidates.clear();
    candidates.reserve(static_cast<size_t>(Selectable::GetList().GetCount()));
    auto walk = Selectable::GetList().Walk();
    while (Selectable* s = walk.Next()) {
        Agent* agent = s->mpAgent.Get();
        if (agent && agent->mpNode && ObjOf<Selectable>(agent) == s)
            candidates.emplace_back(agent, *s);
    }
}

void Trigger::UpdateFor(const WeakRef& self, std::vector<Candidate>& candidates, uint64_t& takenAt)
{
    Trigger* trigger = TriggerOf(self);
    if (!trigger || !trigger->mbEnabled)
        return;
    Agent* own = trigger->mpAgent.Get();
    Scene* scene = own->mpScene.Get();
    Selectable* ownSelectable = ObjOf<Selectable>(own);
    if (!ownSelectable || !scene)
        return;
    // Entries whose agents are gone leave silently.
    std::erase_if(trigger->mInside, [](const WeakRef& r) { return !r.IsValid(); });

    if (!trigger->mTargetName.empty()) {
        Scene::AgentInfo* info = scene->FindAgentInfo(trigger->mTargetName);
        if (!info)
            return;
        // The record names the agent; the live agent of that name must be in this scene.
        Agent* agent = info->mpAgent ? info->mpAgent.Get() : Agent::FindAgent(info->mAgentName).Get();
        // A target naming the trigger itself tests nothing.
        if (agent && agent != own && agent->mpScene.Get() == scene)
            if (Selectable* s = ObjOf<Selectable>(agent))
                trigger->TestHeld(Candidate(agent, *s), *ownSelectable, own->mpNode->GetGlobalTransform());
        return;
    }

    if (takenAt != sScriptCalls) {
        TakeCandidates(candidates);
        takenAt = sScriptCalls;
    }
    const Transform& place = own->mpNode->GetGlobalTransform();
    for (const Candidate& other : candidates) {
        if (sScriptCalls == takenAt) {
            if (other.scene == scene && other.agent != own)
                trigger->TestHeld(other, *ownSelectable, place);
        } else if (!TestFound(self, other.ref)) {
            return;
        }
    }
}

void Trigger::TestHeld(const Candidate& other, Selectable& own, const Transform& place)
{
    const bool inside = std::find(mInside.begin(), mInside.end(), other.ref) != mInside.end();
    const bool overlap = !other.hidden && BoundingBox::Intersects(own.mBoundingBox, place, other.box, other.place);
    if (overlap != inside)
        Change(other.ref, other.agent, overlap);
}

bool Trigger::TestFound(const WeakRef& self, const WeakRef& otherRef)
{
    Trigger* trigger = TriggerOf(self);
    if (!trigger || !trigger->mbEnabled)
        return false;
    Agent* own = trigger->mpAgent.Get();
    Selectable* t = ObjOf<Selectable>(own);
    if (!t)
        return false;
    Agent* other = otherRef.Resolve();
    Selectable* s = ObjOf<Selectable>(other);
    if (!s || other == own || other->mpScene.Get() != own->mpScene.Get())
        return true;

    std::erase_if(trigger->mInside, [](const WeakRef& r) { return !r.IsValid(); });
    const bool inside = trigger->IsInside(other);
    const Transform& placeT = own->mpNode->GetGlobalTransform();
    const Transform& placeS = other->mpNode->GetGlobalTransform();
    const bool overlap = !other->mbHidden && BoundingBox::Intersects(t->mBoundingBox, placeT, s->mBoundingBox, placeS);
    if (overlap != inside)
        trigger->Change(otherRef, other, overlap);
    return true;
}

void Trigger::Change(const WeakRef& otherRef, Agent* other, bool entered)
{
    if (entered)
        mInside.push_back(otherRef);
    else
        std::erase(mInside, otherRef);
    Fire(other, entered);
}

// Runs the script for one change. Names are matched with case, and a name whose global is not a
// function calls nothing: the default name is plain concatenation, never compiled text.
void Trigger::Fire(Agent* other, bool entered)
{
    ++sScriptCalls;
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
