// The shader and light script functions through the script engine, on agents of an active scene
// whose mesh objects show a shared mesh of two sets (wood, and "Stone" named with capitals), and
// a lamp agent with a light: each function with its arguments, its answer without an agent or a
// mesh object, the restore tables, the light-group keys and their console lines; and the agent
// script functions that ask about meshes, answering for real mesh objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "meta/MetaContainerDescriptions.h"
#include "propset/RuntimeProperties.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/TextureFileWriter.h"
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "render/objects/MeshTestMeshes.h"
#include "render/objects/RenderObject_Mesh.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/SceneSubsystem.h"
#include "script/ScriptFunctionList.h"
#include "support/HeadlessDevice.h"
#include "support/MeshFileWriter.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using ShaderStrings = std::vector<std::string>;
using GroupNames = Map<String, String>;
constexpr int kMeshModule = 5;   // "module_renderable.prop" in the module order
constexpr int kLightModule = 1;  // "module_light.prop"

class ShaderScriptTest : public test::ScriptObjectTest {
protected:
    ShaderScriptTest()
    {
        test::EnsureNodePool();
        std::unique_ptr<D3DMesh> tetra = test::MakeTetra();
        tetra->mTriangleSets[0].mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
        tetra->mTriangleSets[1].mhDiffuseMap = Handle<K5Texture>(String("Stone.d3dtx"));
        mFs.WriteFile("tetra.d3dmesh", test::WriteMeshFile(*tetra));
        for (const char* name : {"wood.d3dtx", "Stone.d3dtx", "red.d3dtx", "blue.d3dtx"}) {
            K5Texture texture;
            texture.CreateSolidColor(Color(1, 0, 0, 1));
            WriteTextureFile(texture, mFs.EnginePath(name));
        }
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
        RenderObject_Mesh::AddModuleKeys(*PropertySet::FromHandle(GetAgentModuleProps(kMeshModule)));
        LightInstance::AddModuleKeys(*PropertySet::FromHandle(GetAgentModuleProps(kLightModule)));
        mScene.SetName(String("Dock"));
        mScene.Activate();
        MakeAgent("Boat", kMeshModule);
        MakeAgent("Raft", kMeshModule);
        MakeAgent("Lamp", kLightModule);
        MakeAgent("Crate", -1);
    }
    ~ShaderScriptTest() override
    {
        mAgents.clear();
        mScene.Deactivate();
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
    }

    // An agent whose runtime set has a scene set of its own ("<name>_scene.prop") inheriting
    // the module, taken through the module's step.
    void MakeAgent(const char* name, int module)
    {
        mAgents.push_back(std::make_unique<test::ScopedAgent>(name, &mScene));
        Agent* agent = mAgents.back()->Get();
        agent->mhProps = GetOrCreateRuntimePropertySet(String(name) + "_runtime.prop");
        Handle<PropertySet> sceneSet = GetOrCreateRuntimePropertySet(String(name) + "_scene.prop");
        PropertySet::FromHandle(agent->mhProps)->AddParent(sceneSet, false);
        if (module < 0)
            return;
        PropertySet::FromHandle(sceneSet)->AddParent(GetAgentModuleProps(module), false);
        if (module == kMeshModule) {
            PropertySet::FromHandle(sceneSet)->SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"),
                                                                           Handle<D3DMesh>(String("tetra.d3dmesh")));
            RenderObject_Mesh::SetupAgent(mAgents.back()->GetPtr(), GetAgentModuleProps(module));
        } else {
            LightInstance::SetupAgent(mAgents.back()->GetPtr(), GetAgentModuleProps(module));
        }
    }
    static Agent* Find(const char* name) { return Agent::FindAgent(String(name)).Get(); }
    static RenderObject_Mesh* Object(const char* name)
    {
        return Find(name)->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false);
    }
    // Instance 0 draws "Stone.d3dtx", instance 1 "wood.d3dtx" (the names are sorted).
    static RenderObject_Mesh::TextureInstance& Tex(const char* agent, int i)
    {
        return *Object(agent)->GetTextureInstance(i);
    }
    static std::string TexName(const char* agent, int i) { return Tex(agent, i).mhTexture.GetObjectName().c_str(); }
    static D3DMesh& Mesh() { return *Handle<D3DMesh>(String("tetra.d3dmesh")).GetPtr(); }
    static PropertySet* SceneSet(const char* agent)
    {
        return PropertySet::FromHandle(Find(agent)->GetSceneProperties());
    }
    static std::string One(const std::string& expression)
    {
        const ShaderStrings results = Command("return " + expression);
        return results.empty() ? "(none)" : results[0];
    }
    static void Run(const std::string& text)
    {
        Command(text);
        PropertySet::ProcessPendingChanges();
    }

    test::HeadlessDevice mDevice;
    Scene mScene;
    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
};

