/*
 * Defines the strings that module code joins into property file paths. A const object at namespace
 * scope has internal linkage by default, and the extern declarations in the included header are
 * what make these visible to other files, so the include must stay.
 */
#include "propset/ModulePropertyNames.h"

// The trailing separator is part of the value because WriteModulePropertyFile joins by plain
// concatenation: this folder and "module_text.prop" give "Properties\Modules\module_text.prop"
// after the base directory.
const String ModulePropertiesFolder("Properties\\Modules\\");

const String ModuleCameraPropertiesFile("module_camera.prop");
const String ModuleCursorPropertiesFile("module_cursor.prop");
const String ModuleDialogPropertiesFile("module_dialog.prop");
const String ModuleFootstepsPropertiesFile("module_footsteps.prop");
const String ModuleLightPropertiesFile("module_light.prop");
const String ModuleNavCamPropertiesFile("module_nav_cam.prop");
const String ModulePathToPropertiesFile("module_path_to.prop");
const String ModuleRenderablePropertiesFile("module_renderable.prop");
const String ModuleRolloverPropertiesFile("module_rollover.prop");
const String ModuleScenePropertiesFile("module_scene.prop");
const String ModuleSelectablePropertiesFile("module_selectable.prop");
const String ModuleContextMenuPropertiesFile("module_context_menu.prop");
const String ModuleSkeletonPropertiesFile("module_skeleton.prop");
const String ModuleStylePropertiesFile("module_style.prop");
const String ModuleTextPropertiesFile("module_text.prop");
const String ModuleTriggerPropertiesFile("module_trigger.prop");
const String ModuleDialogChoicePropertiesFile("module_dialog_choice.prop");
const String ModuleWalkAnimatorPropertiesFile("module_walk_animator.prop");
const String ModuleLipSyncPropertiesFile("module_lipsync.prop");
const String ModuleAfterEffectPropertiesFile("module_after_effect.prop");
const String ModuleMoviePlayerPropertiesFile("module_movieplayer.prop");
