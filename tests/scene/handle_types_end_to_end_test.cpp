// Handles that name a resource of another type, through the whole program: the harbor project
// holds a mesh whose diffuse map names a mesh and whose light map names a font, a class set, a
// scene record and a class-set parent that name a texture, a font and a mesh where a mesh or a
// class set belongs, and a referenced scene that is a texture; a story script stores a texture's
// name into a mesh key and a mesh's and a texture's into a font key while the scene is drawn.
// Every one of these handles is read from its file or key as the type its place asks for, so none
// ever refers to the other resource; each look-up says so in one line, and the frames draw on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "meta/MetaOperations.h"
#include "platform/window/OsWindow.h"
#include "propset/PropertySet.h"
#include "render/device/Font.h"
#include "render/device/K5Texture.h"
#include "render/device/TextureFileWriter.h"
#include "render/effects/EffectSet.h"
#include "render/objects/MeshTestMeshes.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderObject_Text.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "support/ConsoleCapture.h"
#include "support/HarborProject.h"
#include "support/HarborStory.h"
#include "support/HeadlessDevice.h"
#include "support/MeshFileWriter.h"
#include "support/MetaStreamHarness.h"
#include "support/SceneBuilder.h"
#include "support/TempFileSystem.h"

// Its own namespace: the test program is built as one unit with the other scene tests.
namespace handle_types_end_to_end {
namespace {

const char* const kBoot =
    "function Harbor() end\n"
    "function EngineOnSceneOpenFinished(scene) ThreadStart(Story) end\n"
    "function Story()\n"
    "  Yield() Yield()\n"
    "  stage = 'drawn'\n"
    "  AgentSetProperty('Crate', 'D3D Mesh', 'wood.d3dtx')\n"
    "  AgentSetProperty('Sign', 'Text Font', 'buoy.d3dmesh')\n"
    "  Yield() Yield() Yield()\n"
    "  AgentSetProperty('Sign', 'Text Font', 'red.d3dtx')\n"
    "  Yield() Yield() Yield()\n"
    "  stage = 'done'\n"
    "end\n"
    "SceneOpen('Harbor')\n";

std::vector<uint8_t> FontFile()
{
    Font font;
    font.mName = "sign.font";
    font.mHeight = 12.0f;
    for (int c = 0; c < 256; ++c) {
        Font::GlyphInfo g;
        g.mGlyph = TRect<float>(0.0f, 0.05f, 0.0f, 1.0f);
        font.mGlyphInfo.Add(g);
    }
    K5Texture* page = font.mTexturePages.AddDefaultElement();
    page->mWidth = 128;
    page->mHeight = 16;
    return test::WriteStream([&](MetaStream& s) { test::RunOp(font, eMetaOpSerialize, &s); });
}

// A class set that inherits a module and holds one handle key.
template <class T>
std::vector<uint8_t> ClassSet(const char* module, const char* key, const char* name)
{
    PropertySet set;
    set.SetKeyValue<Handle<T>>(Symbol(key), test::FileHandle<T>(name));
    set.mParentList.push_back(Handle<PropertySet>(String(module)));
    return test::WritePropertySetFile(set);
}

std::vector<uint8_t> HostileArchive()
{
    std::vector<test::NamedFile> files;
    {
        test::TempFileSystem scratch;
        test::HeadlessDevice device;
        std::unique_ptr<D3DMesh> buoy = test::MakeTetra();
        buoy->mTriangleSets[0].mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
        buoy->mTriangleSets[1].mhDiffuseMap = Handle<K5Texture>(String("stone.d3dtx"));
        files.emplace_back("buoy.d3dmesh", test::WriteMeshFile(*buoy));
        std::unique_ptr<D3DMesh> crate = test::MakeTetra();
        crate->mTriangleSets[0].mhDiffuseMap = test::FileHandle<K5Texture>("buoy.d3dmesh");
        crate->mTriangleSets[0].mhLightMap = test::FileHandle<K5Texture>("sign.font");
        crate->mTriangleSets[1].mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
        files.emplace_back("crate.d3dmesh", test::WriteMeshFile(*crate));
        for (const char* name : {"wood.d3dtx", "stone.d3dtx", "red.d3dtx"}) {
            K5Texture texture;
            texture.CreateSolidColor(Color(1, 0, 0, 1));
            WriteTextureFile(texture, scratch.EnginePath(name));
            files.emplace_back(name, scratch.ReadFile(name));
        }
    }
    files.emplace_back("sign.font", FontFile());
    // The engine's effects, so that the meshes are drawn through them as a game draws them.
    for (const EffectSetEntry& effect : DescribeEffectSet(false)) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(WriteEffectSetBinary(effect, &bytes)) << effect.name;
        files.emplace_back(effect.name + ".k5fxb", std::move(bytes));
    }
    files.emplace_back("buoy.prop", ClassSet<D3DMesh>("module_renderable.prop", "D3D Mesh", "buoy.d3dmesh"));
    files.emplace_back("crate.prop", ClassSet<D3DMesh>("module_renderable.prop", "D3D Mesh", "crate.d3dmesh"));
    files.emplace_back("lamp.prop", ClassSet<D3DMesh>("module_renderable.prop", "D3D Mesh", "stone.d3dtx"));
    files.emplace_back("sign.prop", ClassSet<Font>("module_text.prop", "Text Font", "sign.font"));