TEST_F(ShaderScriptTest, MatchingInstanceFunctionsChangeEveryInstanceOfTheTexture)
{
    struct Case {
        const char* call;
        float RenderObject_Mesh::TextureInstance::*field;
        float value;
    };
    using TI = RenderObject_Mesh::TextureInstance;
    const Case cases[] = {{"ShaderSetMoveU('Boat', 'wood.d3dtx', 0.25)", &TI::mXlateU, 0.25f},
                          {"ShaderSetMoveV('Boat', 'wood.d3dtx', -2)", &TI::mXlateV, -2.0f},
                          {"ShaderSetScaleU('Boat', 'wood.d3dtx', 3.5)", &TI::mScaleU, 3.5f},
                          {"ShaderSetScaleV('Boat', 'wood.d3dtx', 0.1)", &TI::mScaleV, 0.1f},
                          {"ShaderSetRotate('boat', 'wood.d3dtx', 90)", &TI::mRotate, 90.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(Command(c.call), ShaderStrings{}) << c.call;
        EXPECT_EQ(Tex("Boat", 1).*c.field, c.value) << c.call;
        EXPECT_EQ(Tex("Raft", 1).*c.field, TI().*c.field) << c.call;  // the other agent's object
    }
    Run("ShaderHideTexture('Boat', 'wood.d3dtx', 1)");
    EXPECT_TRUE(Tex("Boat", 1).bHide);
    Run("ShaderHideTexture('Boat', 'wood.d3dtx', nil)");
    EXPECT_FALSE(Tex("Boat", 1).bHide);

    // A texture no instance shows, one that does not load, an agent without a mesh object or no
    // agent at all: nothing changes.
    for (const char* call : {"ShaderSetMoveU('Boat', 'red.d3dtx', 9)", "ShaderSetMoveU('Boat', 'nowhere.d3dtx', 9)",
                             "ShaderSetMoveU('Crate', 'wood.d3dtx', 9)", "ShaderSetMoveU('Nobody', 'wood.d3dtx', 9)",
                             "ShaderSetMoveU()"})
        Run(call);
    EXPECT_EQ(Tex("Boat", 1).mXlateU, 0.25f);
    EXPECT_EQ(Tex("Boat", 0).mXlateU, 0.0f);
}

TEST_F(ShaderScriptTest, SwapAndOverrideTexture)
{
    Run("ShaderSwapTexture('Boat', 'wood.d3dtx', 'red.d3dtx')");
    EXPECT_EQ(TexName("Boat", 1), "red.d3dtx");
    // The second swap finds no instance with the old texture.
    Run("ShaderSwapTexture('Boat', 'wood.d3dtx', 'blue.d3dtx')");
    EXPECT_EQ(TexName("Boat", 1), "red.d3dtx");
    Run("ShaderSwapTexture('Boat', 'red.d3dtx', 'nowhere.d3dtx')");  // the new one must load
    EXPECT_EQ(TexName("Boat", 1), "red.d3dtx");

    // Override goes by the place of the texture's name among the mesh's lower-case names.
    Run("ShaderOverrideTexture('Raft', 'wood.d3dtx', 'blue.d3dtx')");
    EXPECT_EQ(TexName("Raft", 1), "blue.d3dtx");
    const std::string stone = TexName("Raft", 0);
    Run("ShaderOverrideTexture('Raft', 'red.d3dtx', 'blue.d3dtx')");  // not a name of the mesh
    EXPECT_EQ(TexName("Raft", 0), stone);
    Run("ShaderOverrideTexture('Raft', 'wood.d3dtx', 'nowhere.d3dtx')");  // the new one must load
    EXPECT_EQ(TexName("Raft", 1), "blue.d3dtx");
}

TEST_F(ShaderScriptTest, AlphaBufferFunctions)
{
    EXPECT_EQ(One("ShaderGetAverageAlphaBuffer('Crate')"), "0.9");
    EXPECT_EQ(One("ShaderGetAverageAlphaBuffer('Nobody')"), "0.9");
    // Asking makes the buffers.
    EXPECT_EQ(One("ShaderGetAverageAlphaBuffer('Raft')"), "1");
    EXPECT_NE(Object("Raft")->GetCurrentAlphaBuffer(), nullptr);

    Run("ShaderSetAlphaBuffer('Boat', 0.25)");
    EXPECT_EQ(*PropertySet::FromHandle(Find("Boat")->mhProps)->GetKeyValuePtr<float>(Symbol("Render Constant Alpha"), false),
              0.25f);
    EXPECT_EQ(Object("Boat")->mConstantAlpha, 0.25f);
    EXPECT_EQ(One("ShaderGetAverageAlphaBuffer('Boat')"), "0.25");
    Run("ShaderSetAlphaBuffer('Crate', 0.5)");  // no mesh object: no key
    EXPECT_FALSE(PropertySet::FromHandle(Find("Crate")->mhProps)->ExistKey(Symbol("Render Constant Alpha"), false));

    // The world position is taken into the agent's space: moved by (10, 0, 0), the agent's
    // vertex (0, 0, 0) is at the world's (10, 0, 0).
    Run("AgentSetPos('Boat', {x = 10, y = 0, z = 0})");
    Run("ShaderAdjustAlphaBuffer('Boat', {x = 10, y = 0, z = 0}, 0.5, 1)");
    const std::vector<uint8_t> bytes = test::BufferBytes(Object("Boat")->GetCurrentAlphaBuffer());
    std::vector<float> alpha(4);
    std::memcpy(alpha.data(), bytes.data(), 16);
    EXPECT_EQ(alpha, (std::vector<float>{1.0f, 0.25f, 0.25f, 0.25f}));
    Run("ShaderAdjustAlphaBuffer('Crate', {x = 0, y = 0, z = 0}, 5, 1)");
}

TEST_F(ShaderScriptTest, RenderScaleMatchesEvenAnEmptyTexture)
{
    Run("ShaderSetRenderScale('Boat', 'wood.d3dtx', {x = 2, y = 3, z = 4})");
    EXPECT_EQ(Tex("Boat", 1).mShaderScale.y, 3.0f);
    EXPECT_EQ(Tex("Boat", 0).mShaderScale.y, 1.0f);
    // Not a vector: (0, 0, 0). No texture: the instances without one (there are none).
    Run("ShaderSetRenderScale('Boat', 'wood.d3dtx', 7)");
    EXPECT_EQ(Tex("Boat", 1).mShaderScale.x + Tex("Boat", 1).mShaderScale.z, 0.0f);
    Run("ShaderSetRenderScale('Boat', nil, {x = 5, y = 5, z = 5})");
    EXPECT_EQ(Tex("Boat", 0).mShaderScale.x, 1.0f);
    Tex("Boat", 0).mhTexture.Clear();
    Run("ShaderSetRenderScale('Boat', nil, {x = 5, y = 5, z = 5})");
    EXPECT_EQ(Tex("Boat", 0).mShaderScale.x, 5.0f);
}

TEST_F(ShaderScriptTest, ToonOutlineColorsChangeTheSharedMeshAndRestoreFromTheirTable)
{
    Run("ShaderSetToonOutlineColor('Boat', 'wood.d3dtx', {r = 0, g = 1, b = 0})");
    EXPECT_EQ(Mesh().mTriangleSets[0].mToonOutlineColor, Color(0, 1, 0, 1));  // alpha 1 when absent
    EXPECT_EQ(Mesh().mTriangleSets[1].mToonOutlineColor, Color(1, 0, 0, 1));

    Run("saved = ShaderOverrideAllToonOutlineColors('Raft', {r = 0, g = 0, b = 1, a = 0.5})");
    EXPECT_EQ(One("#saved"), "2");
    EXPECT_EQ(One("saved[1].g .. ' ' .. saved[2].r"), "1 1");
    for (const D3DMesh::TriangleSet& set : Mesh().mTriangleSets)
        EXPECT_EQ(set.mToonOutlineColor, Color(0, 0, 1, 0.5f));
    Run("ShaderRestoreAllToonOutlineColorsFromTable('Raft', saved)");
    EXPECT_EQ(Mesh().mTriangleSets[0].mToonOutlineColor, Color(0, 1, 0, 1));
    EXPECT_EQ(Mesh().mTriangleSets[1].mToonOutlineColor, Color(1, 0, 0, 1));

    // A short table leaves the rest; a long one stops at the sets; a value that is no colour is
    // reported and reads black with alpha 1.
    Run("ShaderRestoreAllToonOutlineColorsFromTable('Raft', {{r = 1, g = 1, b = 1}})");
    EXPECT_EQ(Mesh().mTriangleSets[0].mToonOutlineColor, Color(1, 1, 1, 1));
    EXPECT_EQ(Mesh().mTriangleSets[1].mToonOutlineColor, Color(1, 0, 0, 1));
    const size_t errors = Lines("ScriptError").size();
    Run("ShaderRestoreAllToonOutlineColorsFromTable('Raft', {{r = 1}, 'grey', {g = 1}, {b = 1}})");
    EXPECT_EQ(Mesh().mTriangleSets[1].mToonOutlineColor, Color(0, 0, 0, 1));
    EXPECT_EQ(Lines("ScriptError").size(), errors + 1);
    EXPECT_EQ(One("#ShaderOverrideAllToonOutlineColors('Crate', {r = 1})"), "0");
    Run("ShaderRestoreAllToonOutlineColorsFromTable('Raft', 5)");
}

TEST_F(ShaderScriptTest, OverrideAllTexturesAnswersTheNamesThatRestoreTakesBack)
{
    Run("names = ShaderOverrideAllTextures('Boat', 'red.d3dtx')");
    EXPECT_EQ(One("names[1] .. ' ' .. names[2]"), "stone.d3dtx wood.d3dtx");
    EXPECT_EQ(TexName("Boat", 0), "red.d3dtx");
    EXPECT_EQ(TexName("Boat", 1), "red.d3dtx");
    Run("ShaderRestoreAllTexturesFromTable('Boat', names)");
    EXPECT_TRUE(Tex("Boat", 0).mhTexture == Handle<K5Texture>(String("stone.d3dtx")));
    EXPECT_EQ(TexName("Boat", 1), "wood.d3dtx");

    // Without the texture the table comes back empty; a short table leaves the rest; a value
    // that names no texture empties the instance.
    EXPECT_EQ(One("#ShaderOverrideAllTextures('Boat', 'nowhere.d3dtx')"), "0");
    EXPECT_EQ(One("#ShaderOverrideAllTextures('Crate', 'red.d3dtx')"), "0");
    Run("ShaderRestoreAllTexturesFromTable('Boat', {'blue.d3dtx'})");
    EXPECT_EQ(TexName("Boat", 0), "blue.d3dtx");
    EXPECT_EQ(TexName("Boat", 1), "wood.d3dtx");
    Run("ShaderRestoreAllTexturesFromTable('Boat', {'red.d3dtx', false, 'blue.d3dtx'})");
    EXPECT_EQ(TexName("Boat", 0), "red.d3dtx");
    EXPECT_TRUE(Tex("Boat", 1).mhTexture.IsEmpty());
}

TEST_F(ShaderScriptTest, LightGroupsAreKeysOfTheScenePropertySet)
{
    LightInstance* light = Find("Lamp")->mpNode->GetObjData<LightInstance>(Symbol(), false);
    ASSERT_NE(light, nullptr);
    const size_t mark = mCapture.Mark();
    Run("LightAddGroup('Lamp', 'harbor')");
    ShaderStrings lines;
    for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
        if (line.channel == "ScriptOutput")
            lines.push_back(line.text);
    EXPECT_EQ(lines, (ShaderStrings{"light agent name in  LightAddGroup  is: Lamp",
                                    "light group name in  LightAddGroup  is: harbor"}));
    EXPECT_EQ(light->mGroupNames, (Set<String>{String("default"), String("harbor")}));
    EXPECT_NE(mScene.GetLightGroup(String("harbor"), false), nullptr);
    EXPECT_TRUE(SceneSet("Lamp")->ExistKey(Symbol("Light Groups"), false));

    // A name already held writes nothing; the lines come all the same.
    Set<String> harbor{String("harbor")};
    SceneSet("Lamp")->GetKeyInfo(Symbol("Light Groups"), true, false)->SetValue(&harbor,
                                                                           GetMetaClassDescription<Set<String>>());
    PropertySet::ProcessPendingChanges();
    const size_t printed = Lines("ScriptOutput").size();
    Run("LightAddGroup('Lamp', 'harbor')");
    EXPECT_EQ(Lines("ScriptOutput").size(), printed + 2);
    EXPECT_EQ(light->mGroupNames, Set<String>{String("harbor")});
    Run("LightRemoveGroup('Lamp', 'harbor')");
    EXPECT_TRUE(light->mGroupNames.empty());
    EXPECT_EQ(Lines("ScriptOutput").back(), "light group name in  LightRemoveGroup is: harbor");
    Run("LightAddGroup('Lamp', 7)");  // a number is its text
    EXPECT_EQ(light->mGroupNames, Set<String>{String("7")});
    Run("LightAddGroup('Lamp')");  // an empty name is a name
    EXPECT_EQ(light->mGroupNames.size(), 2u);

    // An agent that is not found: one line on "ScriptError", nothing else.
    for (const char* function : {"LightAddGroup", "LightRemoveGroup", "ShaderSetLightGroup"}) {
        const size_t before = Lines("ScriptError").size();
        EXPECT_EQ(Command(std::string(function) + "('Nobody', 'harbor')"), ShaderStrings{}) << function;
        const ShaderStrings errors = Lines("ScriptError");
        ASSERT_EQ(errors.size(), before + 1) << function;
        EXPECT_EQ(errors.back(), std::string(function) + ": agent not found");
    }
}

// One script adds ten thousand groups while it holds four thousand agents: each call stores the
// grown set into the scene set's key, and no held agent stands for anything in that set.
TEST_F(ShaderScriptTest, TenThousandGroupsFromAScriptThatHoldsAgents)
{
    std::vector<std::unique_ptr<test::ScopedAgent>> held;
    for (int i = 1; i <= 4000; ++i)
        held.push_back(std::make_unique<test::ScopedAgent>(("Held" + std::to_string(i)).c_str()));
    Run("held = {} for i = 1, 4000 do held[i] = AgentFind('Held' .. i) end");
    Run("for i = 1, 10000 do LightAddGroup('Lamp', 'group' .. i) end");

    const Set<String>* groups = SceneSet("Lamp")->GetKeyValuePtr<Set<String>>(Symbol("Light Groups"), false);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->size(), 10001u);
    LightInstance* light = Find("Lamp")->mpNode->GetObjData<LightInstance>(Symbol(), false);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->mGroupNames.size(), 10001u);
    LightGroup* last = mScene.GetLightGroup(String("group10000"), false);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->Contains(light));
    EXPECT_EQ(One("AgentGetName(held[1]) .. ' ' .. AgentGetName(held[4000])"), "Held1 Held4000");
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ShaderScriptTest, ShaderSetLightGroupWritesTheSceneSetUnlessAThirdArgumentIsFalse)
{
    SceneSet("Boat")->SetKeyValue<GroupNames>(Symbol("Render Lighting Groups"),
                                              GroupNames{{String("rope.d3dtx"), String("rigging")}});
    Run("ShaderSetLightGroup('Boat', 'sun')");
    const GroupNames* scene = SceneSet("Boat")->GetKeyValuePtr<GroupNames>(Symbol("Render Lighting Groups"), false);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(*scene, (GroupNames{{String("rope.d3dtx"), String("rigging")},
                                  {String("stone.d3dtx"), String("sun")},
                                  {String("wood.d3dtx"), String("sun")}}));
    EXPECT_EQ(Tex("Boat", 1).mLightingGroup, "sun");

    PropertySet* own = PropertySet::FromHandle(Find("Boat")->mhProps);
    Run("ShaderSetLightGroup('Boat', 'moon', 1, 'four')");  // four arguments: the scene set
    EXPECT_EQ(scene->Find(String("wood.d3dtx"))->c_str(), std::string("moon"));
    EXPECT_FALSE(own->ExistKey(Symbol("Render Lighting Groups"), false));
    Run("ShaderSetLightGroup('Boat', 'lamp', false)");
    const GroupNames* ownGroups = own->GetKeyValuePtr<GroupNames>(Symbol("Render Lighting Groups"), false);
    ASSERT_NE(ownGroups, nullptr);
    EXPECT_EQ(ownGroups->size(), 3u);  // the parents' map, taken over
    EXPECT_EQ(Tex("Boat", 0).mLightingGroup, "lamp");
    EXPECT_EQ(*scene->Find(String("wood.d3dtx")), "moon");

    Run("ShaderSetLightGroup('Crate', 'sun')");  // no mesh object
    EXPECT_FALSE(SceneSet("Crate")->ExistKey(Symbol("Render Lighting Groups"), true));
}

