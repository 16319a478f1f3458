#include "scene/Agent.h"

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "script/ScriptManager.h"

namespace {

MetaOpResult AddScriptRef(void* p, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ++static_cast<Agent*>(p)->mScriptRefCount;
    return eMetaOp_Succeed;
}

MetaOpResult RemoveScriptRef(void* p, MetaClassDescription*, MetaMemberDescription*, void*)
{
    --static_cast<Agent*>(p)->mScriptRefCount;
    return eMetaOp_Succeed;
}

MetaOpResult AgentDebugName(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = String("Agent: ") + static_cast<Agent*>(p)->mName;
    return eMetaOp_Succeed;
}

MetaOperationDescription sOps[3];

} // namespace

Agent::Agent(const String& name, Scene* scene) : mName(name), mpScene(scene) {}

Agent::~Agent()
{
    if (mScriptRefCount > 0)
        ScriptManager::FreeScriptObject(ScriptManager::FindScriptObject(this));
}

void Agent::InitMetaClassDescription(MetaClassDescription& d)
{
    // Agents are made by the scene code only.
    d.mpObjectFunctions = nullptr;
    sOps[0] = {eMetaOpAddScriptRef, &AddScriptRef, nullptr};
    sOps[1] = {eMetaOpRemoveScriptRef, &RemoveScriptRef, nullptr};
    sOps[2] = {eMetaOpGetDebugName, &AgentDebugName, nullptr};
    for (auto& op : sOps)
        d.InstallSpecializedMetaOperation(&op);
}
