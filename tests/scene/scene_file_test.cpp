// Scene files written by the engine and read back through the object cache: records, the map by
// lower-cased name, transient records, referenced scenes and their lock walks, the scene's
// operations, the active-scene queries, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/uid/IdSlotTable.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "resources/files/QVArchive.h"
#include "scene/Scene.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/TempFileSystem.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Symbol kTransient("Scene: Transient");
const Symbol kOrder("Order");

class SceneFileTest : public test::ConsoleTest {
protected:
    SceneFileTest()
    {
        GetCacheServices() = CacheServices();
        Meta::InitializeAllTypes();
        mCache = new ObjCacheMgr;
    }
    ~SceneFileTest() override
    {
        Scene::RemoveAllScenes();
        mHeld.clear();
        PropertySet::ProcessPendingChanges();
        delete mCache;
    }

    void Put(const std::string& name, const Bytes& bytes) const { mFiles.WriteFile(name, bytes); }

    // A class set holding one key, as a file.
    void PutClassSet(const std::string& name, Symbol key, bool value) const
    {
        PropertySet set;
        set.SetKeyValue(key, value);
        Put(name, test::WritePropertySetFile(set));
    }

    // The scene of that name through the object cache; the test holds it to its end.
    Scene* Load(const char* name)
    {
        mHeld.emplace_back(String(name));
        return mHeld.back().GetPtr();
    }

    // Dock.scene and Town.scene each hold a record "Crate" with its own "Order".
    void PutCrateScenes() const
    {
        for (const char* name : {"Town.scene", "Dock.scene"}) {
            test::SceneBuilder b(name);
            b.SetKey(b.AddRecord("Crate"), "Order", std::string(name) == "Town.scene" ? 30 : 20);
            Put(name, b.Write());
        }
    }

    static HandleObjectInfo* EntryOf(const char* name) { return Handle<Scene>(String(name)).GetHandleObjectInfo(); }

