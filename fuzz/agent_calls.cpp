// Turns the input into a sequence of agent script function calls (the language is in
// support/AgentCalls.h) against a small open scene: the scene's own agent, Guy, Door (two class
// sets, one key overridden), Hat (hung on Guy's node), "42", the transient Gull, and Ghost,
// created and destroyed before the calls start, the camera agent Cam and the selectable Pick
// (Guy is selectable too). Guy and Door show a mesh of two sets through the mesh module, whose
// textures never load; Guy shows a text through the text module in a font that loads, and every
// frame prepares the text objects as drawing would (pages and glyph quads built). Arguments come from an alphabet of hostile and
// ordinary values: nil, truth values, edge numbers, names of live and destroyed agents, agent
// tables live and dead, tables with a forged "__ScriptObject", vectors as tables and as text,
// class-set names and keys, texts of line ends and of 20 000 characters, font names, extreme
// colour tables, the last call's answers and destroy callbacks that destroy, rename
// and create agents themselves. Frames run between calls when the input asks for them, and all
// scenes are removed at the end. Steps of their own write hostile "Extents Min", "Extents Max" and
// "Selection Color" values (non-finite, huge, negative, inverted) into Pick's class set or
// runtime set, so picking and the screen queries meet boxes no data file should hold.
// The render and texture functions are called too, with texture names, image names and paths
// that climb or lie outside the allowed folders among their arguments; the render settings and
// the dim-selection amount they change are put back after each input.
// Nothing may crash, leak or read outside its buffers; no agent function may raise a script
// error, leave values behind on the stack, or keep an agent alive past the scene's removal.
// Every input starts from the same state: the engine is built once per process (SceneSession),
// each input opens the scene from files written once, and the session puts back what the input
// changed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "AgentCalls.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "FixedSceneFiles.h"
#include "FuzzEnvironment.h"
#include "MetaFileWriter.h"
#include "SceneSession.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "propset/PropertySet.h"
#include "render/device/Font.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderSettings.h"
#include "render/effects/PostEffects.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderObject_Text.h"
#include "resources/files/FileMemory.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneKeyNames.h"
#include "scene/SceneServices.h"
#include "scene/Selectable.h"
#include "script/ScriptManager.h"
#include "script/ScriptServices.h"

