#include "render/objects/Camera.h"

#include "core/string/Symbol.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"

namespace {

void ReadFloatKey(PropertySet& props, const char* key, float& field)
{
    float value = 0.0f;
    if (props.GetKeyValue<float>(Symbol(key), value, true))
        field = value;
}

} // namespace

void Camera::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!agent || !agent->mpNode)
        return;
    PropertySet* props = PropertySet::FromHandle(agent->mhProps);
    if (!props || !props->IsMyParent(moduleProps, true))
        return;
    Camera* camera = new Camera();
    camera->SetAgent(agent);
    ReadFloatKey(*props, "Field of View", camera->mHFOV);
    ReadFloatKey(*props, "Clip Plane - Near", camera->mNearClip);
    ReadFloatKey(*props, "Clip Plane - Far", camera->mFarClip);
    agent->mpNode->AddObjData<Camera>(camera, Symbol());
}
