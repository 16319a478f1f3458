#pragma once
// Registration of the engine's script functions. Every source area that gives scripts functions
// defines one static node per function (QV_SCRIPT_FUNCTION); the node's constructor runs during
// static initialisation and puts it at the front of its area's list, so a list holds its
// functions in the reverse order of their definition. Start-up walks the lists in the fixed
// order of ScriptArea and makes every function a global of the new state. The lists outlive
// every state; an area whose subsystem defines no functions yet keeps its list empty.
//
// Native functions may push up to kStackPromise values without checking the stack: each is
// registered behind a small call that makes that room first.
#include "script/LuaApi.h"

// The areas in the order start-up registers them.
enum class ScriptArea : int {
    ActorAgentMaps,     // actor-to-agent maps and style idles
    Agents,
    Animations,
    AudioVoice,
    Sounds,
    Cameras,
    Chores,
    Cursor,
    Dialogs,
    Files,
    InputMappers,
    Mail,
    EngineServices,     // engine and system services
    PlaybackControllers,
    PropertySets,
    Resources,
    Rollovers,
    Scenes,
    LightsShaders,
    Reserved20,         // defines no functions
    Language,
    Text,
    ScriptThreads,
    WalkBoxes,
    Rendering,
    Subtitles,
    Containers,
    Meshes,
    GameLogic,
    Rules,
    Paths,
    PhotosTextures,
    Dictionary,
    Debugging,
    SqlLink,
    MathVectors,
    InstallData,
    Engine,
    PhysicalMovement,
    PlatformGlobalData,
    Localizations,
    SaveLoad,
    StringsSymbols,
    Reserved44,         // defines no functions
    PlatformServices,
    Count
};

struct ScriptFunctionNode;

class ScriptFunctionList {
public:
    static constexpr int kStackPromise = 128;

    constexpr ScriptFunctionList() = default;
    ScriptFunctionList(const ScriptFunctionList&) = delete;
    ScriptFunctionList& operator=(const ScriptFunctionList&) = delete;

    // Fills the node and puts it at the front of the list; answers the node.
    static ScriptFunctionNode* Add(ScriptFunctionNode* node, ScriptFunctionList* list, lua_CFunction function,
                                   const char* name);
    // One global per node, from the first node on.
    void RegisterAll(lua_State* L) const;
    ScriptFunctionNode* GetFirst() const { return mpFirst; }

    static ScriptFunctionList& Get(ScriptArea area);
    // Every list, in the order of ScriptArea.
    static void RegisterAllLists(lua_State* L);

private:
    ScriptFunctionNode* mpFirst = nullptr;
};

struct ScriptFunctionNode {
    ScriptFunctionNode(ScriptArea area, lua_CFunction function, const char* name)
    {
        ScriptFunctionList::Add(this, &ScriptFunctionList::Get(area), function, name);
    }
    ScriptFunctionNode(const ScriptFunctionNode&) = delete;
    ScriptFunctionNode& operator=(const ScriptFunctionNode&) = delete;

    const char* mpName = nullptr;
    lua_CFunction mpFunction = nullptr;
    ScriptFunctionNode* mpNext = nullptr;
};

// Defines the script function `name` of an area, registered under that name:
//   QV_SCRIPT_FUNCTION(MathVectors, VectorLength) { ...; return 1; }
// The body sees the state as L. A source file whose only content is script functions is linked
// only when something else in it is used: keep such functions beside code the engine calls.
#define QV_SCRIPT_FUNCTION(area, name)                                                        \
    static int name(lua_State* L);                                                            \
    static ScriptFunctionNode sScriptFunctionNode_##name(ScriptArea::area, name, #name);      \
    static int name(lua_State* L)
