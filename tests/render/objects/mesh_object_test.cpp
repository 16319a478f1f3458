// The mesh module and its object: the module file its writer makes, the object the module chain's
// step gives an inheriting agent, the 18 keys it follows, its texture instances over a shared
// mesh, the per-object alpha buffers with the blend switch they make on the mesh, texture
// animation through the instances' mixers, and copies of instances that carry an animation.
// The agents stand in an active scene; meshes and textures are files of the engine's writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "anim/PlaybackController.h"
#include "anim/SingleValue.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "propset/RuntimeProperties.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/TextureFileWriter.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5PixelShader.h"
#include "render/objects/MeshTestMeshes.h"
#include "render/objects/RenderObject_Mesh.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/SceneSubsystem.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "support/MeshFileWriter.h"
#include "support/SceneFixture.h"
#include "support/TestVertexShader.h"
#include "support/ScriptFixture.h"

namespace {

using TexInstance = RenderObject_Mesh::TextureInstance;
using TextureNames = Map<String, String>;
// The fixture uses this index to fetch the module set, so it has to follow any change in the
// module order.
constexpr int kRenderableModule = 5;  // "module_renderable.prop" in the module order

// An animated value of a test: a constant of type T whose contribution the test chooses.
template <class T>
struct PartValue : SingleValue<T> {
    // The value's name is the name of the texture it animates, and the top byte of its flags is
    // the kind by which AddAnimatedValue picks the mixer. Kind 17 is stored as 17 << 24, or
    // 0x11000000.
    PartValue(const char* texture, int kind, T value, float contribution = 1.0f) : mPart(contribution)
    {
        this->mName = Symbol(texture);
        this->mFlags = kind << 24;
        this->mValue = value;
    }
    // The contribution is the same at every time, so a test can work out the mixed result by hand.
    float GetContribution(float) override { return mPart; }
    // Answering false makes the mixers weigh the contribution, which the case of the faint
    // visibility value depends on.
    bool IsConstant() override { return false; }
    float mPart;
};

// Reads the buffer back as floats. A missing buffer gives an empty vector, so a comparison with
// four expected values fails cleanly instead of reading through a null pointer.
std::vector<float> AlphaValues(K5VertexBuffer* vb)
{
    std::vector<float> out;
    if (!vb)
        return out;
    const std::vector<uint8_t> bytes = test::BufferBytes(vb);
    out.resize(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// The buffer must hold at least as many floats as `values`, as nothing here compares the sizes. A
// failed assertion leaves only this helper; the calling test continues.
void SetAlphaValues(K5VertexBuffer* vb, const std::vector<float>& values)
{
    ASSERT_TRUE(vb && vb->Lock());
    std::memcpy(vb->mpLockedData, values.data(), values.size() * 4);
    vb->Unlock();
}

// Provides a complete small world: mesh and texture files, the module property sets, an active
// scene and agents made on request. Tests change an agent's keys through SetKey and then look at
// the object found by MeshOf, so they follow the same path from property set to object as the
// engine does.
class MeshObjectTest : public test::ScriptObjectTest {
protected:
    MeshObjectTest()
    {
        test::EnsureNodePool();
        // The vertex and pixel shaders a device's creation makes, which a read set looks up by
        // name.
        D3DShader::CreateAll();
        // Both kinds of shader have to exist before the first mesh is loaded, and loading starts
        // as soon as a test makes an agent with a mesh.
        K5PixelShader::CreateAll();
        // Tetra: set 0 drawn with wood, set 1 with stone. Plain: one set with wood. Patchy: a set
        // whose diffuse and bump maps are missing.
        std::unique_ptr<D3DMesh> tetra = test::MakeTetra();
        tetra->mTriangleSets[0].mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
        tetra->mTriangleSets[1].mhDiffuseMap = Handle<K5Texture>(String("stone.d3dtx"));
        // Two different blend modes, so that the alpha tests can tell the sets apart when creating
        // alpha buffers changes their modes.
        tetra->mTriangleSets[0].mAlphaMode = RenderDevice::kBlendNormal;
        tetra->mTriangleSets[1].mAlphaMode = RenderDevice::kBlendAdd;
        mFs.WriteFile("tetra.d3dmesh", test::WriteMeshFile(*tetra));
        std::unique_ptr<D3DMesh> plain = test::MakeTetra();
        // Only the set goes. The four vertices stay, which is why the alpha buffers for this mesh
        // also hold four values.
        plain->mTriangleSets.RemoveElement(1);
        plain->mTriangleSets[0].mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
        mFs.WriteFile("plain.d3dmesh", test::WriteMeshFile(*plain));
        std::unique_ptr<D3DMesh> patchy = test::MakeTetra();
        // No file is written for "gone.d3dtx" or "dent.d3dtx", so loading them has to fail.
        patchy->mTriangleSets[0].mhDiffuseMap = Handle<K5Texture>(String("gone.d3dtx"));
        patchy->mTriangleSets[1].mhBumpMap = Handle<K5Texture>(String("dent.d3dtx"));
        mFs.WriteFile("patchy.d3dmesh", test::WriteMeshFile(*patchy));
        // All three textures have the same colour. The tests tell them apart by object name and
        // never by content.
        for (const char* name : {"wood.d3dtx", "stone.d3dtx", "red.d3dtx"}) {
            K5Texture texture;
            texture.CreateSolidColor(Color(1, 0, 0, 1));
            WriteTextureFile(texture, mFs.EnginePath(name));
        }

        // A runtime set is made under every module name before the registration, so no module
        // files are needed. Only the renderable set is then given the mesh keys.
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
        RenderObject_Mesh::AddModuleKeys(*PropertySet::FromHandle(ModuleSet()));
        mScene.SetName(String("Dock"));
        mScene.Activate();
    }
    // Teardown runs from the users to what they use: the agents leave while the scene still
    // exists, the module sets are released before the pending changes are processed, and the
    // shaders go last. The scene and the device are members and are destroyed after this body.
    ~MeshObjectTest() override
    {
        mAgents.clear();
        mScene.Deactivate();
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
        PlaybackController::FreeUnreferenced();
        K5PixelShader::ClearAll();
        D3DShader::ClearAll();
    }

    static Handle<PropertySet>& ModuleSet() { return GetAgentModuleProps(kRenderableModule); }
    static PropertySet* Runtime(Agent* agent) { return PropertySet::FromHandle(agent->mhProps); }
    // Looks the object up without making one, so the result is null for an agent the module has
    // not served.
    static RenderObject_Mesh* MeshOf(Agent* agent)
    {
        return agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol(), false);
    }
    template <class T>
    static void SetKey(Agent* agent, const char* key, const T& value)
    {
        // Setting a key only queues the change. Processing the queue here runs the object's
        // callbacks, so a test can check the fields on the next line.
        Runtime(agent)->SetKeyValue<T>(Symbol(key), value);
        PropertySet::ProcessPendingChanges();
    }
    // Loads the mesh if necessary and dereferences the result unchecked, so the name must be one
    // of the files written in the constructor. It gives the shared mesh, and changes made through
    // it are seen by every object that shows it.
    static D3DMesh& Mesh(const char* name) { return *Handle<D3DMesh>(String(name)).GetPtr(); }

    // An agent of the scene whose runtime set inherits the module set when asked, showing the
    // mesh named, taken through the mesh step of the module chain.
    Agent* MakeAgent(const char* name, const char* mesh = "tetra.d3dmesh", bool inherits = true)
    {
        // The fixture owns the agent until its destructor, so the pointer returned here stays
        // valid for the whole test.
        mAgents.push_back(std::make_unique<test::ScopedAgent>(name, &mScene));
        Agent* agent = mAgents.back()->Get();
        // The set is found by name, so two agents of one test need different names or they would
        // share their keys.
        agent->mhProps = GetOrCreateRuntimePropertySet(String(name) + "_runtime.prop");
        // Inheriting the module set is what entitles an agent to a mesh object. Without this
        // parent the step below attaches nothing.
        if (inherits)
            Runtime(agent)->AddParent(ModuleSet(), false);
        // The mesh key is set before the module step, so the new object finds it when it is
        // attached and no change has to be delivered.
        if (mesh)
            Runtime(agent)->SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), Handle<D3DMesh>(String(mesh)));
        RenderObject_Mesh::SetupAgent(mAgents.back()->GetPtr(), ModuleSet());
        return agent;
    }
    // Asking for an instance prepares the object if that has not happened yet, so this can load
    // meshes and textures. Check mbPreparedToDraw or the instance count before calling it.
    static std::string TextureOf(RenderObject_Mesh* object, int i)
    {
        TexInstance* instance = object->GetTextureInstance(i);
        return instance ? instance->mhTexture.GetObjectName().c_str() : "(none)";
    }

