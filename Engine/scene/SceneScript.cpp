// The script functions of scenes: open, add and remove scenes by name (carried out by the next
// frame's scene step), write a new scene file, and read and change the active scenes, their
// records and their scene agent's keys. Each reads its arguments, clears the stack, acts and
// pushes its results; bad arguments give no effect or nil, never a script error.
#include <cstring>

#include "core/console/ConsoleBase.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "path/WalkBoxes.h"
#include "propset/PropertySet.h"
#include "render/objects/Camera.h"
#include "resources/files/DataPathGuard.h"
#include "resources/files/FileSysBase.h"
#include "scene/Agent.h"
#include "scene/AgentScript.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneKeyNames.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"

namespace {

const Symbol kRenderPriorityKey("Scene Render Priority");
const Symbol kWalkBoxesKey("Walk Boxes");

// A scene argument, its cache entry locked while the function works: loading what the other
// arguments name could otherwise let the cache drop a scene that is not active.
class SceneArg {
public:
    SceneArg(lua_State* L, int index) : mpScene(ScriptManager::GetSceneParameter(L, index).Get())
    {
        if (mpScene)
            mHold = mpScene->GetHandle();
    }
    SceneArg(const SceneArg&) = delete;
    SceneArg& operator=(const SceneArg&) = delete;

    Scene* Get() const { return mpScene; }
    Scene* operator->() const { return mpScene; }
    explicit operator bool() const { return mpScene != nullptr; }

private:
    Scene* mpScene;
    HandleLock<Scene> mHold;
};

// A scene name argument: the text (empty for anything else) with its extension set to "scene".
String SceneFileName(lua_State* L, int index)
{
    String name = ScriptArgs::Text(L, index);
    name.SetExtension("scene");
    return name;
}

float FloatArg(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

// The handle's script object, or nil.
void PushHandleOrNil(lua_State* L, const HandleBase& handle)
{
    if (handle.IsEmpty() || ScriptManager::PushScriptObject(L, handle) == 0)
        lua_pushnil(L);
}

void PushAgentOrNil(lua_State* L, Agent* agent)
{
    if (agent)
        ScriptManager::PushValue(L, agent, GetMetaClassDescription<Agent>());
    else
        lua_pushnil(L);
}

bool IsReservedWord(const String& word)
{
    static const char* const kReserved[] = {
        "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "if", "in",
        "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"};
    for (const char* reserved : kReserved)
        if (std::strcmp(word.c_str(), reserved) == 0)
            return true;
    return false;
}

// A plain Lua name: the only text that, followed by "()", is sure to be nothing but a call.
bool IsScriptIdentifier(const String& text)
{
    if (text.empty())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return !IsReservedWord(text);
}

// The command run once the scene is ready. A command text given as the second argument runs as
// given, with "()" added when it holds no call; a lone scene name of SceneOpen calls the global
// named like the scene, but only when that name is a plain identifier, since the name may come
// from data and must not become script text.
String CommandText(lua_State* L, const String& sceneFile, bool defaultFromName)
{
    const int count = lua_gettop(L);
    if (count == 1 && defaultFromName) {
        String cut = sceneFile;
        cut.RemoveExtension();
        if (IsScriptIdentifier(cut))
            return cut + "()";
        ConsoleOut(kConsoleLevelNotice, "ScriptError") << "SceneOpen: no default command for \"" << sceneFile << "\"\n";
        return String();
    }
    if (count >= 2 && lua_isstring(L, 2)) {
        String command = ScriptArgs::Text(L, 2);
        if (command.find('(') == String::npos)
            command += "()";
        return command;
    }
    return String();
}

// The scene agent's own property set, or null.
PropertySet* SceneAgentProps(Scene* scene)
{
    Ptr<Agent> agent = scene ? scene->GetSceneAgent() : Ptr<Agent>();
    return agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
}

void PushNameTable(lua_State* L, const Set<String>& names)
{
    lua_newtable(L);
    int index = 1;
    for (const String& name : names) {
        PushText(L, name);
        lua_rawseti(L, -2, index++);
    }
}

// Where a script's file goes: an absolute path as given, inside the folders scripts may write; a
// relative one below the game-data folder, where every script write puts a bare name. Empty
// (with the refusal logged on "FileSystem") when the path leads elsewhere.
String ScriptWritePath(String name)
{
    name.ForwardSlashesToBackslashes();
    FileSysBase* fs = FileSysBase::Get();
    const String gameData = fs ? fs->GetDirectoryPath(FileSysBase::kGameDataDirectory) : String();
    return DataPathGuard::WritePath(gameData, name);
}

// Writes a new scene file holding one record, the scene agent's, whose scene properties inherit
// from props. The name is a script's: it is confined as every script write is and must name a
// scene file, since the file it names is overwritten.
bool CreateSceneFile(const String& name, bool propsGiven, const Handle<PropertySet>& givenProps, bool hidden)
{
    const String path = ScriptWritePath(name);
    if (path.empty())
        return false;
    if (!name.FileName().Extension().EqualsNoCase("scene")) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SceneCreate: Refused \"" << name
                                                      << "\": only scene files are created\n";
        return false;
    }
    const Handle<PropertySet> props =
        propsGiven ? givenProps : Handle<PropertySet>(String(SceneInstData::kModulePropsName));
    if (!PropertySet::FromHandle(props)) {
        ConsoleOut(kConsoleLevelNotice, "ScriptError")
            << "Unable to find scene agent properties; failed to create " << name.FileName() << ".\n";
        return false;
    }
    MetaStream stream;
    if (!stream.Open(path, eMetaStream_Write))
        return false;
    Scene scene;
    scene.SetName(name.FileName());
    Scene::AgentInfo* info = scene.AddAgentInfo(scene.GetName(), props);
    if (hidden) {
        scene.SetHidden(true);
        if (info)
            info->mAgentSceneProps.SetKeyValue<bool>(SceneKeyNames::kStartVisibility, false);
    }
    if (Meta::PerformOperation(&scene, GetMetaClassDescription<Scene>(), nullptr, eMetaOpSerialize, &stream) !=
        eMetaOp_Succeed)
        stream.SetFailed();
    // A stream that could not be written whole leaves any earlier file as it was (and says so).
    if (!stream.Close())
        return false;
    ConsoleOut(kConsoleLevelMessage, "FileSystem") << "Created \"" << name << "\".\n";
    return true;
}

} // namespace