    bool Logged(const std::string& text) const
    {
        auto texts = Texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

    static std::vector<std::string> RecordNames(Scene& scene)
    {
        std::vector<std::string> names;
        for (Scene::AgentInfo* i = scene.mAgentList.GetHead(); i; i = LinkedList<Scene::AgentInfo>::Next(i))
            names.push_back(i->mAgentName.c_str());
        return names;
    }

    static std::vector<std::string> ReferenceNames(Scene& scene)
    {
        std::vector<std::string> names;
        for (const HandleLock<Scene>& h : scene.mReferencedScenes)
            names.push_back(h.GetObjectName().LowerCaseCopy().c_str());
        return names;
    }

    test::TempFileSystem mFiles;
    ObjCacheMgr* mCache = nullptr;
    std::vector<Handle<Scene>> mHeld;
};

// ---- Round trip ----

TEST_F(SceneFileTest, RoundTripKeepsRecordsMapReferencesAndStoredSettings)
{
    PutClassSet("ghost_class.prop", kTransient, true);
    PutClassSet("guy_class.prop", kTransient, false);
    PutCrateScenes();
    Scene* dock = Load("Dock.scene");
    Scene* town = Load("Town.scene");
    ASSERT_TRUE(dock && town);
    dock->FindAgentInfo("crate")->mhReferencedScene = Handle<Scene>(String("Town.scene"));

    test::SceneBuilder b("Harbor.scene");
    b.SetKey(b.AddRecord("Guy", {"guy_class.prop"}), "Order", 1);
    b.SetKey(b.AddRecord("GUY", {"guy_class.prop"}), "Order", 2);
    b.AddRecord("Ghost", {"ghost_class.prop"});          // transient only through its class set
    b.SetTransient(b.AddRecord("Fog"));                    // transient on its own set
    Scene::AgentInfo* crate = b.AddRecord("Crate", {"guy_class.prop"});
    b.AddReference("Dock.scene");
    b.AddReference("Town.scene");
    Scene& harbor = b.Get();
    harbor.mTimeScale = 3.0f;
    harbor.mbHidden = true;
    harbor.mbAfterEffectEnabled = true;
    harbor.mGlowClearColor = Color(0.25f, 0.5f, 0.75f, 1.0f);

    // The chain lends Dock's and Town's records as parents; they are not part of the file.
    crate->mhReferencedScene = Handle<Scene>(String("Dock.scene"));
    crate->AddReferencedParents();
    Handle<PropertySet> dockCrate = dock->FindAgentInfo("Crate")->mAgentSceneProps.GetHandle();
    Handle<PropertySet> townCrate = town->FindAgentInfo("Crate")->mAgentSceneProps.GetHandle();
    ASSERT_TRUE(crate->mAgentSceneProps.IsMyParent(dockCrate, false));
    ASSERT_TRUE(dock->FindAgentInfo("Crate")->mAgentSceneProps.IsMyParent(townCrate, false));
    int seen = 0;
    ASSERT_TRUE(crate->mAgentSceneProps.GetKeyValue(kOrder, seen, true));
    EXPECT_EQ(seen, 20);

    Put("Harbor.scene", b.Write());
    // Back after the write, in both records of the chain.
    EXPECT_TRUE(crate->mAgentSceneProps.IsMyParent(dockCrate, false));
    EXPECT_TRUE(dock->FindAgentInfo("Crate")->mAgentSceneProps.IsMyParent(townCrate, false));
    EXPECT_EQ(crate->mAgentSceneProps.mParentList.size(), 2u);

    Scene* read = Load("Harbor.scene");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(RecordNames(*read), (std::vector<std::string>{"Guy", "GUY", "Crate"}));
    // The later of two names that differ in case holds the map entry.
    ASSERT_NE(read->FindAgentInfo("guy"), nullptr);
    EXPECT_EQ(read->FindAgentInfo("Guy")->mAgentName, "GUY");
    EXPECT_EQ(read->mAgentMap.size(), 2u);
    EXPECT_EQ(read->FindAgentInfo("ghost"), nullptr);
    EXPECT_EQ(read->FindAgentInfo("fog"), nullptr);
    // Only the class set was stored with the record.
    Scene::AgentInfo* readCrate = read->FindAgentInfo("crate");
    ASSERT_NE(readCrate, nullptr);
    ASSERT_EQ(readCrate->mAgentSceneProps.mParentList.size(), 1u);
    EXPECT_EQ(readCrate->mAgentSceneProps.mParentList.front().GetObjectName().LowerCaseCopy(), "guy_class.prop");
    EXPECT_FALSE(readCrate->mAgentSceneProps.ExistKey(kOrder, true));

    EXPECT_EQ(ReferenceNames(*read), (std::vector<std::string>{"dock.scene", "town.scene"}));
    EXPECT_EQ(read->mTimeScale, 1.0f);
    EXPECT_FALSE(read->mbActive);
    EXPECT_TRUE(read->mbHidden);
    EXPECT_TRUE(read->mbAfterEffectEnabled);
    EXPECT_EQ(read->mGlowClearColor.b, 0.75f);
    EXPECT_EQ(read->GetName(), "Harbor.scene");
    EXPECT_EQ(read->GetHandle().GetObjectName().LowerCaseCopy(), "harbor.scene");

    crate->RemoveReferencedParents();
    EXPECT_FALSE(crate->mAgentSceneProps.IsMyParent(dockCrate, false));
    EXPECT_FALSE(dock->FindAgentInfo("Crate")->mAgentSceneProps.IsMyParent(townCrate, false));
    EXPECT_EQ(crate->mAgentSceneProps.mParentList.size(), 1u);
}

// When one of two records that differ in case is transient, the map names the one kept; the agent
// a record points to is never part of the file.
TEST_F(SceneFileTest, TransientTwinLeavesTheOtherRecordInTheMap)
{
    test::ScopedAgent guy("Guy");
    for (bool laterTransient : {true, false}) {
        SCOPED_TRACE(laterTransient);
        {
            test::SceneBuilder b("Harbor.scene");
            Scene::AgentInfo* first = b.AddRecord("Guy");
            Scene::AgentInfo* second = b.AddRecord("GUY");
            b.SetTransient(laterTransient ? second : first);
            first->mpAgent = guy.GetPtr();
            Put(laterTransient ? "Later.scene" : "Earlier.scene", b.Write());
        }
        Scene* read = Load(laterTransient ? "Later.scene" : "Earlier.scene");
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->mAgentList.GetCount(), 1);
        EXPECT_EQ(read->FindAgentInfo("guy"), read->mAgentList.GetHead());
        EXPECT_EQ(read->mAgentList.GetHead()->mAgentName, laterTransient ? "Guy" : "GUY");
        EXPECT_EQ(read->mAgentList.GetHead()->mpAgent, nullptr);
    }
}