    // Declared first and therefore destroyed last, after the agents and the scene whose meshes
    // have buffers on the device.
    test::HeadlessDevice mDevice;
    Scene mScene;
    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
};

// ---- Module ----

TEST_F(MeshObjectTest, TheModuleFileHoldsTheEighteenKeysWithTheirDefaults)
{
    // The folder must exist on the host and be known to the engine's file system before the writer
    // runs, or the module file has nowhere to go.
    std::filesystem::create_directories(mFs.HostPath("Properties/Modules"));
    mFs.AddFolder("Properties/Modules");
    RenderObject_Mesh::CreateModuleProps();
    PropertySet file;
    PropertySet* set = &file;
    MetaStream stream;
    ASSERT_TRUE(stream.Open(mFs.EnginePath("Properties/Modules/module_renderable.prop"), eMetaStream_Read, 0));
    // The same serialize operation reads or writes depending on the mode of the stream; opened for
    // reading, it fills the empty set from the file. The keys checked below thus come from the
    // file and not from the fixture's runtime set.
    ASSERT_EQ(Meta::PerformOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream),
              eMetaOp_Succeed);
    stream.Close();
    Set<Symbol> keys;
    set->GetKeys(keys, false);
    EXPECT_EQ(keys.size(), 18u);
    const char* const order[] = {"D3D Mesh",
                                 "Camera Facing",
                                 "Camera Facing Type",
                                 "Render Global Scale",
                                 "Render Axis Scale",
                                 "Render Layer",
                                 "Render Depth Test",
                                 "Render Depth Write",
                                 "Render Vertex Shader",
                                 "Render Pixel Shader",
                                 "Render Texture Overrides",
                                 "Render Lighting Groups",
                                 "Render Constant Alpha",
                                 "Render Color Write",
                                 "Render Force As Alpha",
                                 "Render Depth Test Function",
                                 "Render Share Skeleton With Agent",
                                 "Render Cull"};
    // The loop is bounded by kModuleKeyCount but indexes the list above, so a new key must be
    // added to both. Comparing by position also fixes the order of the key names.
    for (int i = 0; i < RenderObject_Mesh::kModuleKeyCount; ++i) {
        EXPECT_STREQ(RenderObject_Mesh::GetModuleKeyName(i), order[i]);
        EXPECT_TRUE(set->ExistKey(Symbol(order[i]), false)) << order[i];
    }
    const Handle<D3DMesh>* mesh = set->GetKeyValuePtr<Handle<D3DMesh>>(Symbol("D3D Mesh"), false);
    ASSERT_NE(mesh, nullptr);
    // The key is present with an empty handle: by default an agent has the setting but no mesh.
    EXPECT_TRUE(mesh->IsEmpty());
    const struct {
        const char* key;
        bool value;
    } bools[] = {{"Camera Facing", false},      {"Render Depth Test", true},      {"Render Depth Write", true},
                 {"Render Color Write", true},  {"Render Force As Alpha", false}, {"Render Cull", true}};
    for (const auto& b : bools) {
        const bool* value = set->GetKeyValuePtr<bool>(Symbol(b.key), false);
        ASSERT_NE(value, nullptr) << b.key;
        EXPECT_EQ(*value, b.value) << b.key;
    }
    EXPECT_EQ(*set->GetKeyValuePtr<float>(Symbol("Render Global Scale"), false), 1.0f);
    // A negative alpha means that no constant alpha is applied, so an object left at the default
    // never gets alpha buffers.
    EXPECT_EQ(*set->GetKeyValuePtr<float>(Symbol("Render Constant Alpha"), false), -1.0f);
    EXPECT_EQ(*set->GetKeyValuePtr<int>(Symbol("Render Layer"), false), 0);
    const Vector3* axis = set->GetKeyValuePtr<Vector3>(Symbol("Render Axis Scale"), false);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->x + axis->y + axis->z, 3.0f);
    EXPECT_EQ(set->GetKeyValuePtr<CameraFacingTypes>(Symbol("Camera Facing Type"), false)->mCameraFacingType, 0);
    // The same number an object starts with in mZFunc, so an agent that never sets the key behaves
    // like a fresh object.
    EXPECT_EQ(set->GetKeyValuePtr<ZTestFunction>(Symbol("Render Depth Test Function"), false)->mZTestType, 3);
    for (const char* text : {"Render Vertex Shader", "Render Pixel Shader", "Render Share Skeleton With Agent"})
        EXPECT_TRUE(set->GetKeyValuePtr<String>(Symbol(text), false)->empty()) << text;
    for (const char* map : {"Render Texture Overrides", "Render Lighting Groups"})
        EXPECT_TRUE(set->GetKeyValuePtr<TextureNames>(Symbol(map), false)->empty()) << map;
    // The module's table of writers must hold this very function, otherwise the file tested here
    // would not be the one the module system writes.
    EXPECT_EQ(GetModulePropWriter(kModuleWriterMesh), &RenderObject_Mesh::CreateModuleProps);
}

