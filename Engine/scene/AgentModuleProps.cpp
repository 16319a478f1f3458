/*
 * Keeps two tables for agent modules: the property-set handles that the set-up chain compares an
 * agent's parents with, and the functions that write the default module files. The handles must be
 * registered by name before a set-up step can match a module, and are emptied at shutdown. The
 * writer table starts partly filled and can be changed slot by slot. The two tables are numbered
 * differently, so an index into one must not be used in the other: text is handle 8 but writer
 * slot 5.
 */
#include "scene/AgentModuleProps.h"

#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "propset/ModulePropertyFile.h"
#include "propset/PropertySet.h"
#include "render/objects/AfterEffect.h"
#include "render/objects/Camera.h"
#include "render/objects/LightInstance.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderObject_Text.h"
#include "scene/SceneInstData.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

namespace {
// The position in this list is the mModuleIndex of the chain's steps, so a name that moves needs
// its step changed too: Rollover's step asks for 9, "module_rollover.prop".
constexpr const char* kNames[kAgentModuleCount] = {
    "module_scene.prop",      "module_light.prop",        "module_camera.prop",     "module_selectable.prop",
    "module_skeleton.prop",   "module_renderable.prop",   "module_path_to.prop",    "module_nav_cam.prop",
    "module_text.prop",       "module_rollover.prop",     "module_trigger.prop",    "module_dialog.prop",
    "module_footsteps.prop",  "module_walk_animator.prop", "module_style.prop",     "module_cursor.prop",
    "module_lipsync.prop",    "module_movieplayer.prop",  "module_after_effect.prop"};

// The table is made on the first call and stays at one address, so a pointer to a handle stays
// valid after the release has emptied it.
Handle<PropertySet>* Handles()
{
    // Never destroyed: an entry still referred to at exit is not touched after the cache is gone.
    static Handle<PropertySet>* handles = new Handle<PropertySet>[kAgentModuleCount];
    return handles;
}

// Slots in ModulePropWriterSlot order: scene, light, camera, selectable, ...
ModulePropWriter sWriters[kModuleWriterCount] = {&SceneInstData::CreateModuleProps, &LightInstance::CreateModuleProps,
                                                 &Camera::CreateModuleProps,
                                                 &Selectable::CreateModuleProps,
                                                 &RenderObject_Mesh::CreateModuleProps,
                                                 &RenderObject_Text::CreateModuleProps,
                                                 nullptr,
                                                 &Trigger::CreateModuleProps,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr,
                                                 &AfterEffect::CreateModuleProps};

// The count itself is no slot: 19 passes, 20 and negative values do not.
bool IsValidSlot(ModulePropWriterSlot slot) { return slot >= 0 && slot < kModuleWriterCount; }
} // namespace

void RegisterAgentModuleProps()
{
    for (int i = 0; i < kAgentModuleCount; ++i)
        Handles()[i].SetObject(String(kNames[i]), GetMetaClassDescription<PropertySet>());
}

void ReleaseAgentModuleProps()
{
    for (int i = 0; i < kAgentModuleCount; ++i)
        Handles()[i].Clear();
}

// The index is not checked here, so the caller must keep it within 0 to 18.
Handle<PropertySet>& GetAgentModuleProps(int index) { return Handles()[index]; }
const char* GetAgentModulePropsName(int index) { return kNames[index]; }

// Null comes back both for an empty slot and for one out of range, where nothing is stored.
ModulePropWriter SetModulePropWriter(ModulePropWriterSlot slot, ModulePropWriter writer)
{
    if (!IsValidSlot(slot))
        return nullptr;
    ModulePropWriter old = sWriters[slot];
    sWriters[slot] = writer;
    return old;
}

ModulePropWriter GetModulePropWriter(ModulePropWriterSlot slot) { return IsValidSlot(slot) ? sWriters[slot] : nullptr; }

bool WriteModuleFile(const String& fileName, PropertySet& set)
{
    if (WriteModulePropertyFile(fileName, set))
        return true;
    ConsoleOut(kConsoleLevelMessage) << "WriteModulePropFiles: Unable to write \"" << fileName << "\"\n";
    return false;
}

// A file that fails does not stop the run: the result for the null file is dropped and the writers
// return nothing.
void WriteModulePropFiles()
{
    PropertySet empty;
    WriteModuleFile(String("module_null.prop"), empty);
    for (ModulePropWriter writer : sWriters)
        if (writer)
            writer();
}
