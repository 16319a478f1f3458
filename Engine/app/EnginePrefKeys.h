#pragma once
// The names of the engine's preference keys. Each is read from the preferences
// (GameEngine::GetPrefs) through their parents and written into the preferences themselves;
// a lookup turns the name into a Symbol, so letter case does not count. The type and default
// of each key stand beside it; "none" means the key is only read once something wrote it.
#include "core/string/String.h"

// Audio factors (float, 1.0): their change callbacks store the factors the audio update applies.
extern const String kPrefVolumeMaster;
extern const String kPrefVolumeMusic;
extern const String kPrefVolumeSound;
extern const String kPrefVolumeVoice;
extern const String kPrefVolumeAmbient;
extern const String kPrefAudioMixMaster;
extern const String kPrefAudioMixMusic;
extern const String kPrefAudioMixSound;
extern const String kPrefAudioMixVoice;
extern const String kPrefAudioMixAmbient;

// Subtitles and timed text (float): display times; shutdown writes the defaults back.
extern const String kPrefTimedTextMinSeconds;       // 1.0
extern const String kPrefTimedTextSecondsPerLetter; // 0.075

// Usage statistics.
extern const String kPrefUsageLaunchCount;           // int, 0: start-up adds 1
extern const String kPrefUsageShutdownCount;         // int, 0: a final shutdown adds 1
extern const String kPrefUsageSessionExecutionTime;  // float, none: the last session's seconds
extern const String kPrefUsageTotalExecutionTime;    // float, 0.0: every session's seconds

// bool, true: whether chores include agents without a skeleton when they filter agent groups.
extern const String kPrefChoreFilterIncludesNonskeleton;
// Set<String>, empty: the enabled localization packs.
extern const String kPrefOpenLocalizations;
// String, "english.langdb": the game language database.
extern const String kPrefGameLanguageDatabase;
// String, none: the language of the current database, and the user's system language.
extern const String kPrefGameLanguage;
extern const String kPrefSystemLanguage;
// bool: written when the user's preferences are created (see GameEngine::SetupFileSystem);
// "prefs_general.prop" holds false.
extern const String kPrefEnableSubtitles;
// String, empty: the set the game-logic runtime properties start from.
extern const String kPrefDefaultGameLogicProperties;
// String, none: the system script the script manager runs as its last start-up step.
extern const String kPrefLuaSystemFile;

// Keys of other parts of the program that the preference code writes or registers.
extern const String kPrefWindowed;                     // bool: the game window
extern const String kPrefFullscreenSize;               // Vector2: the game window
extern const String kPrefCurrentProject;               // String: start-up
extern const String kPrefDialogDebuggingMode;          // bool: the classic dialogs
extern const String kPrefChoicePresentationProperties; // Handle<PropertySet>: the node-based dialogs

// Defaults.
constexpr float kDefaultAudioFactor = 1.0f;
constexpr float kDefaultTimedTextMinSeconds = 1.0f;
constexpr float kDefaultTimedTextSecondsPerLetter = 0.075f;
extern const String kDefaultGameLanguageDatabase;