TEST_F(MeshObjectTest, AnObjectStartsWithTheModuleDefaultsAndDescribesItsMembers)
{
    // Built directly and without a scene, so the values below come from the constructor and not
    // from any key.
    RenderObject_Mesh object{Ptr<Scene>()};
    EXPECT_TRUE(object.mbDraw);
    EXPECT_FALSE(object.mbCameraFacing);
    EXPECT_EQ(object.mCamFacingType, 0);
    EXPECT_EQ(object.mZFunc, 3);
    EXPECT_TRUE(object.mbZTest && object.mbZWrite && object.mbColorWrite && object.mbCulling);
    EXPECT_FALSE(object.mbForceAsAlpha || object.mbShareSkeleton || object.mbPreparedToDraw);
    EXPECT_EQ(object.mRenderMeshID, -1);
    EXPECT_EQ(object.mConstantAlpha, -1.0f);
    EXPECT_EQ(object.GetCurrentAlphaBuffer(), nullptr);
    // An object enters the global list as it is constructed, at the end.
    EXPECT_EQ(RenderObject_Mesh::GetList().GetTail(), &object);

    std::vector<std::string> names;
    // Follows the linked list of member descriptions. Names and order are compared together, so
    // renaming, adding or moving a described member has to be repeated in the list below.
    for (MetaMemberDescription* m = GetMetaClassDescription<RenderObject_Mesh>()->mpFirstMember; m; m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Baseclass_RenderObjectInterface", "mbDraw", "mbCameraFacing", "mCamFacingType", "mbZTest",
                         "mbZWrite", "mZFunc", "mbColorWrite", "mbCulling", "mbShowNormals", "mbShowTangents",
                         "mbShowBounds", "mObjectScale", "mAxisScale", "mhD3DMesh", "mSharedSkeletonAgentName",
                         "mbShareSkeleton", "mRenderMeshID", "mTextureInstances", "mbPreparedToDraw"}));
    // The type makes no objects: only the module does.
    EXPECT_EQ(GetMetaClassDescription<RenderObject_Mesh>()->mpObjectFunctions->New, nullptr);

    names.clear();
    for (MetaMemberDescription* m = GetMetaClassDescription<TexInstance>()->mpFirstMember; m; m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mLightingGroup", "bHide", "bDebugLighting", "mShaderScale", "mXlateU",
                                               "mXlateV", "mScaleU", "mScaleV", "mRotate"}));
    // The starting values leave a texture unchanged: no shift, no rotation and a scale of 1. The
    // mixers also start from them, as the animation test shows with its partial contributions.
    const TexInstance fresh;
    EXPECT_EQ(fresh.mLightingGroup, "default");
    EXPECT_FALSE(fresh.bHide || fresh.bDebugLighting);
    EXPECT_EQ(fresh.mShaderScale.x + fresh.mShaderScale.y + fresh.mShaderScale.z, 3.0f);
    EXPECT_EQ(fresh.mXlateU + fresh.mXlateV + fresh.mRotate, 0.0f);
    EXPECT_EQ(fresh.mScaleU * fresh.mScaleV, 1.0f);
    EXPECT_EQ(fresh.mpMoviePlayer, nullptr);
}

