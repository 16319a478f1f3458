#pragma once
// The engine of the scene targets, built once per process, and what puts it back between inputs.
//
// Built once: the object cache with the game-logic set, the fixed files in the game data, the
// agent module handles (pointed at their sets by name once, as the engine's start-up does) and
// the script state with every registered function, plus whatever the target's start-up adds
// (functions, globals). Each input then opens its scene from the files and
// ends by closing every scene; End() puts back what an input can change, so that an input runs
// as it would in a fresh process and a finding reproduces on its own:
// - the scene queues, callbacks and set-up state (SceneSubsystem::Reset) and the locks scenes
//   hold on one another;
// - every script object and script thread ends, every bound script function is forgotten, the
//   globals table gets back exactly the entries it had after start-up, and a full collection
//   runs, so that nothing one input leaves behind is collected during the next;
// - every object in the cache is unloaded, so the next input reads its scenes again, except the
//   fixed property sets (class and module sets) and fonts: they are read once and kept locked,
//   since the engine writes only agents' runtime sets and never changes a loaded font (texts
//   only read its glyph table and pages). A target that writes a fixed set itself marks it with
//   Reload(), and it is read again for the next input. A module set without a file is unloaded
//   like any object, so each input finds it missing as the first one did.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/string/String.h"
#include "render/device/Font.h"
#include "propset/PropertySet.h"
#include "resources/cache/Handle.h"

namespace fuzz {

using NamedFile = std::pair<String, std::vector<uint8_t>>;

class SceneSession {
public:
    // Builds the engine with the files (written beforehand, outside the session's cache); then
    // runs startUp, and takes the script globals as they are after it as the ones every input
    // starts from.
    SceneSession(const std::vector<NamedFile>& files, void (*startUp)());
    SceneSession(const SceneSession&) = delete;
    SceneSession& operator=(const SceneSession&) = delete;

    // Before an input: the game-logic set, made again after End(), and the fixed sets loaded.
    void Begin();
    // The fixed set of that name is read again from its file after this input.
    void Reload(const String& name);
    // After the input's scenes are closed: puts everything back for the next input, and leaves
    // nothing in the cache (the input's objects are freed before the next input or the exit).
    void End();
    // Unlocks and unloads the kept sets (at exit).
    void ReleaseKeptSets();

private:
    int mGlobalsRef = -1; // a copy of the globals table after start-up, in the registry
    int mGlobalsCount = 0;
    bool mbInputSets = false;
    struct KeptSet {
        String mName;
        HandleLock<PropertySet> mLock;
        bool mbChanged = false;
    };
    std::vector<KeptSet> mKept;
    // The fixed fonts, loaded before the first input and kept.
    std::vector<HandleLock<Font>> mKeptFonts;
};

} // namespace fuzz