namespace {

constexpr const char* kSceneName = "fuzz.scene";

std::vector<uint8_t> WriteFile(void* object, MetaClassDescription* type) { return fuzz::WriteMetaFile(object, type); }

std::vector<uint8_t> ClassSet(const char* label, const char* parent, float speed)
{
    PropertySet set;
    set.SetKeyValue<String>(Symbol("Label"), String(label));
    set.SetKeyValue<float>(Symbol("Speed"), speed);
    if (parent)
        set.mParentList.push_back(Handle<PropertySet>(String(parent)));
    return WriteFile(&set, GetMetaClassDescription<PropertySet>());
}

std::vector<uint8_t> SetFile(PropertySet& set) { return WriteFile(&set, GetMetaClassDescription<PropertySet>()); }

std::vector<uint8_t> SceneFile()
{
    Scene scene;
    scene.SetName(kSceneName);
    fuzz::AddSceneRecord(scene, kSceneName, {"fuzz_scene.prop"});
    fuzz::AddSceneRecord(scene, "Guy", {"actor.prop", "module_selectable.prop", "fuzz_mesh.prop", "fuzz_text.prop"});
    Scene::AgentInfo* door = fuzz::AddSceneRecord(scene, "Door", {"door.prop", "actor.prop", "fuzz_mesh.prop"});
    door->mAgentSceneProps.SetKeyValue<float>(Symbol("Speed"), 7.0f);
    Scene::AgentInfo* hat = fuzz::AddSceneRecord(scene, "Hat", {"hat.prop"});
    hat->mAgentSceneProps.SetKeyValue<bool>(SceneKeyNames::kAttached, true);
    hat->mAgentSceneProps.SetKeyValue<String>(SceneKeyNames::kAttachAgent, String("Guy"));
    hat->mAgentSceneProps.SetKeyValue<Symbol>(SceneKeyNames::kAttachNode, Symbol("Guy"));
    fuzz::AddSceneRecord(scene, "42", {"door.prop"});
    fuzz::AddSceneRecord(scene, "Gull", {"actor.prop"})->mAgentSceneProps.SetKeyValue<bool>(SceneKeyNames::kTransient, true);
    fuzz::AddSceneRecord(scene, "Cam", {"fuzz_camera.prop"});
    fuzz::AddSceneRecord(scene, "Pick", {"pick.prop"});
    return WriteFile(&scene, GetMetaClassDescription<Scene>());
}

// A mesh of two sets drawn with two textures, without buffers.
std::vector<uint8_t> MeshFile()
{
    D3DMesh mesh;
    mesh.mName = "fuzz.d3dmesh";
    mesh.mTriangleSets.AddDefaultElement()->mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
    mesh.mTriangleSets.AddDefaultElement()->mhDiffuseMap = Handle<K5Texture>(String("stone.d3dtx"));
    return WriteFile(&mesh, GetMetaClassDescription<D3DMesh>());
}

// A font of 256 glyphs of varied widths on one page whose recorded size the layout measures with.
std::vector<uint8_t> FontFile()
{
    Font font;
    font.mName = "fuzz.font";
    font.mHeight = 12.0f;
    for (int c = 0; c < 256; ++c) {
        Font::GlyphInfo g;
        const float left = (float)(c % 16) / 16.0f;
        g.mGlyph = TRect<float>(left, left + (float)(1 + c % 4) / 64.0f, 0.0f, 1.0f);
        font.mGlyphInfo.Add(g);
    }
    K5Texture* page = font.mTexturePages.AddDefaultElement();
    page->mWidth = 128;
    page->mHeight = 16;
    return WriteFile(&font, GetMetaClassDescription<Font>());
}

// The files every input finds: the scene, its class sets and the scene module file.
struct FixedFiles {
    std::vector<std::pair<String, std::vector<uint8_t>>> mFiles;

    FixedFiles()
    {
        fuzz::CacheScope cache;
        PropertySet module;
        SceneInstData::AddModuleKeys(module);
        // The selectable module as Selectable::CreateModuleProps writes it; the camera module's
        // keys are not needed by the calls, so it is written empty.
        PropertySet selectable;
        Selectable::AddModuleKeys(selectable);
        PropertySet camera;
        PropertySet renderable;
        RenderObject_Mesh::AddModuleKeys(renderable);
        PropertySet text;
        RenderObject_Text::AddModuleKeys(text);
        PropertySet textClass;
        textClass.SetKeyValue<Handle<Font>>(Symbol("Text Font"), Handle<Font>(String("fuzz.font")));
        textClass.SetKeyValue<String>(Symbol("Text String"), String("Harbor lights\nover the bay"));
        textClass.SetKeyValue<bool>(Symbol("Text Background"), true);
        textClass.SetKeyValue<int>(Symbol("Text Max Lines To Display"), 1);
        textClass.SetKeyValue<float>(Symbol("Text Width"), 0.5f);
        textClass.mParentList.push_back(Handle<PropertySet>(String("module_text.prop")));
        PropertySet meshClass;
        meshClass.SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), Handle<D3DMesh>(String("fuzz.d3dmesh")));
        meshClass.mParentList.push_back(Handle<PropertySet>(String("module_renderable.prop")));
        mFiles = {{String(SceneInstData::kModulePropsName), WriteFile(&module, GetMetaClassDescription<PropertySet>())},
                  {String("fuzz_scene.prop"), ClassSet("scene", SceneInstData::kModulePropsName, 0.0f)},
                  {String("actor.prop"), ClassSet("actor", nullptr, 2.0f)},
                  {String("door.prop"), ClassSet("door", nullptr, 3.0f)},
                  {String("hat.prop"), ClassSet("hat", nullptr, 4.0f)},
                  {String("module_selectable.prop"), SetFile(selectable)},
                  {String("module_camera.prop"), SetFile(camera)},
                  {String("fuzz_camera.prop"), ClassSet("camera", "module_camera.prop", 1.0f)},
                  {String("pick.prop"), ClassSet("pick", "module_selectable.prop", 5.0f)},
                  {String("module_renderable.prop"), SetFile(renderable)},
                  {String("fuzz_mesh.prop"), SetFile(meshClass)},
                  {String("fuzz.d3dmesh"), MeshFile()},
                  {String("module_text.prop"), SetFile(text)},
                  {String("fuzz_text.prop"), SetFile(textClass)},
                  {String("fuzz.font"), FontFile()},
                  {String(kSceneName), SceneFile()}};
    }
};