TEST_F(MeshObjectTest, AnInheritingAgentGetsOneObjectWhoseFieldsFollowItsKeys)
{
    Agent* bare = MakeAgent("Bare", nullptr, false);
    // This agent has neither the module set as a parent nor a mesh, and the module step passes
    // over it.
    EXPECT_EQ(MeshOf(bare), nullptr);

    Agent* boat = MakeAgent("Boat");
    RenderObject_Mesh* object = MeshOf(boat);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetAgent(), boat);
    EXPECT_EQ(object->GetScene(), &mScene);
    EXPECT_EQ(object->GetMeshHandle().GetObjectName(), "tetra.d3dmesh");
    // The records for the triangle sets are there as soon as the mesh is assigned, before anything
    // is prepared for drawing.
    EXPECT_EQ(object->mTriangleSetInstances.mSize, 2);
    // A second set-up attaches nothing new.
    RenderObject_Mesh::SetupAgent(mAgents.back()->GetPtr(), ModuleSet());
    // Counts the entries of this type on the node. A second object would follow the same keys and
    // be drawn as well, so setting up twice must still leave one.
    int count = 0;
    for (const ObjOwner::ObjDataEntry* e = boat->mpNode->GetObjDataList().GetHead(); e;
         e = LinkedList<ObjOwner::ObjDataEntry>::Next(e))
        count += e->mpType == GetMetaClassDescription<RenderObject_Mesh>();
    EXPECT_EQ(count, 1);

    // Each key gets a value other than its default, so a callback that is missing or tied to the
    // wrong field shows up below.
    SetKey<bool>(boat, "Camera Facing", true);
    SetKey<CameraFacingTypes>(boat, "Camera Facing Type", CameraFacingTypes{1});
    SetKey<float>(boat, "Render Global Scale", 2.0f);
    SetKey<Vector3>(boat, "Render Axis Scale", Vector3(1.0f, -3.0f, 0.5f));
    SetKey<bool>(boat, "Render Depth Test", false);
    SetKey<bool>(boat, "Render Depth Write", false);
    SetKey<bool>(boat, "Render Color Write", false);
    SetKey<bool>(boat, "Render Force As Alpha", true);
    SetKey<ZTestFunction>(boat, "Render Depth Test Function", ZTestFunction{7});
    SetKey<bool>(boat, "Render Cull", false);
    SetKey<String>(boat, "Render Share Skeleton With Agent", String("Guy"));
    EXPECT_TRUE(object->mbCameraFacing);
    EXPECT_EQ(object->mCamFacingType, 1);
    EXPECT_EQ(object->mObjectScale, 2.0f);
    // The scale handed out is the global factor times each axis: 2 * (1, -3, 0.5) = (2, -6, 1).
    // Negative factors are kept, which allows mirroring.
    const Vector3 scale = object->GetObjectScale();
    EXPECT_EQ(scale.x, 2.0f);
    EXPECT_EQ(scale.y, -6.0f);
    EXPECT_EQ(scale.z, 1.0f);
    EXPECT_FALSE(object->mbZTest || object->mbZWrite || object->mbColorWrite || object->mbCulling);
    EXPECT_TRUE(object->mbForceAsAlpha);
    EXPECT_EQ(object->mZFunc, 7);
    // The flag has no key of its own: a name that is not empty switches sharing on, and an empty
    // one switches it off again.
    EXPECT_TRUE(object->mbShareSkeleton);
    EXPECT_EQ(object->mSharedSkeletonAgentName, "Guy");
    SetKey<String>(boat, "Render Share Skeleton With Agent", String());
    EXPECT_FALSE(object->mbShareSkeleton);
    EXPECT_TRUE(object->mSharedSkeletonAgentName.empty());

    // The layer moves the object behind the objects of its new layer in the scene's list.
    Agent* raft = MakeAgent("Raft");
    SetKey<int>(boat, "Render Layer", 3);
    EXPECT_EQ(object->GetRenderLayer(), 3);
    // Both objects began in layer 0 with the boat ahead of the raft, so finding the boat at the
    // tail shows that the change of layer moved it.
    EXPECT_EQ(mScene.mRenderObjects.GetTail(), object);
    EXPECT_EQ(mScene.mRenderObjects.GetHead(), MeshOf(raft));

    // A value of another type under a key is not read as the setter's argument.
    SetKey<String>(boat, "Render Global Scale", String("huge"));
    // The scale keeps its last valid value of 2, because the callback checks the type of the value
    // before it uses it.
    EXPECT_EQ(object->mObjectScale, 2.0f);

    // The object goes with the node data and takes its callbacks with it.
    const size_t before = RenderObject_Mesh::GetList().GetCount();
    boat->mpNode->RemoveObjData<RenderObject_Mesh>(Symbol());
    EXPECT_EQ(RenderObject_Mesh::GetList().GetCount(), before - 1);
    // The key changes after the object has gone. A callback left behind would now be called on a
    // destroyed object.
    SetKey<float>(boat, "Render Global Scale", 5.0f);
    // Only the raft's object remains in the scene, so removing the object also took it out of the
    // scene's list.
    EXPECT_EQ(mScene.mRenderObjects.GetCount(), 1);
}

// ---- Mesh and texture instances ----

TEST_F(MeshObjectTest, SwappingTheMeshKeepsNothingOfTheOldOneAndAReloadPreparesAgain)
{
    Agent* boat = MakeAgent("Boat");
    RenderObject_Mesh* object = MeshOf(boat);
    // Attaching an object prepares nothing; the textures are resolved when it is first drawn or
    // asked for an instance.
    EXPECT_FALSE(object->IsPreparedToDraw());
    object->PrepareToDraw();
    ASSERT_TRUE(object->IsPreparedToDraw());
    EXPECT_EQ(object->GetTextureInstanceCount(), 2);
    EXPECT_EQ(TextureOf(object, 0), "stone.d3dtx");  // the names are sorted
    EXPECT_EQ(TextureOf(object, 1), "wood.d3dtx");
    // The object remembers which loaded state of the mesh it was prepared for. A different id
    // later tells it to prepare again.
    EXPECT_EQ(object->mRenderMeshID, (int32_t)Mesh("tetra.d3dmesh").GetRenderMeshId());

    // The same handle keeps everything.
    object->GetTextureInstance(0)->mXlateU = 0.5f;
    SetKey<float>(boat, "Render Constant Alpha", 0.5f);
    ASSERT_NE(object->GetCurrentAlphaBuffer(), nullptr);
    SetKey<Handle<D3DMesh>>(boat, "D3D Mesh", Handle<D3DMesh>(String("tetra.d3dmesh")));
    EXPECT_EQ(object->GetTextureInstance(0)->mXlateU, 0.5f);
    EXPECT_NE(object->GetCurrentAlphaBuffer(), nullptr);

    // Another mesh drops the instances, the alpha buffers and the set records.
    SetKey<Handle<D3DMesh>>(boat, "D3D Mesh", Handle<D3DMesh>(String("plain.d3dmesh")));
    // These checks come before TextureOf, which would prepare the object for the new mesh and hide
    // the state in between.
    EXPECT_FALSE(object->mbPreparedToDraw);
    EXPECT_EQ(object->GetTextureInstanceCount(), 0);
    EXPECT_EQ(object->GetCurrentAlphaBuffer(), nullptr);
    EXPECT_EQ(object->mTriangleSetInstances.mSize, 1);
    EXPECT_EQ(TextureOf(object, 0), "wood.d3dtx");
    // The shift set on the old mesh's instance is gone, even though instance 0 exists again.
    EXPECT_EQ(object->GetTextureInstance(0)->mXlateU, 0.0f);
    // Preparing for the new mesh applied the key's constant alpha to it.
    EXPECT_EQ(AlphaValues(object->GetCurrentAlphaBuffer()), std::vector<float>(4, 0.5f));

    // A mesh read again takes a new render-mesh id; the object prepares again and applies its
    // keys to its instances again.
    SetKey<TextureNames>(boat, "Render Lighting Groups", TextureNames{{String("wood.d3dtx"), String("sun")}});
    // Written over the group the key has just applied. Only another pass over the keys can bring
    // "sun" back.
    object->GetTextureInstance(0)->mLightingGroup = String("stale");
    HandleObjectInfo* entry = object->GetMeshHandle().GetHandleObjectInfo();
    const int32_t before = object->mRenderMeshID;
    // Drops the loaded mesh while the object keeps its handle, so the next preparation has to read
    // the file again.
    ASSERT_TRUE(entry->Unload());
    EXPECT_TRUE(object->IsPreparedToDraw());  // asking loads nothing
    object->PrepareToDraw();
    // The mesh's name and file are the same as before; only the id reveals that the data was
    // loaded anew.
    EXPECT_NE(object->mRenderMeshID, before);
    EXPECT_EQ(object->mRenderMeshID, (int32_t)Mesh("plain.d3dmesh").GetRenderMeshId());
    EXPECT_EQ(object->GetTextureInstance(0)->mLightingGroup, "sun");

    // No mesh: inert.
    SetKey<Handle<D3DMesh>>(boat, "D3D Mesh", Handle<D3DMesh>(String("missing.d3dmesh")));
    object->PrepareToDraw();
    EXPECT_EQ(object->GetTextureInstanceCount(), 0);
    // A mesh that cannot be loaded leaves no set records, and the records of the previous mesh
    // must not remain either.
    EXPECT_EQ(object->mTriangleSetInstances.mSize, 0);
    SetKey<float>(boat, "Render Constant Alpha", 0.25f);
    // The buffers are sized by the vertices of a mesh, so without one the alpha key has nothing to
    // fill.
    EXPECT_EQ(object->GetCurrentAlphaBuffer(), nullptr);
}