    test::HarborProject project;
    test::SceneBuilder& harbor = project.mHarbor;
    for (const char* name : {"Buoy", "Crate", "Lamp", "Sign", "Post", "Gate"}) {
        std::string lower = name;
        lower[0] = (char)(lower[0] - 'A' + 'a');
        const std::string set = lower + ".prop";
        Scene::AgentInfo* record = std::string(name) == "Post"   ? harbor.AddRecord(name, {"module_renderable.prop"})
                                   : std::string(name) == "Gate" ? harbor.AddRecord(name, {"buoy.d3dmesh"})
                                                                 : harbor.AddRecord(name, {set.c_str()});
        harbor.SetKey<bool>(record, "Scene: Start Visibility", true);
        if (std::string(name) == "Post")
            harbor.SetKey(record, "D3D Mesh", test::FileHandle<D3DMesh>("sign.font"));
    }
    harbor.AddReference("red.d3dtx");
    project.AddScript("_boot.lua", kBoot);
    std::vector<test::NamedFile> all = project.Files();
    for (test::NamedFile& file : files)
        all.push_back(std::move(file));
    return test::WriteArchiveFile(all);
}

template <class Object>
Object* ObjectOf(const char* agentName)
{
    Agent* agent = test::FindAgentNamed(agentName);
    return agent && agent->GetNode() ? agent->GetNode()->GetObjData<Object>(Symbol(), false) : nullptr;
}

HandleBase MeshOf(const char* agentName)
{
    auto* object = ObjectOf<RenderObject_Mesh>(agentName);
    return object ? HandleBase(object->GetMeshHandle()) : HandleBase();
}

// The crate's mesh as the cache holds it (the script takes it from the crate later).
D3DMesh::TriangleSet* CrateSet()
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    HandleObjectInfo* entry = cache ? cache->FindCachedObject("crate.d3dmesh").Get() : nullptr;
    auto* mesh = entry && entry->mpObjectDescription == GetMetaClassDescription<D3DMesh>()
                     ? static_cast<D3DMesh*>(entry->mpObject)
                     : nullptr;
    return mesh && mesh->mTriangleSets.GetSize() > 0 ? &mesh->mTriangleSets[0] : nullptr;
}

// One handle of the story: where it is read from, the resource it names and what that is.
struct Place {
    const char* what;
    std::function<std::vector<HandleBase>()> read;  // nothing while the place does not exist
    const char* name;
    const char* asked;
    const char* found;
    MetaClassDescription* (*foundType)();

    std::string Line() const
    {
        return std::string("\"") + name + "\" is of type " + found + ", not " + asked + " as asked";
    }
};