TEST_F(ShaderScriptTest, AgentFunctionsAskingAboutMeshesSeeRealMeshObjects)
{
    EXPECT_FALSE(Object("Boat")->mbPreparedToDraw);
    Run("AgentPreLoad('Boat')");
    EXPECT_TRUE(Object("Boat")->IsPreparedToDraw());
    EXPECT_EQ(Object("Boat")->GetTextureInstanceCount(), 2);

    EXPECT_EQ(One("AgentHasAlphaBlendedTexture('Crate')"), "false");
    Mesh().mTriangleSets[0].mAlphaMode = 3;
    Mesh().mTriangleSets[1].mAlphaMode = 0;
    EXPECT_EQ(One("AgentHasAlphaBlendedTexture('Boat')"), "false");
    Run("ShaderSetAlphaBuffer('Boat', 0.5)");  // the buffer, and the shared mesh blended
    EXPECT_EQ(One("AgentHasAlphaBlendedTexture('Boat')"), "true");
    EXPECT_EQ(One("AgentHasAlphaBlendedTexture('Raft')"), "true");
    Mesh().mTriangleSets[0].mAlphaMode = 3;
    Mesh().mTriangleSets[1].mAlphaMode = 0;
    EXPECT_EQ(One("AgentHasAlphaBlendedTexture('Raft')"), "false");
    PropertySet::FromHandle(Find("Raft")->mhProps)->SetKeyValue<bool>(Symbol("Render Force As Alpha"), true);
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(One("AgentHasAlphaBlendedTexture('Raft')"), "true");

    // Every entry of the agent's lighting map takes the group, and the object follows.
    Run("ShaderSetLightGroup('Raft', 'sun', false)");
    Run("AgentSetLightingForAllTextures('Raft', 'dusk')");
    EXPECT_EQ(Tex("Raft", 0).mLightingGroup, "dusk");
    EXPECT_EQ(Tex("Raft", 1).mLightingGroup, "dusk");
}

TEST_F(ShaderScriptTest, TheAreaHoldsItsTwentyFunctionsOnce)
{
    const ShaderStrings names = test::RegisteredNames(ScriptArea::LightsShaders);
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const std::string& name : names)
        EXPECT_EQ(One("type(" + name + ")"), "function") << name;
}

} // namespace
