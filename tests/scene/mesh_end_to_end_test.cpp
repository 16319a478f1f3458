// The harbor project with a buoy that shows a mesh of two sets (wood and stone) through the mesh
// module, its module files made by the engine's writers, played through a real script by the
// whole program. Over several frames the script swaps the buoy's wood texture, hides its stone,
// fades it through its constant-alpha key and moves its textures into another lighting group,
// printing what it reads back; the test holds the printed lines and the stages against the mesh
// object's own fields, read from the engine between frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "app/MetaInitialize.h"
#include "platform/window/OsWindow.h"
#include "propset/PropertySet.h"
#include "render/device/K5Texture.h"
#include "render/device/TextureFileWriter.h"
#include "render/objects/MeshTestMeshes.h"
#include "render/objects/RenderObject_Mesh.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "support/ConsoleCapture.h"
#include "support/EngineProject.h"
#include "support/HarborProject.h"
#include "support/HeadlessDevice.h"
#include "support/MeshFileWriter.h"
#include "support/SceneBuilder.h"
#include "support/TempFileSystem.h"

namespace {

using BuoyStrings = std::vector<std::string>;

const char* const kBuoyClass = "buoy.prop";

const char* const kBuoyBoot =
    "function Harbor() end\n"
    "function EngineOnSceneOpenFinished(scene) ThreadStart(Story) end\n"
    "function Story()\n"
    "  Yield()\n"
    "  stage = 'start'\n"
    "  Yield()\n"
    "  ShaderSwapTexture('Buoy', 'wood.d3dtx', 'red.d3dtx')\n"
    "  stage = 'swapped'\n"
    "  Yield()\n"
    "  ShaderHideTexture('Buoy', 'stone.d3dtx', true)\n"
    "  stage = 'hidden'\n"
    "  Yield()\n"
    "  ShaderSetAlphaBuffer('Buoy', 0.5)\n"
    "  Yield()\n"
    "  print(string.format('faded %.3f %s', ShaderGetAverageAlphaBuffer('Buoy'), "
    "tostring(AgentHasAlphaBlendedTexture('Buoy'))))\n"
    "  stage = 'faded'\n"
    "  Yield()\n"
    "  ShaderSetLightGroup('Buoy', 'dock')\n"
    "  stage = 'lit'\n"
    "  Yield() Yield()\n"
    "  stage = 'done'\n"
    "end\n"
    "SceneOpen('Harbor')\n";

// The buoy's mesh and three textures, made with a device of their own before the program runs.
std::vector<test::NamedFile> BuoyFiles()
{
    std::vector<test::NamedFile> files;
    {
        test::TempFileSystem scratch;
        test::HeadlessDevice device;
        std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
        mesh->mTriangleSets[0].mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
        mesh->mTriangleSets[1].mhDiffuseMap = Handle<K5Texture>(String("stone.d3dtx"));
        files.emplace_back("buoy.d3dmesh", test::WriteMeshFile(*mesh));
        mesh.reset();
        for (const char* name : {"wood.d3dtx", "stone.d3dtx", "red.d3dtx"}) {
            K5Texture texture;
            texture.CreateSolidColor(Color(1, 0, 0, 1));
            WriteTextureFile(texture, scratch.EnginePath(name));
            files.emplace_back(name, scratch.ReadFile(name));
        }
    }
    PropertySet buoy;
    buoy.SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), Handle<D3DMesh>(String("buoy.d3dmesh")));
    buoy.mParentList.push_back(Handle<PropertySet>(String("module_renderable.prop")));
    files.emplace_back(kBuoyClass, test::WritePropertySetFile(buoy));
    return files;
}

std::vector<uint8_t> BuoyArchive()
{
    test::HarborProject project;
    Scene::AgentInfo* record = project.mHarbor.AddRecord("Buoy", {kBuoyClass});
    project.mHarbor.SetKey<bool>(record, "Scene: Start Visibility", true);
    project.AddScript("_boot.lua", kBuoyBoot);
    std::vector<test::NamedFile> files = project.Files();
    for (test::NamedFile& file : BuoyFiles())
        files.push_back(std::move(file));
    return test::WriteArchiveFile(files);
}

// What the buoy's mesh object held at one stage of the story.
struct BuoyStage {
    bool seen = false;
    std::string texture0, texture1;  // instance 0 draws stone, 1 wood (the names sorted)
    bool hide0 = false, hide1 = false;
    std::string group0, group1;
    std::string faded;  // the average alpha and the blended answer, as the script prints them
};

