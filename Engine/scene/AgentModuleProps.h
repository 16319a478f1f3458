#pragma once
// The module property sets that agents take their module keys from: one handle per module, set
// by name at start-up and emptied at shutdown; and the authoring step that writes the default
// module files.
#include "core/string/String.h"
#include "resources/cache/Handle.h"

class PropertySet;

constexpr int kAgentModuleCount = 19;

// Points each module handle at its set by name, in the fixed module order.
void RegisterAgentModuleProps();
// Empties every module handle, each dropping its reference to its cache entry.
void ReleaseAgentModuleProps();
// The handle of the module at that position (0 to 18) of the fixed order. The handles lie in one
// table in that order: &GetAgentModuleProps(0) + i is the handle of position i.
Handle<PropertySet>& GetAgentModuleProps(int index);
const char* GetAgentModulePropsName(int index);

// The default-file writers WriteModulePropFiles runs, in this order. Each module puts its own
// writer in its slot when it is built; an empty slot is skipped.
enum ModulePropWriterSlot : int {
    kModuleWriterScene,
    kModuleWriterLight,
    kModuleWriterCamera,
    kModuleWriterSelectable,
    kModuleWriterMesh,
    kModuleWriterText,
    kModuleWriterRollover,
    kModuleWriterTrigger,
    kModuleWriterTimedText,     // the dialog-choice and text files of timed text
    kModuleWriterDialog,
    kModuleWriterDialogChoice,  // the dialog-choice presentation
    kModuleWriterWalkAnimator,
    kModuleWriterPathTo,
    kModuleWriterNavCam,
    kModuleWriterFootSteps,
    kModuleWriterCursor,
    kModuleWriterStyle,
    kModuleWriterLipSync,
    kModuleWriterMoviePlayer,
    kModuleWriterAfterEffect,
    kModuleWriterCount,
};

using ModulePropWriter = void (*)();

// Replaces the writer of a slot (null empties it); answers the one it held.
ModulePropWriter SetModulePropWriter(ModulePropWriterSlot slot, ModulePropWriter writer);
ModulePropWriter GetModulePropWriter(ModulePropWriterSlot slot);

// Writes one module file (propset/ModulePropertyFile.h); a file that is not written is reported
// with a console line. Every default-file writer goes through it.
bool WriteModuleFile(const String& fileName, PropertySet& set);

// Authoring: writes "module_null.prop" (an empty set), then runs the writers in slot order, into
// the module folder of the game-data directory (propset/ModulePropertyFile.h). It overwrites
// shipped game data and changes file permissions, so no start-up, frame or shutdown step runs
// it: only tools and tests do.
void WriteModulePropFiles();