TEST_F(SceneFileTest, OperationsOfTheSceneType)
{
    Scene scene;
    scene.SetName("Harbor.scene");
    MetaClassDescription* d = GetMetaClassDescription<Scene>();

    float length = 0.0f;
    EXPECT_EQ(Meta::PerformOperation(&scene, d, nullptr, 11, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 1.0f);
    String name("Dock.scene");
    EXPECT_EQ(Meta::PerformOperation(&scene, d, nullptr, eMetaOpSetObjectName, &name), eMetaOp_Succeed);
    EXPECT_EQ(scene.GetName(), "Dock.scene");
    String debug;
    EXPECT_EQ(Meta::PerformOperation(&scene, d, nullptr, eMetaOpGetDebugName, &debug), eMetaOp_Succeed);
    EXPECT_EQ(debug, "Scene: Dock.scene");
    for (int id : {2, 17})
        EXPECT_EQ(Meta::PerformOperation(&scene, d, nullptr, id, nullptr), eMetaOp_Succeed) << id;

    // Eight members in order; the time scale, the active flag and the record list are not written.
    std::vector<std::string> members;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember)
        members.push_back(std::string(m->mpName) + ((m->mFlags & MemberFlag_NotSerialized) ? "/1" : ""));
    EXPECT_EQ(members, (std::vector<std::string>{"mTimeScale/1", "mbActive/1", "mbHidden", "mName", "mAgentList/1",
                                                 "mReferencedScenes", "mbAfterEffectEnabled", "mGlowClearColor"}));
    EXPECT_NE(GetMetaClassDescription<LinkedList<Scene::AgentInfo>>()->mFlags & MetaFlag_NotSerialized, 0u);

    // The object state reaches every record through the list.
    MetaObjectState empty;
    EXPECT_EQ(Meta::PerformOperation(&scene, d, nullptr, eMetaOpObjectState, &empty), eMetaOp_Succeed);
    test::AddAgentInfo(scene, "Guy")->mAgentSceneProps.SetKeyValue(kOrder, 1);
    MetaObjectState withRecord;
    EXPECT_EQ(Meta::PerformOperation(&scene, d, nullptr, eMetaOpObjectState, &withRecord), eMetaOp_Succeed);
    EXPECT_NE(withRecord.mCrc, empty.mCrc);
}

TEST_F(SceneFileTest, CopyKeepsStoredMembersWithEmptyListsAndAFreshSlot)
{
    test::SceneBuilder b("Harbor.scene");
    b.AddRecord("Guy");
    b.AddReference("Dock.scene");
    Scene& scene = b.Get();
    scene.mbHidden = true;
    scene.mTimeScale = 2.0f;

    Scene copy(scene);
    EXPECT_EQ(copy.GetName(), "Harbor.scene");
    EXPECT_TRUE(copy.mbHidden);
    EXPECT_EQ(ReferenceNames(copy), (std::vector<std::string>{"dock.scene"}));
    EXPECT_TRUE(copy.mAgentList.IsEmpty());
    EXPECT_TRUE(copy.mAgentMap.empty());
    EXPECT_EQ(copy.FindAgentInfo("guy"), nullptr);
    EXPECT_NE(copy.GetSlotId(), scene.GetSlotId());
    EXPECT_EQ(GetObjectSlotTable2().Resolve(copy.GetSlotId()), &copy);

    // The slot goes back with the scene: its id no longer resolves.
    uint32_t id = 0;
    {
        Scene gone;
        id = gone.GetSlotId();
        EXPECT_EQ(GetObjectSlotTable2().Resolve(id), &gone);
    }
    EXPECT_EQ(GetObjectSlotTable2().Resolve(id), nullptr);
}