const std::vector<Place>& Places()
{
    static const std::vector<Place> places = {
        {"a script's mesh key", [] { return std::vector<HandleBase>{MeshOf("Crate")}; }, "wood.d3dtx", "D3DMesh",
         "K5Texture", &GetMetaClassDescription<K5Texture>},
        {"a script's font key (a mesh)",
         [] {
             auto* text = ObjectOf<RenderObject_Text>("Sign");
             return text ? std::vector<HandleBase>{text->mhFont} : std::vector<HandleBase>{};
         },
         "buoy.d3dmesh", "Font", "D3DMesh", &GetMetaClassDescription<D3DMesh>},
        {"a script's font key (a texture)",
         [] {
             auto* text = ObjectOf<RenderObject_Text>("Sign");
             return text ? std::vector<HandleBase>{text->mhFont} : std::vector<HandleBase>{};
         },
         "red.d3dtx", "Font", "K5Texture", &GetMetaClassDescription<K5Texture>},
        {"a mesh file's diffuse map",
         [] {
             D3DMesh::TriangleSet* set = CrateSet();
             return set ? std::vector<HandleBase>{set->mhDiffuseMap} : std::vector<HandleBase>{};
         },
         "buoy.d3dmesh", "K5Texture", "D3DMesh", &GetMetaClassDescription<D3DMesh>},
        {"a mesh file's light map",
         [] {
             D3DMesh::TriangleSet* set = CrateSet();
             return set ? std::vector<HandleBase>{set->mhLightMap} : std::vector<HandleBase>{};
         },
         "sign.font", "K5Texture", "Font", &GetMetaClassDescription<Font>},
        {"a class set's mesh key", [] { return std::vector<HandleBase>{MeshOf("Lamp")}; }, "stone.d3dtx", "D3DMesh",
         "K5Texture", &GetMetaClassDescription<K5Texture>},
        {"a scene record's mesh key", [] { return std::vector<HandleBase>{MeshOf("Post")}; }, "sign.font", "D3DMesh",
         "Font", &GetMetaClassDescription<Font>},
        {"a scene record's class set",
         [] {
             Agent* gate = test::FindAgentNamed("Gate");
             std::vector<HandleBase> parents;
             if (PropertySet* set = gate ? PropertySet::FromHandle(gate->GetSceneProperties()) : nullptr)
                 for (const Handle<PropertySet>& parent : set->mParentList)
                     parents.push_back(parent);
             return parents;
         },
         "buoy.d3dmesh", "PropertySet", "D3DMesh", &GetMetaClassDescription<D3DMesh>},
        {"a scene's referenced scene",
         [] {
             std::vector<HandleBase> refs;
             Agent* buoy = test::FindAgentNamed("Buoy");
             if (Scene* scene = buoy ? buoy->mpScene.Get() : nullptr)
                 for (const HandleLock<Scene>& ref : scene->mReferencedScenes)
                     refs.push_back(ref);
             return refs;
         },
         "red.d3dtx", "Scene", "K5Texture", &GetMetaClassDescription<K5Texture>},
    };
    return places;
}

class HandleTypesEndToEnd : public test::HarborStory {
protected:
    HandleTypesEndToEnd() : HarborStory(&HostileArchive) {}

    void Turn(int turn) override
    {
        if (turn == 1)
            SetConsole(&mCapture.mConsole);
        const std::vector<Place>& places = Places();
        mSeen.resize(places.size());
        mOtherType.resize(places.size());
        for (size_t i = 0; i < places.size(); ++i)
            for (const HandleBase& handle : places[i].read()) {
                mSeen[i] = true;
                mOtherType[i] = mOtherType[i] || handle.GetTypeDescription() == places[i].foundType();
            }
        if (auto* crate = ObjectOf<RenderObject_Mesh>("Crate"))
            mCrateDrawn |= crate->GetTextureInstanceCount() > 0;
        const std::string stage = test::ScriptStage();
        if (stage == "done" || turn > 200)
            os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
        mFinished |= stage == "done";
    }

    std::vector<bool> mSeen, mOtherType;
    bool mCrateDrawn = false;
    bool mFinished = false;
};

TEST_F(HandleTypesEndToEnd, EveryHandleNamingAnotherTypeIsReadAsNoneAndTheFramesDrawOn)
{
    test::RunProgramToExit();
    EXPECT_TRUE(mFinished);
    // The crate was drawn with its mesh, whose maps name a mesh and a font, before the script
    // took the mesh away.
    EXPECT_TRUE(mCrateDrawn);
    const std::vector<std::string> texts = mCapture.Texts();
    const std::vector<Place>& places = Places();
    for (size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(places[i].what);
        EXPECT_TRUE(mSeen[i]);
        EXPECT_FALSE(mOtherType[i]);
        EXPECT_NE(std::find(texts.begin(), texts.end(), places[i].Line()), texts.end()) << places[i].Line();
    }
}

} // namespace
} // namespace handle_types_end_to_end