const FixedFiles& Fixed() { return fuzz::FixedSceneFiles<FixedFiles>(); }

float FrameTime() { return 1.0f / 30.0f; }

// The functions the alphabet refers to, defined once at start-up.
constexpr const char* kDefinitions =
    "function onDestroy(a) destroyed = destroyed + 1 AgentGetName(a) AgentGetWorldPos(a) end "
    "function hostileDestroy(a) AgentDestroy(a) AgentSetName(a, 'Fresh') AgentCreate('Guy', 'actor.prop') "
    "  AgentAttach('Fresh', a) AgentCreate('Spawn', 'door.prop', {x = 1, y = 2, z = 3}) end";

// The globals the alphabet refers to, set for each input's scene; Ghost is destroyed by the first
// frame.
constexpr const char* kPrelude =
    "guy = AgentFind('Guy') hat = AgentFind('Hat') guyProps = AgentGetProperties('Guy') "
    "ghost = AgentCreate('Ghost', 'actor.prop') AgentDestroy(ghost) "
    "copied = {__ScriptObject = rawget(guy, '__ScriptObject')} "
    "ghostCopied = {__ScriptObject = rawget(ghost, '__ScriptObject')} "
    "bogus = {__ScriptObject = 7} proxy = {__ScriptObject = newproxy()} "
    "destroyed = 0";

void PushText(lua_State* L, const char* text) { lua_pushstring(L, text); }

void PushNumber(lua_State* L, double value) { lua_pushnumber(L, value); }

void PushVector(lua_State* L, double x, double y, double z)
{
    lua_createtable(L, 0, 3);
    PushNumber(L, x);
    lua_setfield(L, -2, "x");
    PushNumber(L, y);
    lua_setfield(L, -2, "y");
    PushNumber(L, z);
    lua_setfield(L, -2, "z");
}