// The class sets in one archive, the scene in another, both written by the archive writer.
TEST_F(SceneFileTest, SceneReadFromArchives)
{
    std::vector<std::unique_ptr<QVArchive>> archives;
    auto mount = [&](const char* name, const std::vector<std::pair<std::string, Bytes>>& files) {
        Put(name, test::WriteArchiveFile(files));
        archives.push_back(std::make_unique<QVArchive>());
        archives.back()->Activate(mFiles.EnginePath(name));
        mFiles.mpFileSys->AddDirectory(archives.back().get(), true);
    };
    PropertySet ghost;
    ghost.SetKeyValue(kTransient, true);
    mount("classes.qvarch", {{"ghost_class.prop", test::WritePropertySetFile(ghost)}});
    {
        test::SceneBuilder b("Harbor.scene");
        b.AddRecord("Guy");
        b.AddRecord("Ghost", {"ghost_class.prop"});
        mount("pack.qvarch", {{"Harbor.scene", b.Write()}});
    }

    Scene* read = Load("harbor.scene");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(RecordNames(*read), (std::vector<std::string>{"Guy"}));
    mHeld.clear();
    mCache->UnloadAll();
    for (auto& archive : archives)
        mFiles.mpFileSys->RemoveDirectory(archive.get());
    archives.clear();
    QVArchive::ReleaseAll();
}

// ---- Referenced scenes ----

TEST_F(SceneFileTest, AddReferencedSceneRefusesItselfDuplicatesAndScenesThatDoNotLoad)
{
    PutCrateScenes();
    Put("Harbor.scene", test::SceneBuilder("Harbor.scene").Write());
    Scene* harbor = Load("Harbor.scene");
    ASSERT_NE(harbor, nullptr);

    harbor->AddReferencedScene(harbor->GetHandle());
    EXPECT_TRUE(harbor->mReferencedScenes.IsEmpty());
    EXPECT_TRUE(Logged("cannot reference itself"));

    harbor->AddReferencedScene(Handle<Scene>(String("Missing.scene")));
    harbor->AddReferencedScene(Handle<Scene>());
    EXPECT_TRUE(harbor->mReferencedScenes.IsEmpty());

    harbor->AddReferencedScene(Handle<Scene>(String("Dock.scene")));
    harbor->AddReferencedScene(Handle<Scene>(String("DOCK.scene")));
    EXPECT_EQ(ReferenceNames(*harbor), (std::vector<std::string>{"dock.scene"}));
    EXPECT_EQ(harbor->mReferencedScenes.GetCapacity(), 10);
    // The reference holds one lock; an inactive scene takes no more.
    EXPECT_EQ(EntryOf("Dock.scene")->mLockCount, 1);
}

TEST_F(SceneFileTest, AFileNamingItselfDropsThatReference)
{
    {
        test::SceneBuilder b("Loop.scene");
        b.AddReference("Loop.scene");
        b.AddReference("Dock.scene");
        Put("Loop.scene", b.Write());
    }
    Scene* loop = Load("Loop.scene");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(ReferenceNames(*loop), (std::vector<std::string>{"dock.scene"}));
    EXPECT_EQ(EntryOf("Loop.scene")->mLockCount, 0);
    EXPECT_TRUE(Logged("names itself as a referenced scene"));
}

// A references B and C, B references D and C, C references D: every scene reachable is locked
// once while A is active, whatever the order of the references, and given back exactly.
TEST_F(SceneFileTest, LockWalksLockEveryReachableSceneOnceAndGiveItBack)
{
    auto put = [this](const char* name, std::initializer_list<const char*> refs) {
        test::SceneBuilder b(name);
        for (const char* r : refs)
            b.AddReference(r);
        Put(name, b.Write());
    };
    put("A.scene", {"B.scene", "C.scene", "Missing.scene"});
    put("B.scene", {"D.scene", "C.scene"});
    put("C.scene", {"D.scene"});
    put("D.scene", {});
    Scene* a = Load("A.scene");
    ASSERT_NE(a, nullptr);
    // Each reference of a loaded scene holds one lock.
    auto locks = [] {
        std::vector<int> counts;
        for (const char* n : {"A.scene", "B.scene", "C.scene", "D.scene"})
            counts.push_back(EntryOf(n)->mLockCount);
        return counts;
    };
    a->LockReferencedScenes();
    EXPECT_EQ(locks(), (std::vector<int>{0, 2, 3, 3}));
    a->UnlockReferencedScenes();
    EXPECT_EQ(locks(), (std::vector<int>{0, 1, 2, 2}));
    EXPECT_EQ(EntryOf("Missing.scene")->mLockCount, 1);
}