class MeshEndToEnd : public ::testing::Test {
protected:
    MeshEndToEnd()
    {
        Meta::InitializeAllTypes();
        auto* cache = new ObjCacheMgr;
        mProject.WriteGameFile("harbor.qvarch", BuoyArchive());
        delete cache;
        mCapture.mConsole.GetLineBuffer().Init(1 << 20);
        mPlayer.mpTest = this;
        Application::GetMessageLoop().AddIdleHandler(&mPlayer);
    }
    ~MeshEndToEnd() override
    {
        Application::GetMessageLoop().RemoveIdleHandler(&mPlayer);
        if (GetConsole() == &mCapture.mConsole)
            SetConsole(nullptr);
    }

    struct Player : os::IdleHandler {
        bool OnIdle(int) override
        {
            mpTest->Turn(++mTurn);
            return true;
        }
        MeshEndToEnd* mpTest = nullptr;
        int mTurn = 0;
    };

    void Look(BuoyStage& stage)
    {
        stage.seen = true;
        Agent* buoy = test::FindAgentNamed("Buoy");
        RenderObject_Mesh* object = buoy ? buoy->GetNode()->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
        if (!object || object->GetTextureInstanceCount() != 2)
            return;
        const RenderObject_Mesh::TextureInstance& i0 = object->mTextureInstances[0];
        const RenderObject_Mesh::TextureInstance& i1 = object->mTextureInstances[1];
        stage.texture0 = i0.mhTexture.GetObjectName().c_str();
        stage.texture1 = i1.mhTexture.GetObjectName().c_str();
        stage.hide0 = i0.bHide;
        stage.hide1 = i1.bHide;
        stage.group0 = i0.mLightingGroup.c_str();
        stage.group1 = i1.mLightingGroup.c_str();
        char text[64];
        std::snprintf(text, sizeof text, "faded %.3f %s", object->GetAverageAlpha(),
                      object->GetCurrentAlphaBuffer() ? "true" : "false");
        stage.faded = text;
    }

    void Turn(int turn)
    {
        if (turn == 1) {
            SetConsole(&mCapture.mConsole);
            mMark = mCapture.Mark();
        }
        const std::string stage = test::ScriptStage();
        for (BuoyStage* s : {&mStart, &mSwapped, &mHidden, &mFaded, &mLit}) {
            const char* name = s == &mStart     ? "start"
                               : s == &mSwapped ? "swapped"
                               : s == &mHidden  ? "hidden"
                               : s == &mFaded   ? "faded"
                                                : "lit";
            if (stage == name && !s->seen)
                Look(*s);
        }
        for (const test::ConsoleLine& line : mCapture.LinesSince(mMark))
            if (line.channel == "ScriptOutput" && !line.text.empty())
                mPrinted.push_back(line.text);
        mMark = mCapture.Mark();
        if (stage == "done" || turn > 200)
            os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
    }

    test::EngineProject mProject;
    test::ConsoleCapture mCapture;
    Player mPlayer;
    size_t mMark = 0;
    BuoyStrings mPrinted;
    BuoyStage mStart, mSwapped, mHidden, mFaded, mLit;
};

TEST_F(MeshEndToEnd, AScriptSwapsHidesFadesAndRelightsTheBuoysTexturesOverFrames)
{
    test::RunProgramToExit();
    ASSERT_TRUE(mStart.seen && mSwapped.seen && mHidden.seen && mFaded.seen && mLit.seen)
        << ::testing::PrintToString(mPrinted);

    // The module gave the buoy an object for its mesh, drawn first with the mesh's own textures.
    EXPECT_EQ(mStart.texture0, "stone.d3dtx");
    EXPECT_EQ(mStart.texture1, "wood.d3dtx");
    EXPECT_FALSE(mStart.hide0 || mStart.hide1);
    EXPECT_EQ(mStart.group1, "default");

    EXPECT_EQ(mSwapped.texture1, "red.d3dtx");
    EXPECT_EQ(mSwapped.texture0, "stone.d3dtx");
    EXPECT_TRUE(mHidden.hide0);
    EXPECT_FALSE(mHidden.hide1);

    // The script printed what the object holds: half alpha in its own buffer, drawn blended.
    EXPECT_EQ(mFaded.faded, "faded 0.500 true");
    EXPECT_EQ(mPrinted, BuoyStrings{mFaded.faded});

    EXPECT_EQ(mLit.group0, "dock");
    EXPECT_EQ(mLit.group1, "dock");
    EXPECT_EQ(mLit.texture1, "red.d3dtx");  // the relighting re-applied no texture key
    EXPECT_TRUE(mLit.hide0);
}

} // namespace