TEST_F(MeshObjectTest, EachPreparationNamesTheMapsThatFailToLoad)
{
    Agent* boat = MakeAgent("Boat", "patchy.d3dmesh");
    // Taken after the agent is made, so that only lines printed by the preparation itself are
    // compared.
    const size_t mark = mCapture.Mark();
    MeshOf(boat)->PrepareToDraw();
    std::vector<std::string> lines;
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test. Lines from the file and texture code are left out.
    for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
        if (line.text.rfind("Mesh: ", 0) == 0)
            lines.push_back(line.text);
    // One line for each map that names a missing file: the diffuse map of set 0 and the bump map
    // of set 1. Maps without a name are not reported.
    EXPECT_EQ(lines, (std::vector<std::string>{"Mesh: \"patchy.d3dmesh\" failed to load diffuse map \"gone.d3dtx\".",
                                               "Mesh: \"patchy.d3dmesh\" failed to load bump map \"dent.d3dtx\"."}));
}

TEST_F(MeshObjectTest, TextureOverridesAndLightingGroups)
{
    Agent* boat = MakeAgent("Boat");
    RenderObject_Mesh* object = MeshOf(boat);
    // Before the first preparation the maps wait; preparing applies them.
    SetKey<TextureNames>(boat, "Render Texture Overrides", TextureNames{{String("WOOD.d3dtx"), String("red.d3dtx")}});
    object->PrepareToDraw();
    // The key was written as "WOOD.d3dtx" and set before any instance existed, so this shows both
    // that the map waited and that case is ignored.
    EXPECT_EQ(TextureOf(object, 1), "red.d3dtx");

    // The rows run one after another on the same object, so each also has to undo the one before
    // it. Row 1 gives wood its own texture back after the "red" set above, row 2 does the same for
    // stone, and row 3 shows the stone that row 2 hid.
    struct Case {
        const char* what;
        TextureNames overrides;
        const char* texture0;
        bool hide0;
        const char* texture1;
        bool hide1;
    };
    const Case cases[] = {
        {"key in any case", {{String("Stone.D3DTX"), String("red.d3dtx")}}, "red.d3dtx", false, "wood.d3dtx", false},
        {"empty value hides", {{String("stone.d3dtx"), String()}}, "stone.d3dtx", true, "wood.d3dtx", false},
        {"map without the entry shows it again", {}, "stone.d3dtx", false, "wood.d3dtx", false},
        {"unknown key ignored", {{String("rope.d3dtx"), String("red.d3dtx")}}, "stone.d3dtx", false, "wood.d3dtx", false},
        {"unloadable value keeps the texture", {{String("wood.d3dtx"), String("none.d3dtx")}}, "stone.d3dtx", false,
         "wood.d3dtx", false},
    };
    for (const Case& c : cases) {
        SetKey<TextureNames>(boat, "Render Texture Overrides", c.overrides);
        EXPECT_EQ(TextureOf(object, 0), c.texture0) << c.what;
        EXPECT_EQ(object->GetTextureInstance(0)->bHide, c.hide0) << c.what;
        EXPECT_EQ(TextureOf(object, 1), c.texture1) << c.what;
        EXPECT_EQ(object->GetTextureInstance(1)->bHide, c.hide1) << c.what;
    }

    // Lighting groups are looked up by the exact name; the others take "default".
    SetKey<TextureNames>(boat, "Render Lighting Groups",
                  TextureNames{{String("wood.d3dtx"), String("sun")}, {String("Stone.d3dtx"), String("moon")}});
    // "Stone.d3dtx" in the map does not match the texture "stone.d3dtx", although the overrides
    // above would have accepted it.
    EXPECT_EQ(object->GetTextureInstance(0)->mLightingGroup, "default");
    EXPECT_EQ(object->GetTextureInstance(1)->mLightingGroup, "sun");
    SetKey<TextureNames>(boat, "Render Lighting Groups", TextureNames{{String("stone.d3dtx"), String("moon")}});
    EXPECT_EQ(object->GetTextureInstance(0)->mLightingGroup, "moon");
    // The new map no longer mentions wood, so its earlier group "sun" is replaced by "default" and
    // does not linger.
    EXPECT_EQ(object->GetTextureInstance(1)->mLightingGroup, "default");
}

