#pragma once
// The engine preferences for subsystems below the application folder: the set that the engine
// object registered with the object cache, or null while no engine is running.
class PropertySet;

PropertySet* GetEnginePrefsSet();
