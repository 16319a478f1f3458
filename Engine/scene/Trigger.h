#pragma once
// Trigger: an agent whose selection box calls scripts when another agent's selection box comes to
// overlap it ("entered") or stops overlapping it ("exited"). Agents inheriting
// "module_trigger.prop" get one, attached to their node under the empty name; every trigger is in
// one global list in creation order, stepped once per frame.
#include <cstdint>
#include <vector>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/string/String.h"
#include "core/TypeName.h"
#include "resources/cache/Handle.h"
#include "scene/WeakRef.h"

class Agent;
class MetaClassDescription;
class PropertySet;
class Selectable;
struct Transform;

class Trigger : public ListNode<Trigger> {
public:
    // Its step of the agent module chain: an agent whose runtime set inherits the module gets a
    // trigger bound to it and attached to its node under the empty name.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);
    // The module keys in order: the selectable keys with a trigger's defaults, then the four
    // trigger keys.
    static void AddModuleKeys(PropertySet& set);
    // Authoring: writes "module_trigger.prop" (parent "module_selectable.prop").
    static void CreateModuleProps();
    // Type description: mEnteredCallback, mExitedCallback, mTargetName, mbEnabled in this order.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Steps every trigger, from the head of the list. Scripts called from here may destroy
    // agents, disable triggers or remove every scene: the walk follows weak references and
    // skips whatever is gone.
    static void UpdateAll();
    // The agent leaves the inside list of every other agent's trigger, without callbacks (it is
    // being destroyed).
    static void RemoveAgentFromAll(Agent* agent);
    // Every trigger forgets the agents inside it, without callbacks (all scenes are going).
    static void ClearAll();
    static LinkedList<Trigger>& GetList();

    // Joins the tail of the global list.
    Trigger();
    // Copies the agent, the inside list, the strings and the flag; binds no key callbacks.
    Trigger(const Trigger& other);
    Trigger& operator=(const Trigger&) = delete;
    // Removes its key callbacks from the agent's runtime set and leaves the list.
    ~Trigger();

    // Binds the four key callbacks on the agent's runtime set and applies the values it holds.
    void SetAgent(const Ptr<Agent>& agent);
    const Ptr<Agent>& GetAgent() const { return mpAgent; }
    // Tests the agents this trigger watches and fires for each change.
    void Update();
    // Whether the agent is counted inside.
    bool IsInside(const Agent* agent) const;

    // The key callbacks.
    void SetEnteredCallback(const String& value) { mEnteredCallback = value; }
    void SetExitedCallback(const String& value) { mExitedCallback = value; }
    void SetTargetName(const String& value) { mTargetName = value; }
    void SetEnabled(bool value) { mbEnabled = value; }

    Ptr<Agent> mpAgent;
    // The agents whose selectables are inside, in the order they entered. Weak: an entry whose
    // agent is gone is simply dropped.
    std::vector<WeakRef> mInside;
    String mEnteredCallback;
    String mExitedCallback;
    String mTargetName;
    bool mbEnabled = true;

private:
    struct Candidate;
    // The selectables a pass without a target tests, as they are now.
    static void TakeCandidates(std::vector<Candidate>& candidates);
    // One pass of Update for the trigger of that agent. The candidates are taken again when a
    // script ran since they were taken (`takenAt` holds the script count they were taken at).
    static void UpdateFor(const WeakRef& self, std::vector<Candidate>& candidates, uint64_t& takenAt);
    // Tests one selectable of the snapshot while no script has run since it was taken: its
    // pointers and copied values still hold.
    void TestHeld(const Candidate& other, Selectable& own, const Transform& place);
    // Tests the other agent against the trigger of `self` after a script ran, finding both
    // again; answers false once the trigger is gone or disabled, so the pass stops.
    static bool TestFound(const WeakRef& self, const WeakRef& other);
    // Records the change and runs the script for it.
    void Change(const WeakRef& otherRef, Agent* other, bool entered);
    void Fire(Agent* other, bool entered);
};

QV_META_TYPE_NAME(Trigger, "class Trigger");
