/*
 * Ties a render object to its scene's list and to its agent's property keys. The scene pointer
 * serves every join and leave, and mpAgent tells which property set holds the object's callbacks,
 * so both must stay valid until the object has been taken out. Changing the agent or the layer
 * follows one pattern: undo the old tie, store the value, tie again.
 */
#include "render/objects/RenderObjectInterface.h"

#include <cstddef>

#include "meta/ElementDescription.h"
#include "meta/MetaMembers.h"
#include "propset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/objects/RenderQueue.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

RenderObjectInterface::RenderObjectInterface(const Ptr<Scene>& scene) : mpScene(scene)
{
    if (mpScene)
        mpScene->AddRenderObject(this);
}

RenderObjectInterface::~RenderObjectInterface()
{
    if (mpScene)
        mpScene->RemoveRenderObject(this);
    // The pointers are cleared only after the scene has dropped the object, which needs mpScene.
    mpAgent = nullptr;
    mpScene = nullptr;
}

void RenderObjectInterface::Render(int pass)
{
    if (!RenderDevice::IsNewRenderingSystem()) {
        Draw(pass);
        return;
    }
    // An item without effect: the flush calls Draw at the item's place.
    RenderQueue::Add()->mpObject = this;
}

void RenderObjectInterface::SetAgent(const Ptr<Agent>& agent)
{
    // The callbacks are owned by the whole object, the derived one that binds them.
    const void* owner = dynamic_cast<const void*>(this);
    // This must run before mpAgent changes, because LoadedAgentSet reads the old agent from it.
    // Setting the same agent again thus rebinds the keys instead of doubling them.
    if (PropertySet* old = LoadedAgentSet())
        old->RemoveAllCallbacks(owner);
    mpAgent = agent;
    PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    if (!props)
        return;
    BindKeys(*props);
    // Binding alone applies nothing; this call hands the values already in the set to the setters
    // just bound.
    props->CallCallbacksOfOwner(owner);
}

PropertySet* RenderObjectInterface::LoadedAgentSet() const
{
    Agent* agent = mpAgent.Get();
    if (!agent || !agent->mhProps.IsLoaded())
        return nullptr;
    return PropertySet::FromHandle(agent->mhProps);
}

void RenderObjectInterface::SetRenderLayer(int renderLayer)
{
    if (renderLayer == mRenderLayer)
        return;
    // The layer is stored before the object joins again, since its place in the list follows from
    // it.
    mRenderLayer = renderLayer;
    if (mpScene) {
        mpScene->RemoveRenderObject(this);
        mpScene->AddRenderObject(this);
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void RenderObjectInterface::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaMemberDescription sMembers[3];
    using T = RenderObjectInterface;
    Meta::SetMember(sMembers[0], d, "mpScene", offsetof(T, mpScene), &GetElementClassDescription<Ptr<Scene>>);
    Meta::SetMember(sMembers[1], d, "mpAgent", offsetof(T, mpAgent), &GetElementClassDescription<Ptr<Agent>>);
    Meta::SetMember(sMembers[2], d, "mRenderLayer", offsetof(T, mRenderLayer), &GetMetaClassDescription<int>);
    Meta::LinkMembers(d, sMembers, 3);
}
#pragma GCC diagnostic pop
