// The light module: the light's step of the agent module chain, the module keys the light follows
// and the module file's writer.
#include "core/console/ConsoleBase.h"
#include "core/string/Symbol.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/function/Method1.h"
#include "propset/PropertySet.h"
#include "render/objects/LightInstance.h"
#include "render/objects/ModuleKeyCallback.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

namespace {

// Each value is an index into kLightKeyNames (kLightTypeKey is 6, "Light Type"), so the two lists
// must keep one order. A name left out of the table would still compile and leave a null pointer
// in its last entry.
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

// Named arrays, because a string literal cannot be a template argument.
constexpr char kLightOwner[] = "Light";
constexpr char kLightKeyKind[] = "light key";

// T, the type of the key's value, is spelled out by the caller; Setter is deduced from the member
// pointer.
template <class T, class Setter>
void BindLightKey(PropertySet& props, LightInstance* light, LightKey key, Setter setter)
{
    BindModuleKey<T, kLightOwner, kLightKeyKind>(props, light, LightKeySymbol(key), setter);
}

} // namespace

void LightInstance::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!ModulePropsOfAgent(agent, moduleProps))
        return;
    // The constructor already binds the keys, joins the groups and enters the scene's list, all
    // before the light is attached to the node below.
    auto* light = new LightInstance(agent);
    // A substring test made once, here: no key callback sets mbKeyLight.
    if (agent->mName.ContainsNoCase(String("key")))
        light->mbKeyLight = true;
    // The agent must have its node by now, as the pointer is used unchecked.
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
    // Each distance is clamped against the other's current value, and the minimum starts at 1, the
    // range at 2. For keys of 10 and 5, applying the range first gives 10 and 5; the minimum first
    // would be cut to 2 and stay there.
    BindLightKey<float>(props, this, kLightMaxDistance, &LightInstance::SetMaxDistance);
    BindLightKey<float>(props, this, kLightMinDistance, &LightInstance::SetMinDistance);
    BindLightKey<float>(props, this, kLightDimmer, &LightInstance::SetDimmer);
    BindLightKey<LightType>(props, this, kLightTypeKey, &LightInstance::SetLightType);
    // SetGroups joins groups only when mpScene is set, so the constructor stores the scene before
    // binding.
    BindLightKey<Set<String>>(props, this, kLightGroups, &LightInstance::SetGroups);
    BindLightKey<bool>(props, this, kLightTurnedOn, &LightInstance::SetTurnedOn);
    BindLightKey<bool>(props, this, kLightDynamicOnLightMap, &LightInstance::SetDynamicOnLightMap);
}

// These defaults differ from the field initialisers, which give a black colour and a minimum
// distance of 1.
void LightInstance::AddModuleKeys(PropertySet& set)
{
    set.SetKeyValue<Color>(LightKeySymbol(kLightColor), Color(1.0f, 1.0f, 1.0f, 1.0f));
    set.SetKeyValue<float>(LightKeySymbol(kLightIntensity), 1.0f);
    set.SetKeyValue<float>(LightKeySymbol(kLightBumpIntensity), 1.0f);
    set.SetKeyValue<float>(LightKeySymbol(kLightMaxDistance), 2.0f);
    set.SetKeyValue<float>(LightKeySymbol(kLightMinDistance), 0.01f);
    set.SetKeyValue<float>(LightKeySymbol(kLightDimmer), 1.0f);
    // Stored as a LightType, the type its callback is bound with, not as a bare int.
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

// An index outside 0 to 10 yields an empty string, never null.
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