TEST_F(MeshObjectTest, TheVertexShaderKeyChangesTheSharedMeshForEveryAgentAndThePixelShaderKeyNothing)
{
    // Constructing the shader makes it available by name, which is how the key below finds it.
    D3DShader* toon = new test::TestVertexShader(Symbol("Toon"));
    Agent* boat = MakeAgent("Boat");
    Agent* raft = MakeAgent("Raft");
    D3DMesh& mesh = Mesh("tetra.d3dmesh");
    // Kept to show that the pixel shader key leaves the sets' shader names as the file gave them.
    const Symbol before = mesh.mTriangleSets[0].mPixelShaderName;
    SetKey<String>(boat, "Render Vertex Shader", String("Toon"));
    SetKey<String>(boat, "Render Pixel Shader", String("Glass"));
    for (const D3DMesh::TriangleSet& set : mesh.mTriangleSets) {
        EXPECT_EQ(set.mVertexShaderName, Symbol("Toon"));
        EXPECT_EQ(set.mpVertexShader, toon);
        EXPECT_EQ(set.mPixelShaderName, before);
    }
    // Both agents hold the same mesh object, which is why a key set on one of them changes what
    // the other draws.
    EXPECT_EQ(MeshOf(raft)->GetMeshHandle().GetHandleObjectPointer(), &mesh);
    // An empty name leaves the mesh as it is; a name without a shader is stored with none.
    SetKey<String>(raft, "Render Vertex Shader", String());
    // The raft's empty name must not clear the shader that the boat's key has chosen.
    EXPECT_EQ(mesh.mTriangleSets[1].mpVertexShader, toon);
    test::ConsoleCapture console;
    size_t mark = console.Mark();
    SetKey<String>(raft, "Render Vertex Shader", String("Nowhere"));
    EXPECT_EQ(mesh.mTriangleSets[1].mVertexShaderName, Symbol("Nowhere"));
    // The old shader is not kept as a fallback: the name is replaced and the pointer cleared, so a
    // set never pairs one shader's name with another one.
    EXPECT_EQ(mesh.mTriangleSets[1].mpVertexShader, nullptr);
    // The miss names the shader the key gave, once for each set.
    for (const test::ConsoleLine& line : console.LinesSince(mark))
        EXPECT_EQ(line.text, "D3DShader::FindShader:Unable to find shader \"Nowhere\"");
    // Together with the loop above this fixes the output exactly: two sets, two lines and nothing
    // else.
    EXPECT_EQ(console.LinesSince(mark).size(), (size_t)mesh.mTriangleSets.mSize);

    D3DMesh::TriangleSet& set = mesh.mTriangleSets[0];
    // The result tells whether a shader of that name exists. On a miss the name is still stored
    // and the pointer becomes null, just as with the vertex shader.
    EXPECT_TRUE(set.SetPixelShader(Symbol("Default")));
    EXPECT_EQ(set.mpPixelShader, K5PixelShader::FindShader(Symbol("Default")));
    EXPECT_FALSE(set.SetPixelShader(Symbol("Glass")));
    EXPECT_EQ(set.mPixelShaderName, Symbol("Glass"));
    EXPECT_EQ(set.mpPixelShader, nullptr);
    mark = console.Mark();
    // The same miss through the overload that takes text; the console line must show the name in
    // readable form.
    EXPECT_FALSE(set.SetPixelShader("Glass"));
    EXPECT_EQ(set.mPixelShaderName, Symbol("Glass"));
    EXPECT_EQ(console.LastLine(), "K5PixelShader::FindShader:Unable to find pixel shader \"Glass\"");
}

// ---- Alpha ----