void PushArg(lua_State* L, uint8_t code)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    switch (fuzz::AgentArg(code % fuzz::kArgCount)) {
    case fuzz::kArgNil: lua_pushnil(L); break;
    case fuzz::kArgTrue: lua_pushboolean(L, 1); break;
    case fuzz::kArgFalse: lua_pushboolean(L, 0); break;
    case fuzz::kArgZero: PushNumber(L, 0.0); break;
    case fuzz::kArgMinusOne: PushNumber(L, -1.0); break;
    case fuzz::kArgTwoPointNine: PushNumber(L, 2.9); break;
    case fuzz::kArgNaN: PushNumber(L, std::nan("")); break;
    case fuzz::kArgPlusInf: PushNumber(L, inf); break;
    case fuzz::kArgMinusInf: PushNumber(L, -inf); break;
    case fuzz::kArgHuge: PushNumber(L, 1e30); break;
    case fuzz::kArgIntEdge: PushNumber(L, 2147483648.0); break;
    case fuzz::kArgEmptyText: PushText(L, ""); break;
    case fuzz::kArgNameGuy: PushText(L, "Guy"); break;
    case fuzz::kArgNameGuyMixed: PushText(L, "gUY"); break;
    case fuzz::kArgNameHat: PushText(L, "Hat"); break;
    case fuzz::kArgNameDoor: PushText(L, "Door"); break;
    case fuzz::kArgNameScene: PushText(L, kSceneName); break;
    case fuzz::kArgNameGhost: PushText(L, "Ghost"); break;
    case fuzz::kArgNameFresh: PushText(L, "Fresh"); break;
    case fuzz::kArgNumberName: PushNumber(L, 42.0); break;
    case fuzz::kArgTableGuy: lua_getglobal(L, "guy"); break;
    case fuzz::kArgTableHat: lua_getglobal(L, "hat"); break;
    case fuzz::kArgTableGhost: lua_getglobal(L, "ghost"); break;
    case fuzz::kArgTablePlain: lua_newtable(L); break;
    case fuzz::kArgTableCopied: lua_getglobal(L, "copied"); break;
    case fuzz::kArgTableGhostCopied: lua_getglobal(L, "ghostCopied"); break;
    case fuzz::kArgTableBogus: lua_getglobal(L, "bogus"); break;
    case fuzz::kArgTableProxy: lua_getglobal(L, "proxy"); break;
    case fuzz::kArgVectorTable: PushVector(L, 1.0, 2.0, 3.0); break;
    case fuzz::kArgVectorExtreme: PushVector(L, std::nan(""), 1e30, -inf); break;
    case fuzz::kArgVectorText: PushText(L, "1 2 3"); break;
    case fuzz::kArgVectorTextShort: PushText(L, "1e30,"); break;
    case fuzz::kArgClassActor: PushText(L, "actor.prop"); break;
    case fuzz::kArgClassDoor: PushText(L, "door.prop"); break;
    case fuzz::kArgKeyLabel: PushText(L, "Label"); break;
    case fuzz::kArgKeySpeed: PushText(L, "Speed"); break;
    case fuzz::kArgPropsGuy: lua_getglobal(L, "guyProps"); break;
    case fuzz::kArgLastResult: lua_getglobal(L, "r1"); break;
    case fuzz::kArgSecondResult: lua_getglobal(L, "r2"); break;
    case fuzz::kArgCallback: lua_getglobal(L, "onDestroy"); break;
    case fuzz::kArgHostileCallback: lua_getglobal(L, "hostileDestroy"); break;
    case fuzz::kArgNameCam: PushText(L, "Cam"); break;
    case fuzz::kArgNamePick: PushText(L, "Pick"); break;
    case fuzz::kArgTextLines: PushText(L, "one\ntwo\r\n\tthree   four\n\n"); break;
    case fuzz::kArgTextLong: {
        static const std::string sLong(20000, 'W');
        lua_pushlstring(L, sLong.data(), sLong.size());
        break;
    }
    case fuzz::kArgNameFont: PushText(L, "fuzz.font"); break;
    case fuzz::kArgNameFontMissing: PushText(L, "gone.font"); break;
    case fuzz::kArgColorExtreme:
        lua_createtable(L, 0, 4);
        PushNumber(L, std::nan(""));
        lua_setfield(L, -2, "r");
        PushNumber(L, 1e30);
        lua_setfield(L, -2, "g");
        PushNumber(L, -inf);
        lua_setfield(L, -2, "b");
        PushNumber(L, -1.0);
        lua_setfield(L, -2, "a");
        break;
    case fuzz::kArgTextureName: PushText(L, "wood.d3dtx"); break;
    case fuzz::kArgImageName: PushText(L, "shot.png"); break;
    case fuzz::kArgClimbingPath: PushText(L, "..\\..\\up.png"); break;
    case fuzz::kArgOutsidePath: PushText(L, "/tmp/qv_fuzz_outside.d3dtx"); break;
    case fuzz::kArgCount: lua_pushnil(L); break;
    }
}