QV_SCRIPT_FUNCTION(Scenes, SceneOpen)
{
    const String name = SceneFileName(L, 1);
    const String command = CommandText(L, name, true);
    lua_settop(L, 0);
    Scene::RequestOpen(name, command);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneAdd)
{
    const String name = SceneFileName(L, 1);
    const String command = CommandText(L, name, false);
    lua_settop(L, 0);
    Scene::RequestAdd(name, command);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneRemove)
{
    const String name = SceneFileName(L, 1);
    lua_settop(L, 0);
    Scene::RequestRemove(name);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneRemoveAll)
{
    lua_settop(L, 0);
    Scene::RemoveAllScenes();
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneCreate)
{
    const int count = lua_gettop(L);
    const String name = ScriptArgs::Text(L, 1);
    const bool propsGiven = count >= 2;
    const Handle<PropertySet> props = propsGiven ? ScriptManager::GetHandleParameter<PropertySet>(L, 2)
                                                 : Handle<PropertySet>();
    const bool hidden = count >= 3 && lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    lua_pushboolean(L, CreateSceneFile(name, propsGiven, props, hidden));
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneHide)
{
    const SceneArg scene(L, 1);
    const bool hidden = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (scene)
        scene->SetHidden(hidden);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneIsHidden)
{
    const SceneArg scene(L, 1);
    lua_settop(L, 0);
    if (scene)
        lua_pushboolean(L, scene->mbHidden);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneIsActive)
{
    const SceneArg scene(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, scene && Scene::IsActiveScene(scene->GetName()));
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneRestoreAllAgents)
{
    const SceneArg scene(L, 1);
    lua_settop(L, 0);
    if (scene)
        scene->RestoreAllAgents(Scene::kRecordAllParts);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneSetRenderPriority)
{
    const SceneArg scene(L, 1);
    const int priority = ScriptArgs::Int(L, 2);
    lua_settop(L, 0);
    // The scene agent's scene module passes the key on to the scene, which re-sorts at once.
    if (PropertySet* props = SceneAgentProps(scene.Get()))
        props->SetKeyValue<int>(kRenderPriorityKey, priority);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneGetActiveSceneNames)
{
    const bool ownNames = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    lua_newtable(L);
    // Without the flag every entry holds the bottom scene's name; callers count the entries.
    const String bottom = ownNames ? String() : Scene::GetBottomSceneName();
    int index = 1;
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene)) {
        PushText(L, ownNames ? scene->GetName() : bottom);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneSetAgentStartPosition)
{
    const SceneArg scene(L, 1);
    const String agentName = ScriptArgs::Text(L, 2);
    const Vector3 position(FloatArg(L, 3), FloatArg(L, 4), FloatArg(L, 5));
    lua_settop(L, 0);
    if (Scene::AgentInfo* info = scene ? scene->FindAgentInfo(agentName) : nullptr)
        info->mAgentSceneProps.SetKeyValue<Vector3>(SceneKeyNames::kStartPosition, position);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneSetAgentStartQuaternion)
{
    const SceneArg scene(L, 1);
    const String agentName = ScriptArgs::Text(L, 2);
    const Quaternion rotation(FloatArg(L, 3), FloatArg(L, 4), FloatArg(L, 5), FloatArg(L, 6));
    lua_settop(L, 0);
    if (Scene::AgentInfo* info = scene ? scene->FindAgentInfo(agentName) : nullptr)
        info->mAgentSceneProps.SetKeyValue<Quaternion>(SceneKeyNames::kStartRotation, rotation);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneAddAgent)
{
    const SceneArg scene(L, 1);
    const String agentName = ScriptArgs::Text(L, 2);
    const Handle<PropertySet> props = ScriptManager::GetHandleParameter<PropertySet>(L, 3);
    lua_settop(L, 0);
    if (scene && PropertySet::FromHandle(props))
        scene->AddAgentInfo(agentName, props);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneFind)
{
    const SceneArg scene(L, 1);
    lua_settop(L, 0);
    PushHandleOrNil(L, scene ? scene->GetHandle() : Handle<Scene>());
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneGetBottomScene)
{
    lua_settop(L, 0);
    Scene* scene = Scene::GetBottomScene();
    PushHandleOrNil(L, scene ? scene->GetHandle() : Handle<Scene>());
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneGetAgentNames)
{
    const SceneArg scene(L, 1);
    lua_settop(L, 0);
    if (!scene) {
        lua_pushnil(L);
        return 1;
    }
    Set<String> names;
    scene->GetAgentNames(names);
    PushNameTable(L, names);
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneAddOnCameraChangeCallback)
{
    const SceneArg scene(L, 1);
    const String function = ScriptArgs::Text(L, 2);
    lua_settop(L, 0);
    if (scene)
        scene->mCameraChangeCallbacks.Add(function);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneCaptureAgentInfo)
{
    const SceneArg scene(L, 1);
    const Ptr<Agent> agent = ScriptGetAgent(L, 2);
    const int given = ScriptArgs::Int(L, 3);
    lua_settop(L, 0);
    // Only a mask of one part selects it; anything else captures every part.
    const int mask = given == Scene::kRecordPlacement || given == Scene::kRecordVisibility ? given
                                                                                            : Scene::kRecordAllParts;
    if (scene && agent)
        scene->CaptureAgentInfo(agent, mask);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneGetCamera)
{
    const SceneArg scene(L, 1);
    lua_settop(L, 0);
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    PushAgentOrNil(L, camera ? camera->GetAgent().Get() : nullptr);
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneGetSceneAgent)
{
    const SceneArg scene(L, 1);
    lua_settop(L, 0);
    Ptr<Agent> agent = scene ? scene->GetSceneAgent() : Ptr<Agent>();
    if (scene && !agent)
        ConsoleOut(kConsoleLevelNotice, "ScriptError")
            << "Unable to get scene agent for scene named '" << scene->GetName() << "'.\n";
    PushAgentOrNil(L, agent.Get());
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneGetAgentSceneProps)
{
    const SceneArg scene(L, 1);
    // A name names the record, live agent or not; an agent (or an agent's entry) names the record
    // of its name. An entry of another type is reported by the agent reader.
    String agentName;
    if (lua_isstring(L, 2)) {
        agentName = ScriptArgs::Text(L, 2);
    } else if (lua_type(L, 2) != LUA_TNONE && lua_type(L, 2) != LUA_TNIL) {
        if (Ptr<Agent> agent = ScriptGetAgent(L, 2))
            agentName = agent->mName;
    }
    lua_settop(L, 0);
    PushHandleOrNil(L, scene && !agentName.empty() ? scene->GetAgentSceneProps(agentName) : Handle<PropertySet>());
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneGetAgents)
{
    const SceneArg scene(L, 1);
    lua_settop(L, 0);
    if (!scene) {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    const int table = lua_gettop(L);
    int index = 1;
    for (Scene::AgentInfo* info = scene->mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo>::Next(info)) {
        if (!info->mpAgent)
            continue;
        ScriptManager::PushValue(L, info->mpAgent.Get(), GetMetaClassDescription<Agent>());
        lua_rawseti(L, table, index++);
    }
    return 1;
}

QV_SCRIPT_FUNCTION(Scenes, SceneSetWalkBoxes)
{
    const SceneArg scene(L, 1);
    const Handle<WalkBoxes> walkBoxes = ScriptManager::GetHandleParameter<WalkBoxes>(L, 2);
    lua_settop(L, 0);
    if (!GetHandleObject<WalkBoxes>(walkBoxes))
        return 0;
    if (PropertySet* props = SceneAgentProps(scene.Get()))
        props->SetKeyValue<Handle<WalkBoxes>>(kWalkBoxesKey, walkBoxes);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, ScenePrepareToRender)
{
    const String name = SceneFileName(L, 1);
    lua_settop(L, 0);
    if (Scene* scene = Scene::FindActiveScene(name))
        scene->PrepareToRender();
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneAddReference)
{
    const SceneArg scene(L, 1);
    const Handle<Scene> referenced = ScriptManager::GetHandleParameter<Scene>(L, 2);
    lua_settop(L, 0);
    if (scene && GetHandleObject<Scene>(referenced))
        scene->AddReferencedScene(referenced);
    return 0;
}

QV_SCRIPT_FUNCTION(Scenes, SceneGetReferencedScene)
{
    const SceneArg scene(L, 1);
    const int index = ScriptArgs::Int(L, 2);
    lua_settop(L, 0);
    // The referenced scene's entry stands for it, as for SceneFind: the result is a scene
    // argument of every scene function.
    if (scene && index >= 0 && index < scene->mReferencedScenes.GetSize()) {
        const Handle<Scene> referenced(scene->mReferencedScenes[index]);
        if (GetHandleObject<Scene>(referenced)) {
            PushHandleOrNil(L, referenced);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}
