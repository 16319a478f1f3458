#pragma once
// The folder and file names of the agent modules' property sets. Module code joins the engine's
// base path, the folder and a file name to find a module's set.
#include "core/string/String.h"

extern const String ModulePropertiesFolder;  // "Properties\\Modules\\"

extern const String ModuleCameraPropertiesFile;
extern const String ModuleCursorPropertiesFile;
extern const String ModuleDialogPropertiesFile;
extern const String ModuleFootstepsPropertiesFile;
extern const String ModuleLightPropertiesFile;
extern const String ModuleNavCamPropertiesFile;
extern const String ModulePathToPropertiesFile;
extern const String ModuleRenderablePropertiesFile;
extern const String ModuleRolloverPropertiesFile;
extern const String ModuleScenePropertiesFile;
extern const String ModuleSelectablePropertiesFile;
extern const String ModuleContextMenuPropertiesFile;
extern const String ModuleSkeletonPropertiesFile;
extern const String ModuleStylePropertiesFile;
extern const String ModuleTextPropertiesFile;
extern const String ModuleTriggerPropertiesFile;
extern const String ModuleDialogChoicePropertiesFile;
extern const String ModuleWalkAnimatorPropertiesFile;
extern const String ModuleLipSyncPropertiesFile;
extern const String ModuleAfterEffectPropertiesFile;
extern const String ModuleMoviePlayerPropertiesFile;