TEST_F(SceneFileTest, AReferenceCycleWrittenIntoFilesLocksAndUnlocksAndEnds)
{
    for (const char* name : {"A.scene", "B.scene"}) {
        test::SceneBuilder b(name);
        b.AddReference(name[0] == 'A' ? "B.scene" : "A.scene");
        Put(name, b.Write());
    }

    Scene* sceneA = Load("A.scene");
    ASSERT_NE(sceneA, nullptr);
    sceneA->LockReferencedScenes();
    Scene* sceneB = Load("B.scene");
    ASSERT_NE(sceneB, nullptr);
    // B's reference holds A once; the walk started at A does not lock A again.
    EXPECT_EQ(EntryOf("A.scene")->mLockCount, 1);
    EXPECT_EQ(EntryOf("B.scene")->mLockCount, 2);
    sceneA->UnlockReferencedScenes();
    EXPECT_EQ(EntryOf("A.scene")->mLockCount, 1);
    EXPECT_EQ(EntryOf("B.scene")->mLockCount, 1);

    // The chain of records follows the same loop and ends too.
    Scene::AgentInfo* ra = test::AddAgentInfo(*sceneA, "Crate");
    Scene::AgentInfo* rb = test::AddAgentInfo(*sceneB, "Crate");
    ra->mhReferencedScene = sceneB->GetHandle();
    rb->mhReferencedScene = sceneA->GetHandle();
    ra->AddReferencedParents();
    EXPECT_TRUE(ra->mAgentSceneProps.IsMyParent(rb->mAgentSceneProps.GetHandle(), false));
    EXPECT_TRUE(rb->mAgentSceneProps.mParentList.empty());
    ra->RemoveReferencedParents();
    EXPECT_TRUE(ra->mAgentSceneProps.mParentList.empty());

    // The two locks hold each other; the test lets go of them.
    ra->mhReferencedScene.Clear();
    rb->mhReferencedScene.Clear();
    sceneA->mReferencedScenes.ClearElements();
    sceneB->mReferencedScenes.ClearElements();
}

// Adding a reference to an active scene locks with the same walk as activation, so deactivation
// gives back what was taken; closed, A and the scenes it reached lock nothing.
TEST_F(SceneFileTest, AddingToAnActiveSceneLocksTheNewChain)
{
    {
        test::SceneBuilder b("B.scene");
        b.AddReference("C.scene");
        Put("B.scene", b.Write());
    }
    Put("C.scene", test::SceneBuilder("C.scene").Write());
    Put("A.scene", test::SceneBuilder("A.scene").Write());
    Scene* a = Load("A.scene");
    ASSERT_NE(a, nullptr);
    a->Activate();
    a->AddReferencedScene(Handle<Scene>(String("B.scene")));
    // B: A's reference and the walk; C: B's reference and the walk.
    EXPECT_EQ(EntryOf("B.scene")->mLockCount, 2);
    EXPECT_EQ(EntryOf("C.scene")->mLockCount, 2);
    a->Deactivate();
    EXPECT_EQ(EntryOf("B.scene")->mLockCount, 0);
    EXPECT_EQ(EntryOf("C.scene")->mLockCount, 0);
    // Open again, the same locks as before.
    a->Activate();
    EXPECT_EQ(EntryOf("B.scene")->mLockCount, 2);
    EXPECT_EQ(EntryOf("C.scene")->mLockCount, 2);
    a->Deactivate();
}

// ---- Active-scene queries ----

TEST_F(SceneFileTest, BottomSceneSkipsHiddenScenesAndNamesAreFoundIgnoringCase)
{
    Scene low, high;
    low.SetName("Attic.scene");
    low.mbHidden = true;
    high.SetName("harbor.scene");
    high.mRenderPriority = 5;
    EXPECT_EQ(Scene::GetBottomScene(), nullptr);
    EXPECT_EQ(Scene::GetBottomSceneName(), "");

    low.Activate();
    EXPECT_EQ(Scene::GetBottomScene(), nullptr);
    EXPECT_EQ(Scene::GetBottomSceneName(), "");
    high.Activate();
    EXPECT_EQ(Scene::GetBottomScene(), &high);
    EXPECT_EQ(Scene::GetBottomSceneName(), "harbor.scene");

    EXPECT_EQ(Scene::FindActiveScene("HARBOR.SCENE"), &high);
    EXPECT_TRUE(Scene::IsActiveScene("Attic.SCENE"));
    EXPECT_FALSE(Scene::IsActiveScene("Dock.scene"));
    high.Deactivate();
    EXPECT_EQ(Scene::FindActiveScene("harbor.scene"), nullptr);
    EXPECT_EQ(Scene::GetBottomScene(), nullptr);
    low.Deactivate();
}