TEST_F(MeshObjectTest, ConstantAlphaFillsTheOtherBufferOnlyForANewFiniteValueOfZeroOrMore)
{
    Agent* boat = MakeAgent("Boat");
    RenderObject_Mesh* object = MeshOf(boat);
    EXPECT_EQ(object->GetCurrentAlphaBuffer(), nullptr);  // the default -1 makes none
    SetKey<float>(boat, "Render Constant Alpha", 0.5f);
    // The object has two alpha buffers that both begin at 1, with buffer 0 current. A new constant
    // is written to the other one, which then becomes current, so the first change moves the index
    // from 0 to 1.
    K5VertexBuffer* first = object->GetCurrentAlphaBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(object->mAlphaBufferIndex, 1);
    EXPECT_EQ(first->mType, 6);
    EXPECT_EQ(AlphaValues(first), std::vector<float>(4, 0.5f));
    // The buffer that was current before keeps its old contents, as the fill never touches the one
    // in use.
    EXPECT_EQ(AlphaValues(object->mpAlphaBuffers[0]), std::vector<float>(4, 1.0f));

    // The same value again writes nothing; a value that is no alpha changes nothing.
    object->SetConstantAlpha(0.5f);
    EXPECT_EQ(object->mAlphaBufferIndex, 1);
    // A negative number, NaN and infinity are all refused, and neither the index nor the
    // remembered value may move. If the value did change, a later 0.5 would wrongly count as new.
    for (float bad : {-0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        object->SetConstantAlpha(bad);
        EXPECT_EQ(object->mAlphaBufferIndex, 1) << bad;
        EXPECT_EQ(object->mConstantAlpha, 0.5f) << bad;
    }
    // Zero is a valid alpha, meaning fully transparent, and must not be confused with the negative
    // "none". The index returns to 0 because the two buffers take turns.
    object->SetConstantAlpha(0.0f);
    EXPECT_EQ(object->mAlphaBufferIndex, 0);
    EXPECT_EQ(AlphaValues(object->GetCurrentAlphaBuffer()), std::vector<float>(4, 0.0f));
    EXPECT_EQ(object->GetAverageAlpha(), 0.0f);
}

TEST_F(MeshObjectTest, AlphaBuffersSwitchEverySetOfTheSharedMeshToAnAlphaBlendedMode)
{
    Agent* boat = MakeAgent("Boat");
    Agent* raft = MakeAgent("Raft");
    RenderObject_Mesh* object = MeshOf(boat);
    D3DMesh& mesh = Mesh("tetra.d3dmesh");
    using RD = RenderDevice;
    // Indexed by the mode the set had before. A new blend mode needs an entry here, because
    // elements left out of the initializer become 0 without a compiler error.
    const int expected[RD::kBlendModeCount] = {
        RD::kBlendAlpha,    RD::kBlendAlpha,    RD::kBlendAlphaAlphaTest, RD::kBlendAlphaAlphaTest,
        RD::kBlendAlpha,    RD::kBlendAlphaAdd, RD::kBlendAlpha,          RD::kBlendAlpha,
        RD::kBlendAlphaAdd, RD::kBlendAlphaSubtract};
    // Creating the buffers again for every mode is intended: each call has to convert whatever
    // mode the set has at that moment.
    for (int mode = 0; mode < RD::kBlendModeCount; ++mode) {
        mesh.mTriangleSets[0].mAlphaMode = mode;
        object->CreateAlphaBuffers();
        EXPECT_EQ(mesh.mTriangleSets[0].mAlphaMode, expected[mode]) << mode;
    }
    // This set was converted by the first call, and the repeated calls left it alone, so
    // converting a mode that is already alpha blended changes nothing.
    EXPECT_EQ(mesh.mTriangleSets[1].mAlphaMode, RD::kBlendAlphaAdd);  // it was kBlendAdd
    EXPECT_EQ(object->mAlphaBufferIndex, 0);
    EXPECT_EQ(AlphaValues(object->GetCurrentAlphaBuffer()), std::vector<float>(4, 1.0f));
    // The other agent's object sees the shared mesh blended; it has no buffer of its own.
    EXPECT_EQ(MeshOf(raft)->GetCurrentAlphaBuffer(), nullptr);
}

TEST_F(MeshObjectTest, AdjustingAlphaFallsOffWithTheSquareOfTheDistanceAndClamps)
{
    Agent* boat = MakeAgent("Boat");
    RenderObject_Mesh* object = MeshOf(boat);
    // Without a buffer the average and the adjustment are the mesh's own vertex alpha.
    EXPECT_EQ(object->GetAverageAlpha(), 1.0f);
    // With no buffers the change goes to the shared mesh. Vertex 0 lies at the centre and takes
    // the full amount: 1 - 0.5 = 0.5.
    object->AdjustAlpha(Vector3(0, 0, 0), 2.0f, -0.5f);
    D3DMesh& mesh = Mesh("tetra.d3dmesh");
    EXPECT_EQ(mesh.GetVertexAlpha(0), 0.5f);
    EXPECT_EQ(object->GetAverageAlpha(), mesh.GetAverageVertexAlpha());

    // From here on the object has alpha of its own, and adjustments go to its current buffer
    // instead of the mesh.
    object->CreateAlphaBuffers();
    struct Case {
        Vector3 centre;
        float radius, amount;
    };
    // In the second row vertex 0 goes from 0.25 to 0.75, while the others at distance 1 gain 0.5 *
    // (1 - 1 / 2)^2 = 0.125, and the last is clamped back to 1. In the fourth row the nearest
    // vertices are sqrt(2) away, so a radius of 1 reaches none of them.
    const Case cases[] = {
        {Vector3(0, 0, 0), 1.0f, 1.0f},     // the centre vertex raised and clamped, the others at distance 1 kept
        {Vector3(0, 0, 0), 2.0f, 0.5f},     // inside the radius: (1 - d / r)^2 of the amount
        {Vector3(0, 0, 0), 2.0f, -1.0f},    // a negative amount lowers, clamped at 0
        {Vector3(1, 1, 1), 1.0f, 1.0f},     // no vertex within the radius
        {Vector3(0.5f, 0, 0), 0.6f, 0.3f},  // two vertices at 0.5
        {Vector3(0, 0, 0), 2.0f, std::numeric_limits<float>::quiet_NaN()},  // NaN falls to 0
    };
    // Four different values, so that mixing up vertices is noticed. They are written again before
    // every row, which keeps the rows independent.
    const std::vector<float> start = {0.25f, 0.5f, 0.75f, 1.0f};
    for (const Case& c : cases) {
        SetAlphaValues(object->GetCurrentAlphaBuffer(), start);
        object->AdjustAlpha(c.centre, c.radius, c.amount);
        std::vector<float> expected = start;
        for (int i = 0; i < 4; ++i) {
            const Vector3 p(test::kTetraPositions[i][0], test::kTetraPositions[i][1], test::kTetraPositions[i][2]);
            const float dx = c.centre.x - p.x, dy = c.centre.y - p.y, dz = c.centre.z - p.z;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // The radius itself is excluded. Written as a negated comparison, the test also skips
            // a vertex whose distance is NaN.
            if (!(c.radius > d))
                continue;
            const float f = 1.0f - d / c.radius;
            const float v = expected[i] + f * f * c.amount;
            // The order of the comparisons decides what happens to NaN: both are false for it, so
            // it ends as 0. In the last row this applies to all four vertices.
            expected[i] = v >= 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f);
        }
        // The floats are compared for exact equality, so the calculation above has to keep the
        // same operations in the same precision as the object's code.
        EXPECT_EQ(AlphaValues(object->GetCurrentAlphaBuffer()), expected) << c.radius << " " << c.amount;
    }
    SetAlphaValues(object->GetCurrentAlphaBuffer(), start);
    // The mean of the four start values: 2.5 / 4.
    EXPECT_EQ(object->GetAverageAlpha(), 0.625f);
    object->AdjustAlpha(Vector3(0, 0, 0), 1.0f, 1.0f);
    EXPECT_EQ(AlphaValues(object->GetCurrentAlphaBuffer())[0], 1.0f);
}

// ---- Texture animation ----

