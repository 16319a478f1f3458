// The camera module: the camera's step of the agent module chain, the module keys the camera
// follows and the module file's writer.
#include "render/objects/Camera.h"

#include "core/console/ConsoleBase.h"
#include "core/string/Symbol.h"
#include "meta/function/Method1.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

namespace {

enum CameraKey {
    kFieldOfView,
    kNearClip,
    kFarClip,
    kCameraPush,
    kCullObjects,
    kDOFEnabled,
    kDOFNear,
    kDOFFar,
    kDOFNearRamp,
    kDOFFarRamp,
};

// In the order of the module file and of the callbacks.
constexpr const char* kCameraKeyNames[Camera::kModuleKeyCount] = {
    "Field of View",
    "Clip Plane - Near",
    "Clip Plane - Far",
    "Camera Push",
    "Cull Objects",
    "Depth Of Field Enabled",
    "Depth Of Field - Near",
    "Depth Of Field - Far",
    "Depth Of Field Fall Off - Near",
    "Depth Of Field Fall Off - Far",
};

const Symbol& CameraKeySymbol(CameraKey key)
{
    static const ModuleKeySymbols<Camera::kModuleKeyCount> sSymbols(kCameraKeyNames);
    return sSymbols[key];
}

// A camera key callback from the function-object pool. A property file or a script may put a
// value of another type under a camera key; it is not the setter's argument and is ignored with
// a line instead of being read as one.
template <class T>
class CameraKeyCallback final : public Method1<Camera, T> {
public:
    using Method1<Camera, T>::Method1;
    using FunctionBase::Call;

    void Call(void* pValue, MetaClassDescription* pType) override
    {
        MetaClassDescription* expected = GetMetaClassDescription<T>();
        if (pType != expected) {
            auto* camera = static_cast<Camera*>(this->GetObject());
            Agent* agent = camera ? camera->GetAgent().Get() : nullptr;
            ConsoleOut(kConsoleLevelNotice)
                << "Camera \"" << (agent ? agent->mName : String()) << "\": a camera key holds a "
                << (pType && pType->mpTypeInfoName ? pType->mpTypeInfoName : "value of no type") << " where a "
                << expected->mpTypeInfoName << " belongs; the value is ignored\n";
            return;
        }
        Method1<Camera, T>::Call(pValue, pType);
    }
};

template <class T, class Setter>
void BindCameraKey(PropertySet& props, Camera* camera, CameraKey key, Setter setter)
{
    static_assert(sizeof(CameraKeyCallback<T>) <= FunctionBase::kFunctionObjectCellSize);
    // Without a pool cell the key simply stays unbound.
    if (FunctionBase* callback = new CameraKeyCallback<T>(camera, setter))
        props.AddKeyCallback(CameraKeySymbol(key), callback);
}

// The agent's runtime set when it is in memory; never loaded here, since the set may be on its
// way out with the cache.
PropertySet* LoadedCameraAgentSet(Agent* agent)
{
    if (!agent || !agent->mhProps.IsLoaded())
        return nullptr;
    return PropertySet::FromHandle(agent->mhProps);
}

} // namespace

void Camera::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!ModulePropsOfAgent(agent, moduleProps))
        return;
    Camera* camera = new Camera();
    camera->SetAgent(agent);
    agent->mpNode->AddObjData<Camera>(camera, Symbol());
}

void Camera::SetAgent(const Ptr<Agent>& agent)
{
    if (PropertySet* old = LoadedCameraAgentSet(mpAgent.Get()))
        old->RemoveAllCallbacks(this);
    mpAgent = agent;
    mbViewDirty = true;
    PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    if (!props)
        return;
    BindCameraKey<float>(*props, this, kFieldOfView, &Camera::SetHFOV);
    BindCameraKey<float>(*props, this, kNearClip, &Camera::SetNearClip);
    BindCameraKey<float>(*props, this, kFarClip, &Camera::SetFarClip);
    BindCameraKey<bool>(*props, this, kCameraPush, &Camera::SetCameraPush);
    BindCameraKey<bool>(*props, this, kCullObjects, &Camera::SetCullObjects);
    BindCameraKey<bool>(*props, this, kDOFEnabled, &Camera::SetDOFEnabled);
    BindCameraKey<float>(*props, this, kDOFNear, &Camera::SetDOFNear);
    BindCameraKey<float>(*props, this, kDOFFar, &Camera::SetDOFFar);
    BindCameraKey<float>(*props, this, kDOFNearRamp, &Camera::SetDOFNearRamp);
    BindCameraKey<float>(*props, this, kDOFFarRamp, &Camera::SetDOFFarRamp);
    props->CallCallbacksOfOwner(this);
}

void Camera::AddModuleKeys(PropertySet& set)
{
    set.SetKeyValue<float>(CameraKeySymbol(kFieldOfView), 60.0f);
    set.SetKeyValue<float>(CameraKeySymbol(kNearClip), 0.01f);
    set.SetKeyValue<float>(CameraKeySymbol(kFarClip), 200.0f);
    set.SetKeyValue<bool>(CameraKeySymbol(kCameraPush), false);
    set.SetKeyValue<bool>(CameraKeySymbol(kCullObjects), true);
    set.SetKeyValue<bool>(CameraKeySymbol(kDOFEnabled), false);
    set.SetKeyValue<float>(CameraKeySymbol(kDOFNear), 2.0f);
    set.SetKeyValue<float>(CameraKeySymbol(kDOFFar), 4.0f);
    set.SetKeyValue<float>(CameraKeySymbol(kDOFNearRamp), 1.0f);
    set.SetKeyValue<float>(CameraKeySymbol(kDOFFarRamp), 4.0f);
}

const char* Camera::GetModuleKeyName(int index)
{
    return index >= 0 && index < kModuleKeyCount ? kCameraKeyNames[index] : "";
}

void Camera::CreateModuleProps()
{
    PropertySet set;
    AddModuleKeys(set);
    WriteModuleFile(String("module_camera.prop"), set);
}