fuzz::SceneSession& Session();

// A frame, then the text objects prepared as drawing prepares them each frame.
void Frame()
{
    fuzz::SceneFrame();
    for (Agent* agent = Agent::GetAgentList().GetHead(); agent; agent = Agent::GetAgentList().Next(agent)) {
        Node* node = agent->GetNode();
        if (RenderObject_Text* text = node ? node->GetObjData<RenderObject_Text>(Symbol(), false) : nullptr)
            text->PrepareToDraw();
    }
}

// One hostile value into a selectable key of Pick's class set or, while Pick lives, its runtime
// set. The change reaches the selectable through the key callbacks.
void WriteSelectableValue(uint8_t target, uint8_t valueCode)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const auto key = fuzz::SelectableKey((target >> 1) % fuzz::kSelectableKeyCount);
    const auto value = fuzz::SelectableValue(valueCode % fuzz::kSelectableValueCount);
    PropertySet* set = nullptr;
    if (target & 1) {
        const Ptr<Agent> pick = Agent::FindAgent(String("pick"));
        if (pick)
            set = PropertySet::FromHandle(pick->mhProps);
    } else {
        set = PropertySet::FromHandle(Handle<PropertySet>(String("pick.prop")));
        Session().Reload(String("pick.prop"));
    }
    if (!set)
        return;
    float v[4] = {};
    switch (value) {
    case fuzz::kValueNaN: v[0] = v[1] = v[2] = v[3] = nan; break;
    case fuzz::kValuePlusInf: v[0] = v[1] = v[2] = v[3] = inf; break;
    case fuzz::kValueMinusInf: v[0] = v[1] = v[2] = v[3] = -inf; break;
    case fuzz::kValueHuge: v[0] = v[1] = v[2] = v[3] = 1e30f; break;
    case fuzz::kValueMinusHuge: v[0] = v[1] = v[2] = v[3] = -1e30f; break;
    case fuzz::kValueNegative: v[0] = v[1] = v[2] = v[3] = -2.0f; break;
    case fuzz::kValueInverted: v[0] = v[1] = v[2] = v[3] = key == fuzz::kKeyExtentsMax ? -1.0f : 1.0f; break;
    case fuzz::kValueMixed: v[0] = nan; v[1] = 0.0f; v[2] = inf; v[3] = -1e30f; break;
    case fuzz::kValueZero: break;
    case fuzz::kValueOrdinary:
        v[0] = v[1] = v[2] = key == fuzz::kKeyExtentsMin ? -0.5f : key == fuzz::kKeyExtentsMax ? 0.5f : 1.0f;
        v[3] = 1.0f;
        break;
    case fuzz::kSelectableValueCount: break;
    }
    switch (key) {
    case fuzz::kKeyExtentsMin: set->SetKeyValue<Vector3>(Symbol("Extents Min"), Vector3(v[0], v[1], v[2])); break;
    case fuzz::kKeyExtentsMax: set->SetKeyValue<Vector3>(Symbol("Extents Max"), Vector3(v[0], v[1], v[2])); break;
    case fuzz::kKeySelectionColor:
        set->SetKeyValue<Color>(Symbol("Selection Color"), Color(v[0], v[1], v[2], v[3]));
        break;
    case fuzz::kSelectableKeyCount: break;
    }
}

// Keeps the first two answers as r1 and r2 for later arguments.
void KeepResults(lua_State* L, int base, int count)
{
    if (count >= 1) {
        lua_pushvalue(L, base + 1);
        lua_setglobal(L, "r1");
    }
    if (count >= 2) {
        lua_pushvalue(L, base + 2);
        lua_setglobal(L, "r2");
    }
}

[[noreturn]] void Fail(const char* what, const std::string& function)
{
    std::fprintf(stderr, "%s: %s\n", function.c_str(), what);
    std::abort();
}

