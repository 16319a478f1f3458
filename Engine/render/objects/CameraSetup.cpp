#include "render/objects/Camera.h"

#include "core/string/Symbol.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"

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
    PropertySet* props = ModulePropsOfAgent(agent, moduleProps);
    if (!props)
        return;
    Camera* camera = new Camera();
    camera->SetAgent(agent);
    ReadFloatKey(*props, "Field of View", camera->mHFOV);
    ReadFloatKey(*props, "Clip Plane - Near", camera->mNearClip);
    ReadFloatKey(*props, "Clip Plane - Far", camera->mFarClip);
    agent->mpNode->AddObjData<Camera>(camera, Symbol());
}
