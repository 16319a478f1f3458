// The light module: the light's step of the agent module chain, the module keys the light follows
// and the module file's writer.
#include "core/console/ConsoleBase.h"
#include "core/string/Symbol.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/function/Method1.h"
#include "propset/PropertySet.h"
#include "render/objects/LightInstance.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

namespace {

enum LightKey {
    kLightColor,
    kLightIntensity,
    kLightBumpIntensity,
    kLightMaxDistance,
    kLightMinDistance,
    kLightDimmer,
    kLightTypeKey,
    kLightBumpLight,
    kLightGroups,
    kLightDynamicOnLightMap,
    kLightTurnedOn,
};

// In the order of the module file.
constexpr const char* kLightKeyNames[LightInstance::kModuleKeyCount] = {
    "Light Color",      "Light Intensity", "Light Bump Intensity", "Light Max Distance",
    "Light Min Distance", "Light Dimmer",  "Light Type",           "Light Bump Light",
    "Light Groups",     "Dynamic on LightMap", "Light Turned On",
};

Symbol LightKeySymbol(LightKey key) { return Symbol(kLightKeyNames[key]); }

// A light key callback from the function-object pool. A property file or a script may put a value
// of another type under a light key; it is not the setter's argument and is ignored with a line
// instead of being read as one.
template <class T>
class LightKeyCallback final : public Method1<LightInstance, T> {
public:
    using Method1<LightInstance, T>::Method1;
    using FunctionBase::Call;

    void Call(void* pValue, MetaClassDescription* pType) override
    {
        MetaClassDescription* expected = GetMetaClassDescription<T>();
        if (pType != expected) {
            auto* light = static_cast<LightInstance*>(this->GetObject());
            Agent* agent = light ? light->GetAgent() : nullptr;
            ConsoleOut(kConsoleLevelNotice)
                << "Light \"" << (agent ? agent->mName : String()) << "\": a light key holds a "
                << (pType && pType->mpTypeInfoName ? pType->mpTypeInfoName : "value of no type") << " where a "
                << expected->mpTypeInfoName << " belongs; the value is ignored\n";
            return;
        }
        Method1<LightInstance, T>::Call(pValue, pType);
    }
};

template <class T, class Setter>
void BindLightKey(PropertySet& props, LightInstance* light, LightKey key, Setter setter)
{
    static_assert(sizeof(LightKeyCallback<T>) <= FunctionBase::kFunctionObjectCellSize);
    // Without a pool cell the key simply stays unbound.
    if (FunctionBase* callback = new LightKeyCallback<T>(light, setter))
        props.AddKeyCallback(LightKeySymbol(key), callback);
}

} // namespace

void LightInstance::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!ModulePropsOfAgent(agent, moduleProps))
        return;
    auto* light = new LightInstance(agent);
    if (agent->mName.ContainsNoCase(String("key")))
        light->mbKeyLight = true;
    agent->mpNode->AddObjData<LightInstance>(light, Symbol());
}

// The callbacks' order differs from the file's: the distances follow the intensities, and the
// switch comes last but one.
void LightInstance::BindKeys(PropertySet& props)
{
    BindLightKey<Color>(props, this, kLightColor, &LightInstance::SetColor);
    BindLightKey<bool>(props, this, kLightBumpLight, &LightInstance::SetBumpLight);
    BindLightKey<float>(props, this, kLightIntensity, &LightInstance::SetIntensity);
    BindLightKey<float>(props, this, kLightBumpIntensity, &LightInstance::SetBumpIntensity);
    BindLightKey<float>(props, this, kLightMaxDistance, &LightInstance::SetMaxDistance);
    BindLightKey<float>(props, this, kLightMinDistance, &LightInstance::SetMinDistance);
    BindLightKey<float>(props, this, kLightDimmer, &LightInstance::SetDimmer);
    BindLightKey<LightType>(props, this, kLightTypeKey, &LightInstance::SetLightType);
    BindLightKey<Set<String>>(props, this, kLightGroups, &LightInstance::SetGroups);
    BindLightKey<bool>(props, this, kLightTurnedOn, &LightInstance::SetTurnedOn);
    BindLightKey<bool>(props, this, kLightDynamicOnLightMap, &LightInstance::SetDynamicOnLightMap);
}

void LightInstance::AddModuleKeys(PropertySet& set)
{
    set.SetKeyValue<Color>(LightKeySymbol(kLightColor), Color(1.0f, 1.0f, 1.0f, 1.0f));
    set.SetKeyValue<float>(LightKeySymbol(kLightIntensity), 1.0f);
    set.SetKeyValue<float>(LightKeySymbol(kLightBumpIntensity), 1.0f);
    set.SetKeyValue<float>(LightKeySymbol(kLightMaxDistance), 2.0f);
    set.SetKeyValue<float>(LightKeySymbol(kLightMinDistance), 0.01f);
    set.SetKeyValue<float>(LightKeySymbol(kLightDimmer), 1.0f);
    LightType point;
    point.mLightType = LightType::kPoint;
    set.SetKeyValue<LightType>(LightKeySymbol(kLightTypeKey), point);
    set.SetKeyValue<bool>(LightKeySymbol(kLightBumpLight), true);
    Set<String> groups;
    groups.insert(String("default"));
    set.SetKeyValue<Set<String>>(LightKeySymbol(kLightGroups), groups);
    set.SetKeyValue<bool>(LightKeySymbol(kLightDynamicOnLightMap), false);
    set.SetKeyValue<bool>(LightKeySymbol(kLightTurnedOn), true);
}

const char* LightInstance::GetModuleKeyName(int index)
{
    return index >= 0 && index < kModuleKeyCount ? kLightKeyNames[index] : "";
}

void LightInstance::CreateModuleProps()
{
    PropertySet set;
    AddModuleKeys(set);
    WriteModuleFile(String("module_light.prop"), set);
}
