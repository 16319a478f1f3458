/*
 * Defines the key names as String objects built during static initialization, so static
 * initializers in other source files cannot count on them. The text is what identifies a key:
 * after a change of wording, values stored under the old name are no longer found. The header has
 * to be included here, since its extern declarations give these constants external linkage.
 */
#include "app/EnginePrefKeys.h"

const String kPrefVolumeMaster("Volume Master");
const String kPrefVolumeMusic("Volume Music");
const String kPrefVolumeSound("Volume Sound");
const String kPrefVolumeVoice("Volume Voice");
const String kPrefVolumeAmbient("Volume Ambient");
const String kPrefAudioMixMaster("Audio Mix Master");
const String kPrefAudioMixMusic("Audio Mix Music");
const String kPrefAudioMixSound("Audio Mix Sound");
const String kPrefAudioMixVoice("Audio Mix Voice");
const String kPrefAudioMixAmbient("Audio Mix Ambient");

const String kPrefTimedTextMinSeconds("Timed Text Min Seconds");
const String kPrefTimedTextSecondsPerLetter("Timed Text Seconds Per Letter");

// GameEngine::Init spells this key as a literal of its own, so both texts must change together.
const String kPrefUsageLaunchCount("Usage Launch Count");
const String kPrefUsageShutdownCount("Usage Shutdown Count");
const String kPrefUsageSessionExecutionTime("Usage Session Execution Time");
const String kPrefUsageTotalExecutionTime("Usage Total Execution Time");

// The text is longer than the constant's name suggests; search for both when tracing the key.
const String kPrefChoreFilterIncludesNonskeleton("Chore Agent Group Filter Includes Nonskeleton");
const String kPrefOpenLocalizations("Open Localizations");
const String kPrefGameLanguageDatabase("Game Language Database");
const String kPrefGameLanguage("Game Language");
const String kPrefSystemLanguage("System Language");
const String kPrefEnableSubtitles("Enable Subtitles");
const String kPrefDefaultGameLogicProperties("Default Game Logic Properties");
const String kPrefLuaSystemFile("LUA System File");

const String kPrefWindowed("Windowed");
const String kPrefFullscreenSize("Fullscreen Size");
// Also spelled as a literal in GameEngine::Init, which sets it to the start directory.
const String kPrefCurrentProject("Current Project");
const String kPrefDialogDebuggingMode("Dialog Debugging Mode");
const String kPrefChoicePresentationProperties("Choice Presentation Properties");

// A value, not a key: the default for kPrefGameLanguageDatabase.
const String kDefaultGameLanguageDatabase("english.langdb");