TEST_F(SceneFileTest, SceneAgentIsTheRecordNamedLikeTheScene)
{
    test::SceneBuilder b("Harbor.scene");
    b.AddRecord("harbor.SCENE");
    b.AddRecord("Guy");
    EXPECT_EQ(b.Get().GetSceneAgent(), nullptr);  // no agent made yet
    EXPECT_EQ(b.Get().FindAgentInfo("HARBOR.scene"), b.Get().mAgentList.GetHead());
    EXPECT_EQ(b.Get().FindAgentInfo("Nobody"), nullptr);
}

// ---- Hostile files ----

struct HostileCase {
    const char* mpName;
    // Edits the body of the stored scene; the count word of the record block is at countAt.
    std::function<void(Bytes& body, size_t countAt)> mEdit;
    const char* mpLogged;
};

TEST_F(SceneFileTest, HostileRecordBlocksFailTheLoadWithALine)
{
    // The body of a scene without records ends with the record count: its offset is the same in
    // the body of the scene with records.
    test::SceneBuilder empty("Harbor.scene");
    const size_t countAt = test::StreamBody(empty.Write(false)).size() - 4;

    test::SceneBuilder b("Harbor.scene");
    b.SetKey(b.AddRecord("Guy"), "Order", 1);
    b.SetKey(b.AddRecord("Crate"), "Order", 2);
    const Bytes file = b.Write(false);
    const Bytes body = test::StreamBody(file);
    const size_t headerSize = file.size() - body.size();
    auto setCount = [](Bytes& bytes, size_t at, uint32_t count) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(count >> (8 * i));
    };

    const HostileCase cases[] = {
        {"count far beyond the bytes", [&](Bytes& x, size_t at) { setCount(x, at, 0x7FFFFFFFu); }, "do not fit"},
        {"count just beyond the bytes", [&](Bytes& x, size_t at) { setCount(x, at, uint32_t((x.size() - at) / 16 + 1)); },
         "do not fit"},
        {"one record more than stored", [&](Bytes& x, size_t at) { setCount(x, at, 3); }, "could not be read"},
        {"last record cut short", [&](Bytes& x, size_t) { x.resize(x.size() - 6); }, "could not be read"},
        {"count missing", [&](Bytes& x, size_t at) { x.resize(at); }, "Scene::Serialize"},
    };
    int n = 0;
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        Bytes edited = body;
        c.mEdit(edited, countAt);
        Bytes hostile(file.begin(), file.begin() + long(headerSize));
        hostile.insert(hostile.end(), edited.begin(), edited.end());
        const std::string name = "Hostile" + std::to_string(n++) + ".scene";
        Put(name, hostile);
        EXPECT_EQ(Load(name.c_str()), nullptr);
        EXPECT_TRUE(Logged(c.mpLogged));
        EXPECT_TRUE(EntryOf(name.c_str())->mFlags & HandleObjectInfo::eLoadFailed);
    }
    // The unedited file reads.
    Put("Fine.scene", file);
    Scene* fine = Load("Fine.scene");
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(RecordNames(*fine), (std::vector<std::string>{"Guy", "Crate"}));
}

// Names of other resource types among the references are never taken for scenes.
TEST_F(SceneFileTest, ReferencesToOtherResourceTypesAreSkippedByTheWalks)
{
    PutClassSet("guy_class.prop", kTransient, false);
    test::SceneBuilder b("Harbor.scene");
    b.AddReference("guy_class.prop");
    Put("Harbor.scene", b.Write());
    Scene* harbor = Load("Harbor.scene");
    ASSERT_NE(harbor, nullptr);
    // The name of a class set is read as no scene: the reference holds the empty-name entry.
    EXPECT_TRUE(Logged("\"guy_class.prop\" is of type PropertySet, not Scene as asked"));
    harbor->LockReferencedScenes();
    harbor->UnlockReferencedScenes();
    harbor->AddReferencedScene(Handle<Scene>(String("guy_class.prop")));
    EXPECT_EQ(ReferenceNames(*harbor), (std::vector<std::string>{""}));
}

} // namespace