void Call(const std::string& function, const uint8_t* args, int count, bool fromCoroutine)
{
    lua_State* main = ScriptManager::GetState();
    const int top = lua_gettop(main);
    lua_State* L = main;
    if (fromCoroutine)
        L = lua_newthread(main); // kept on the main stack for the length of the call
    const int base = lua_gettop(L);
    lua_getglobal(L, function.c_str());
    for (int i = 0; i < count; ++i)
        PushArg(L, args[i]);
    const int status = fromCoroutine ? lua_resume(L, count) : lua_pcall(L, count, LUA_MULTRET, 0);
    if (status != 0)
        Fail(lua_isstring(L, -1) ? lua_tostring(L, -1) : "raised a script error", function);
    KeepResults(L, base, lua_gettop(L) - base);
    lua_settop(L, base);
    lua_settop(main, top);
}

int sPreludeRef = LUA_NOREF;

// The render settings as start-up left them; the render functions change them.
RenderSettings* sStartSettings = nullptr;

void RestoreRenderSettings()
{
    RenderSettings::Get() = *sStartSettings;
    SetDimSelectionAmount(0.0f);
}

void StartUp()
{
    GetSceneServices().mpGetFrameTime = &FrameTime;
    GetScriptServices().mpGetFrameTime = &FrameTime;
    ScriptManager::ExecuteCommand(String(kDefinitions));
    lua_getglobal(ScriptManager::GetState(), "hostileDestroy");
    if (!lua_isfunction(ScriptManager::GetState(), -1))
        Fail("the definitions did not run", kSceneName);
    lua_pop(ScriptManager::GetState(), 1);
    // The prelude is compiled once and run by each input.
    if (luaL_loadstring(ScriptManager::GetState(), kPrelude) != 0)
        Fail("the prelude did not compile", kSceneName);
    sPreludeRef = luaL_ref(ScriptManager::GetState(), LUA_REGISTRYINDEX);
    sStartSettings = new RenderSettings(RenderSettings::Get());
}

fuzz::SceneSession& Session()
{
    static fuzz::SceneSession* sSession = new fuzz::SceneSession(Fixed().mFiles, &StartUp);
    return *sSession;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string>& names = fuzz::AgentCallNames();
    fuzz::SceneSession& session = Session();
    session.Begin();
    Scene::RequestOpen(String(kSceneName), String());
    fuzz::SceneFrame();
    if (!Scene::FindActiveScene(String(kSceneName)) || !Agent::FindAgent(String("hat")))
        Fail("the scene did not open", kSceneName);
    lua_State* L = ScriptManager::GetState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, sPreludeRef);
    if (lua_pcall(L, 0, 0, 0) != 0)
        Fail("the prelude did not run", kSceneName);
    fuzz::SceneFrame();

    const int choices = int(names.size()) + fuzz::kFrameSlots;
    size_t at = 0;
    while (at < size) {
        const int op = data[at++] % choices;
        if (op == int(names.size()) + fuzz::kSelectableSlot) {
            if (size - at < 2)
                break;
            WriteSelectableValue(data[at], data[at + 1]);
            at += 2;
            continue;
        }
        if (op >= int(names.size())) {
            Frame();
            continue;
        }
        if (at >= size)
            break;
        const uint8_t shape = data[at++];
        const int count = (shape & 0x0F) % (fuzz::kMaxArguments + 1);
        if (size - at < size_t(count))
            break;
        Call(names[op], data + at, count, (shape & fuzz::kFromCoroutine) != 0);
        at += size_t(count);
    }
    Frame();

    Scene::RemoveAllScenes();
    if (Agent::GetAgentList().GetHead())
        Fail("an agent outlived the scenes", Agent::GetAgentList().GetHead()->mName.c_str());
    RestoreRenderSettings();
    session.End();
    return 0;
}