TEST_F(MeshObjectTest, AnimatedValuesReachTheirInstanceThroughTheMixerOfTheirKind)
{
    Agent* boat = MakeAgent("Boat");
    RenderObject_Mesh* object = MeshOf(boat);
    Ptr<PlaybackController> controller(new PlaybackController);

    // The object keeps pointers to these local values. They must outlive every update that uses
    // them, which is why they are declared for the whole test and removed through their
    // controllers.
    PartValue<float> moveU("wood.d3dtx", 17, 0.5f), moveV("wood.d3dtx", 18, 0.25f), scaleU("wood.d3dtx", 19, 2.0f),
        scaleV("wood.d3dtx", 20, 3.0f, 0.25f), rotate("wood.d3dtx", 21, 90.0f, 0.5f);
    PartValue<String> name("wood.d3dtx", 22, String("red.d3dtx"));
    PartValue<bool> visible("stone.d3dtx", 23, false);
    PartValue<float> other("wood.d3dtx", 24, 7.0f), unknown("rope.d3dtx", 17, 1.0f), unnamed("", 17, 1.0f);
    for (AnimationValueInterfaceBase* v : std::initializer_list<AnimationValueInterfaceBase*>{
             &moveU, &moveV, &scaleU, &scaleV, &rotate, &name, &visible})
        EXPECT_TRUE(object->AddAnimatedValue(controller.Get(), v));
    // A kind without a mixer is no error as long as the texture is known; the value just has no
    // effect.
    EXPECT_TRUE(object->AddAnimatedValue(controller.Get(), &other));  // accepted, ignored
    // False is returned when no instance has the value's name, be it unknown or empty.
    EXPECT_FALSE(object->AddAnimatedValue(controller.Get(), &unknown));
    EXPECT_FALSE(object->AddAnimatedValue(controller.Get(), &unnamed));
    EXPECT_EQ(object->GetTextureInstance(0)->mpAnimation != nullptr, true);

    object->UpdateAnimatedValues();
    // This reference stays valid only while the instance array is left alone. The change of mesh
    // at the end discards the instances, so `wood` is not used after it.
    const TexInstance& wood = *object->GetTextureInstance(1);
    EXPECT_EQ(wood.mXlateU, 0.5f);
    EXPECT_EQ(wood.mXlateV, 0.25f);
    EXPECT_EQ(wood.mScaleU, 2.0f);
    // A mixer moves from the resting value towards the animated one by the contribution. The
    // vertical scale rests at 1 and reaches 1.5, and the rotation rests at 0 and reaches 45 of 90
    // degrees.
    EXPECT_EQ(wood.mScaleV, 1.0f + (3.0f - 1.0f) * 0.25f);  // a quarter of the way
    EXPECT_EQ(wood.mRotate, 45.0f);
    EXPECT_EQ(wood.mhTexture.GetObjectName(), "red.d3dtx");
    // The animated value is visibility, so false sets bHide.
    EXPECT_TRUE(object->GetTextureInstance(0)->bHide);

    // A visibility that is not constant and contributes less than a half leaves bHide alone.
    PartValue<bool> faint("stone.d3dtx", 23, true, 0.4f);
    // Removing by controller takes its values off every instance at once, including the visibility
    // of stone, so `faint` is then the only value there.
    object->RemoveAnimatedValues(controller.Get());
    Ptr<PlaybackController> second(new PlaybackController);
    EXPECT_TRUE(object->AddAnimatedValue(second.Get(), &faint));
    object->UpdateAnimatedValues();
    // Stone was hidden by the removed value, and at 0.4 the new "visible" is too weak to show it
    // again.
    EXPECT_TRUE(object->GetTextureInstance(0)->bHide);
    EXPECT_EQ(wood.mRotate, 45.0f);  // the removed values move nothing
    // A texture name that does not load leaves the instance's texture.
    PartValue<String> nowhere("wood.d3dtx", 22, String("nowhere.d3dtx"));
    EXPECT_TRUE(object->AddAnimatedValue(second.Get(), &nowhere));
    object->UpdateAnimatedValues();
    EXPECT_EQ(wood.mhTexture.GetObjectName(), "red.d3dtx");
    object->RemoveAnimatedValues(second.Get());
    // Each mixer entry holds a reference to its controller, so a sum above 2 would mean that a
    // removal had left entries behind.
    EXPECT_EQ(controller->mRefCount + second->mRefCount, 2);  // only the test's own references

    // A mesh that does not load refuses the value with a line.
    SetKey<Handle<D3DMesh>>(boat, "D3D Mesh", Handle<D3DMesh>(String("missing.d3dmesh")));
    // The value was accepted earlier in this test; now there are no instances to find it in
    // because the mesh is missing.
    EXPECT_FALSE(object->AddAnimatedValue(controller.Get(), &moveU));
    EXPECT_EQ(Lines(nullptr).back(), "RenderObject_Mesh::AddAnimatedValue: Attempting to animate mesh "
                                     "\"missing.d3dmesh\", but the mesh could not be loaded.");
}

TEST_F(MeshObjectTest, CopiesOfAnimatedInstancesTakeNoAnimationBlock)
{
    Agent* boat = MakeAgent("Boat");
    RenderObject_Mesh* object = MeshOf(boat);
    Ptr<PlaybackController> controller(new PlaybackController);
    // One value for each of the two instances, so that both have an animation block when the array
    // is copied.
    PartValue<float> wood("wood.d3dtx", 17, 0.5f), stone("stone.d3dtx", 17, 0.5f);
    ASSERT_TRUE(object->AddAnimatedValue(controller.Get(), &wood));
    ASSERT_TRUE(object->AddAnimatedValue(controller.Get(), &stone));
    ASSERT_NE(object->mTextureInstances[1].mpAnimation, nullptr);

    TexInstance copy(object->mTextureInstances[1]);
    // The block belongs to a single instance. A copied pointer would have two owners, and both
    // would free it.
    EXPECT_EQ(copy.mpAnimation, nullptr);
    EXPECT_EQ(copy.mhTexture, object->mTextureInstances[1].mhTexture);
    TexInstance assigned;
    // Assignment is separate code from the copy constructor and has to leave the block behind too.
    assigned = object->mTextureInstances[1];
    EXPECT_EQ(assigned.mpAnimation, nullptr);

    // Growing the array copies every instance and destroys the old ones: each block is freed
    // once, and with it the mixers' references on the controller.
    EXPECT_EQ(controller->mRefCount, 3);
    // Six more elements on top of two force the array to move to new storage at least once, which
    // runs the copies and destructors this test is about.
    for (int i = 0; i < 6; ++i)
        object->mTextureInstances.AddDefaultElement();
    // The count falls from 3 to the test's own 1: each of the two mixers gave its reference back
    // once. Freeing a block twice would take the count lower, and a leaked block would keep it
    // higher.
    EXPECT_EQ(controller->mRefCount, 1);
    // Everything except the animation survives the move, so the instance can still be found by its
    // texture name below.
    EXPECT_EQ(object->mTextureInstances[1].mhTexture.GetObjectName(), "wood.d3dtx");
    // The next animation makes a block again.
    ASSERT_TRUE(object->AddAnimatedValue(controller.Get(), &wood));
    EXPECT_NE(object->mTextureInstances[1].mpAnimation, nullptr);
}

} // namespace
