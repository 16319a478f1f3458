// Render objects on both roads and the render queue: objects that draw at once or queue an item
// the flush draws with its queue kind, the sort order as a strict weak order, the flush's runs
// in the call journal (state once per run, Begin and BeginPass per pass, CommitChanges only after
// an apply), queue kinds 1 and 2, culling, a pool that grows, handles unlocked after every flush,
// the interface table's counted pointers and the type descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/container/DCArray.h"
#include "meta/ElementDescription.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "platform/os/OsSystemInfo.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"
#include "render/effects/K5EffectParameterInterface.h"
#include "render/objects/MeshTestMeshes.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderQueue.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "support/ConsoleCapture.h"
#include "support/EffectBinaries.h"
#include "support/FakeEffect.h"
#include "support/HeadlessDevice.h"
#include "support/SceneFixture.h"
#include "support/TempFileSystem.h"

namespace {

using Item = RenderQueue::Item;
using Instance = RenderObject_Mesh::TriangleSetInstance;

// An object that journals its draws: "draw T 1".
class DrawingObject : public RenderObjectInterface {
public:
    // The sorting and flushing tests need no scene and leave it null. Only the test of both roads
    // passes one, so that the scene's own rendering reaches the object.
    explicit DrawingObject(const char* tag, const Ptr<Scene>& scene = nullptr, int layer = 0)
        : RenderObjectInterface(scene), mTag(tag)
    {
        SetRenderLayer(layer);
    }
    void Draw(int kind) override { os::RecordCall("draw " + mTag + " " + std::to_string(kind)); }
    std::string mTag;
};

// A parameter interface of one kind whose serial the test sets; applying it journals the kind and
// the blend mode the run set: "apply 0 blend 5".
class JournalInterface : public K5EffectParameterInterface {
public:
    // The serial is what the queue looks at: items are ordered by it, and a flush applies an
    // interface again only when it changes. Fixing it here makes both predictable.
    JournalInterface(int kind, uint32_t serial) : mKind(kind) { mSerial = serial; }
    void SetValues(K5Effect*, uint64_t) override
    {
        // The blend mode is read at the moment of applying, so the entry also proves that the run
        // had set its blend mode before the interface was applied.
        os::RecordCall("apply " + std::to_string(mKind) + " blend " + std::to_string(RenderDevice::GetBlendMode()));
    }
    int mKind;
};

// A table holding one interface of the kind with the serial.
Instance MakeInstance(int kind, uint32_t serial)
{
    Instance instance;
    // The table holds a counted pointer and so keeps the interface alive; copies of the table
    // share it. The serial goes into the interface and into the table, and the two must agree.
    instance.mInterfaces[kind] = new JournalInterface(kind, serial);
    instance.mSerials[kind] = serial;
    return instance;
}

// Depth test and depth write without any PackState fields. Tests that check the depth function or
// the blend mode add those through PackState.
constexpr uint32_t kDepth = RenderQueue::kStateDepthTest | RenderQueue::kStateDepthWrite;

// Members are destroyed in reverse order, so the effect instances go before the effects they point
// to, the handles before their meshes, and the device last.
class RenderQueueTest : public test::ConsoleTest {
protected:
    void SetUp() override
    {
        // Without this switch objects draw at once and nothing reaches the queue.
        RenderDevice::SetNewRenderingSystem(true);
        os::SetCallLogEnabled(true);
        // The handles are bound straight to meshes in memory, so no file is loaded. The names
        // matter all the same, since they are the last sort key before submission order can
        // decide.
        mMeshA = Handle<D3DMesh>(String("a.d3dmesh"), mTetraA.get());
        mMeshB = Handle<D3DMesh>(String("b.d3dmesh"), mTetraB.get());
    }
    void TearDown() override
    {
        // Logging stops first and the log is emptied afterwards, so no entry of this test reaches
        // the next one.
        os::SetCallLogEnabled(false);
        os::TakeCallLog();
    }

    // An instance of an effect with the passes that uses the matrices and textures kinds.
    K5EffectInstance* MakeEffect(const char* name, int passes)
    {
        // The mask limits the effect to kinds 0 and 3. An interface of another kind, such as the
        // debug kind 6, is not one this effect uses.
        auto* effect = new test::FakeEffect(String(name), {"DefaultTechnique"},
                                            K5EffectParameterInterface::GetKindMask(0) |
                                                K5EffectParameterInterface::GetKindMask(3));
        effect->mPasses = passes;
        mEffects.emplace_back(effect);
        mInstances.push_back(std::make_unique<K5EffectInstance>(Symbol(name)));
        // The instance gets a plain pointer. The effect stays owned by mEffects and must live as
        // long as the instance does.
        mInstances.back()->SetEffect(effect);
        return mInstances.back().get();
    }
    // Effects sort by the address of their instance.
    static bool SortsFirst(const K5EffectInstance* a, const K5EffectInstance* b)
    {
        // std::less gives a total order even for pointers into different allocations, where the
        // plain operator promises none. The addresses differ from run to run, so tests work out
        // the expected order with this function.
        return std::less<const K5EffectInstance*>()(a, b);
    }

    // Fills one queue item by hand. The mesh must be loaded, since its triangle set is taken from
    // it here. Each item holds one lock on its mesh until a flush or FreeAll returns it; a null
    // effect or instance is allowed.
    static Item* Queue(RenderObjectInterface* object, K5EffectInstance* effect, const Handle<D3DMesh>& mesh, int set,
                       uint32_t state, Instance* instance)
    {
        Item* item = RenderQueue::Add();
        item->mpObject = object;
        item->mpEffect = effect;
        item->mpInstance = instance;
        item->mhMesh = mesh;
        item->mpTriangleSet = &mesh.GetPtr()->mTriangleSets[set];
        item->mState = state;
        return item;
    }

    // The journal's queue steps, object draws, applies, draws and the run states (depth test,
    // depth write, cull mode, depth function, colour writes).
    static std::vector<std::string> Journal()
    {
        std::vector<std::string> out;
        // Taking the log empties it, so each call returns only what happened since the last one,
        // and the result has to be kept if it is needed twice.
        for (const std::string& call : os::TakeCallLog()) {
            const bool state = call.rfind("Device.SetRenderState ", 0) == 0;
            // The prefix with its blank is 22 characters long, and the state number runs to the
            // next blank: "Device.SetRenderState 168 15" gives "168".
            const std::string which = state ? call.substr(22, call.find(' ', 22) - 22) : "";
            if ((state && (which == "7" || which == "14" || which == "22" || which == "23" || which == "168")) ||
                call.rfind("RenderQueue.", 0) == 0 || call.rfind("draw ", 0) == 0 || call.rfind("apply ", 0) == 0 ||
                call.rfind("Device.DrawIndexedPrimitive", 0) == 0)
                out.push_back(call);
        }
        return out;
    }
    static std::vector<std::string> Only(const std::vector<std::string>& journal, const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : journal)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }

    test::HeadlessDevice mDevice;
    std::unique_ptr<D3DMesh> mTetraA = test::MakeTetra();
    std::unique_ptr<D3DMesh> mTetraB = test::MakeTetra();
    Handle<D3DMesh> mMeshA;
    Handle<D3DMesh> mMeshB;
    std::vector<std::unique_ptr<test::FakeEffect>> mEffects;
    std::vector<std::unique_ptr<K5EffectInstance>> mInstances;
};

TEST_F(RenderQueueTest, ObjectsDrawAtOnceOnThePlainRoadAndFromTheFlushOnTheNewOne)
{
    Scene scene;
    scene.Activate();
    test::ScopedAgent shown("Shown", &scene);
    test::ScopedAgent hidden("Hidden", &scene);
    // The hidden agent's object takes part in all the steps below, and no "draw U" may ever appear
    // in the journal.
    hidden->mbHidden = true;
    DrawingObject text("T", shown->mpScene);
    text.SetAgent(shown.GetPtr());
    DrawingObject unseen("U", hidden->mpScene);
    unseen.SetAgent(hidden.GetPtr());
    os::TakeCallLog();

    // The glow-geometry passes: pass 5 flushes kind 0, pass 4 kind 1.
    RenderDevice::SetNewRenderingSystem(false);
    scene.Render(true, 3);
    // On the plain road the object is handed the pass number itself, 5 and then 4. The hidden
    // object is skipped.
    EXPECT_EQ(Only(Journal(), "draw"), (std::vector<std::string>{"draw T 5", "draw T 4"}));

    RenderDevice::SetNewRenderingSystem(true);
    text.Render(1);
    // Render has only queued the object; its Draw must not run before the flush.
    EXPECT_EQ(RenderQueue::GetCount(), 1u);
    EXPECT_TRUE(Only(Journal(), "draw").empty());
    RenderQueue::Flush(1);
    EXPECT_EQ(Only(Journal(), "draw"), (std::vector<std::string>{"draw T 1"}));
    EXPECT_EQ(RenderQueue::GetCount(), 0u);

    scene.Render(true, 3);
    // The scene flushes the queue within its own rendering, so the object now sees the queue kinds
    // 0 and 1 in place of the passes 5 and 4.
    EXPECT_EQ(Only(Journal(), "draw"), (std::vector<std::string>{"draw T 0", "draw T 1"}));
    scene.Deactivate();
}

TEST_F(RenderQueueTest, CompareItemsIsAStrictWeakOrder)
{
    K5EffectInstance* first = MakeEffect("First", 1);
    K5EffectInstance* second = MakeEffect("Second", 1);
    DrawingObject layer0("L0", nullptr, 0);
    DrawingObject layer1("L1", nullptr, 1);
    // A negative layer has to come before layer 0, which a comparison of unsigned numbers would
    // get wrong.
    DrawingObject layerMinus1("L-1", nullptr, -1);
    DrawingObject* layers[] = {&layer0, &layer1, &layerMinus1};
    // Six tables, two serials for each of three kinds. Items point into this vector, so it is
    // filled completely before the first address is taken; growing it later would move the tables.
    std::vector<Instance> instances;
    for (uint32_t serial : {1u, 2u})
        for (int kind : {0, 3, 6})
            instances.push_back(MakeInstance(kind, serial));
    std::unique_ptr<D3DMesh> lower = test::MakeTetra();
    const Handle<D3DMesh> meshes[] = {mMeshA, mMeshB, Handle<D3DMesh>(String("B.d3dmesh"), lower.get())};

    // The fixed seed makes the same 80 items every time, since the standard defines this
    // generator's sequence. A failure can therefore be repeated.
    std::mt19937 random(56);
    auto pick = [&](int n) { return (int)(random() % (uint32_t)n); };
    std::vector<Item*> items;
    for (int i = 0; i < 80; ++i) {
        K5EffectInstance* effects[] = {nullptr, first, second};
        const uint32_t states[] = {kDepth, RenderQueue::PackState(3, 5, 0), kDepth | RenderQueue::kStateMirrored};
        // With three layers, effects, meshes and states many items share their leading keys, so
        // the later keys decide as well. About a quarter of the items have no instance.
        items.push_back(Queue(layers[pick(3)], effects[pick(3)], meshes[pick(3)], 0, states[pick(3)],
                              pick(4) == 0 ? nullptr : &instances[(size_t)pick((int)instances.size())]));
    }
    const size_t n = items.size();
    // Every pair is compared once and kept, 6400 results. The triple loop below then reads 512000
    // combinations from the table without calling the comparison again.
    std::vector<std::vector<char>> less(n, std::vector<char>(n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            less[i][j] = RenderQueue::CompareItems(items[i], items[j]);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_FALSE(less[i][i]) << i;
        for (size_t j = 0; j < n; ++j) {
            ASSERT_FALSE(less[i][j] && less[j][i]) << i << " " << j;
            for (size_t k = 0; k < n; ++k) {
                // Transitive, and so is being unordered.
                ASSERT_FALSE(less[i][j] && less[j][k] && !less[i][k]) << i << " " << j << " " << k;
                // Two items are unordered when neither comes before the other. std::sort needs
                // that relation to be transitive too, or its result is undefined.
                const bool ij = !less[i][j] && !less[j][i];
                const bool jk = !less[j][k] && !less[k][j];
                ASSERT_FALSE(ij && jk && (less[i][k] || less[k][i])) << i << " " << j << " " << k;
            }
        }
    }

    // Sorted: layers ascending; in a layer the items without effect first, in submission order.
    std::vector<Item*> sorted = items;
    // std::sort does not keep the order of equal elements, so the submission order checked below
    // has to come from the comparison itself.
    std::sort(sorted.begin(), sorted.end(), &RenderQueue::CompareItems);
    for (size_t i = 0; i + 1 < n; ++i) {
        const Item* a = sorted[i];
        const Item* b = sorted[i + 1];
        ASSERT_LE(a->mpObject->GetRenderLayer(), b->mpObject->GetRenderLayer());
        if (a->mpObject->GetRenderLayer() != b->mpObject->GetRenderLayer())
            continue;
        // Neighbours are enough here: an item with an effect before one without would show up as
        // such a pair somewhere within the layer.
        ASSERT_FALSE(a->mpEffect && !b->mpEffect) << i;
        if (!a->mpEffect && !b->mpEffect) {
            ASSERT_LT(a->mSubmission, b->mSubmission) << i;
        }
    }
    // These items are never flushed, so they are handed back by hand, before the local mesh that
    // some of them hold goes away.
    RenderQueueItemPool::FreeAll();
}

TEST_F(RenderQueueTest, TheLastKeysAreTheSerialsWithoutDebugAndTheMeshNameBytewise)
{
    K5EffectInstance* effect = MakeEffect("Only", 1);
    DrawingObject object("O");
    std::unique_ptr<D3DMesh> upper = test::MakeTetra();
    const Handle<D3DMesh> capitalB(String("B.d3dmesh"), upper.get());
    Instance one = MakeInstance(0, 1);
    Instance two = MakeInstance(0, 2);
    Instance debugOne = MakeInstance(6, 1);
    Instance debugTwo = MakeInstance(6, 2);
    // The items share object, effect and state, so only the interface serials and the mesh names
    // are left to order them.
    Item* a1 = Queue(&object, effect, mMeshA, 0, kDepth, &one);
    Item* b1 = Queue(&object, effect, mMeshB, 0, kDepth, &one);
    Item* capital = Queue(&object, effect, capitalB, 0, kDepth, &one);
    Item* a2 = Queue(&object, effect, mMeshA, 0, kDepth, &two);
    Item* d1 = Queue(&object, effect, mMeshB, 0, kDepth, &debugOne);
    Item* d2 = Queue(&object, effect, mMeshA, 0, kDepth, &debugTwo);
    EXPECT_TRUE(RenderQueue::CompareItems(a1, b1));
    // The comparison goes by byte value, 0x42 for "B" against 0x61 for "a". Ignoring case would
    // put "a" first.
    EXPECT_TRUE(RenderQueue::CompareItems(capital, a1));  // "B" before "a"
    // Serial 1 with mesh "b" comes before serial 2 with mesh "a"; by name alone it would be the
    // other way round.
    EXPECT_TRUE(RenderQueue::CompareItems(b1, a2));       // the serial before the name
    EXPECT_FALSE(RenderQueue::CompareItems(a1, a1));
    // Debug serials are not compared: the names decide.
    EXPECT_TRUE(RenderQueue::CompareItems(d2, d1));
    EXPECT_FALSE(RenderQueue::CompareItems(d1, d2));
    RenderQueueItemPool::FreeAll();
}

TEST_F(RenderQueueTest, AFlushDrawsRunByRunAndPassByPass)
{
    K5EffectInstance* twoPasses = MakeEffect("TwoPasses", 2);
    K5EffectInstance* onePass = MakeEffect("OnePass", 1);
    DrawingObject object("O");
    Instance one = MakeInstance(0, 1);
    Instance two = MakeInstance(0, 2);
    const uint32_t plain = kDepth | RenderQueue::PackState(3, 0, 0);
    // Depth test without depth write, so the run must turn state 14 off. Blend mode 5 shows up in
    // the journal line of the applied interface.
    const uint32_t additive = RenderQueue::PackState(3, 5, RenderQueue::kStateDepthTest) |
                              RenderQueue::kStateMirrored | RenderQueue::kStateDoubleSided;
    // The items are queued in an order that is not the drawing order, so the expected journal can
    // only come from sorting.
    Queue(&object, onePass, mMeshA, 0, additive, &one);
    Queue(&object, twoPasses, mMeshA, 1, plain, &two);
    Queue(&object, twoPasses, mMeshB, 0, plain, &one);
    Queue(&object, twoPasses, mMeshA, 0, plain, &one);
    // Drops what the setup has logged, so the comparison covers the flush alone.
    os::TakeCallLog();

    RenderQueue::Flush(0);
    // The numbers are the call's arguments: triangle list, base vertex 0, lowest index 0, 4
    // vertices, first index and 2 triangles. Set 1 starts at index 6 because set 0 takes 2 x 3
    // indices.
    const std::string drawSet0 = "Device.DrawIndexedPrimitive 4 0 0 4 0 2";
    const std::string drawSet1 = "Device.DrawIndexedPrimitive 4 0 0 4 6 2";
    // The two-pass run (serial 1 "a", serial 1 "b", serial 2 "a") is walked twice.
    const std::vector<std::string> twoPassRun = {
        "Device.SetRenderState 7 1", "Device.SetRenderState 14 1", "Device.SetRenderState 23 4",
        "Device.SetRenderState 22 2",
        "RenderQueue.Begin TwoPasses 2",
        "apply 0 blend 0", "RenderQueue.BeginPass 0", drawSet0,
        drawSet0,  // same serial: nothing applied, nothing committed
        "apply 0 blend 0", "RenderQueue.CommitChanges", drawSet1,
        "RenderQueue.EndPass",
        "apply 0 blend 0", "RenderQueue.BeginPass 1", drawSet0,
        drawSet0,
        "apply 0 blend 0", "RenderQueue.CommitChanges", drawSet1,
        "RenderQueue.EndPass", "RenderQueue.End", "Device.SetRenderState 168 15",
    };
    // This run differs from the other in depth write, cull mode and blend mode, so each of these
    // must be set anew when the runs change, in either order.
    const std::vector<std::string> onePassRun = {
        "Device.SetRenderState 7 1", "Device.SetRenderState 14 0", "Device.SetRenderState 23 4",
        "Device.SetRenderState 22 1",  // double-sided wins over mirrored
        "RenderQueue.Begin OnePass 1",
        "apply 0 blend 5", "RenderQueue.BeginPass 0", drawSet0,
        "RenderQueue.EndPass", "RenderQueue.End", "Device.SetRenderState 168 15",
    };
    // The heading line gives the queue kind and the number of items, here kind 0 and 4.
    std::vector<std::string> expected = {"RenderQueue.Flush 0 4"};
    const bool twoFirst = SortsFirst(twoPasses, onePass);
    // The two effects have no fixed order, so the expected runs are joined in the order of their
    // addresses.
    for (const auto* run : {twoFirst ? &twoPassRun : &onePassRun, twoFirst ? &onePassRun : &twoPassRun})
        expected.insert(expected.end(), run->begin(), run->end());
    // After the last run the depth function is set to 4, less or equal, which is also Direct3D's
    // default.
    expected.push_back("Device.SetRenderState 23 4");
    EXPECT_EQ(Journal(), expected);
    EXPECT_EQ(RenderQueue::GetCount(), 0u);

    // Kind 2 forces every run's blend mode to normal.
    Queue(&object, onePass, mMeshA, 0, additive, &one);
    // The item asks for blend mode 5 as before, and only the queue kind differs, so the 0 in the
    // journal is the flush's doing.
    RenderQueue::Flush(2);
    EXPECT_EQ(Only(Journal(), "apply"), (std::vector<std::string>{"apply 0 blend 0"}));
}

TEST_F(RenderQueueTest, KindOneKeepsSubmissionOrderAndObjectsSplitRuns)
{
    K5EffectInstance* early = MakeEffect("Early", 1);
    K5EffectInstance* late = MakeEffect("Late", 1);
    DrawingObject mesh("M");
    DrawingObject text("T");
    Instance one = MakeInstance(0, 1);
    auto queueAll = [&] {
        Queue(&mesh, late, mMeshB, 0, kDepth, &one);
        Queue(&mesh, early, mMeshA, 0, kDepth, &one);
        // An item with just an object has no effect and no mesh. The flush calls the object's Draw
        // for it.
        RenderQueue::Add()->mpObject = &text;
        Queue(&mesh, early, mMeshA, 0, kDepth, &one);
    };
    auto steps = [&] {
        std::vector<std::string> out;
        for (const std::string& line : Journal())
            if (line.rfind("RenderQueue.Begin ", 0) == 0 || line.rfind("draw", 0) == 0)
                out.push_back(line);
        return out;
    };
    queueAll();
    os::TakeCallLog();
    RenderQueue::Flush(1);
    // In submission order the text lies between the two items of Early, so that effect begins
    // twice. Late goes first, although its position by address may be another.
    EXPECT_EQ(steps(), (std::vector<std::string>{"RenderQueue.Begin Late 1", "RenderQueue.Begin Early 1", "draw T 1",
                                                 "RenderQueue.Begin Early 1"}));
    // Sorted, the object comes first and the two items of one effect and state form one run.
    queueAll();
    // steps() has already emptied the log, so this flush is read on its own.
    RenderQueue::Flush(0);
    const char* firstRun = SortsFirst(early, late) ? "RenderQueue.Begin Early 1" : "RenderQueue.Begin Late 1";
    const char* secondRun = SortsFirst(early, late) ? "RenderQueue.Begin Late 1" : "RenderQueue.Begin Early 1";
    EXPECT_EQ(steps(), (std::vector<std::string>{"draw T 0", firstRun, secondRun}));
}

TEST_F(RenderQueueTest, CullingAndAnEmptyQueue)
{
    K5EffectInstance* effect = MakeEffect("Cull", 1);
    DrawingObject object("O");
    Instance one = MakeInstance(0, 1);
    // The values are Direct3D's cull modes: 1 culls nothing, 2 clockwise and 3 counter-clockwise
    // triangles. Mirroring turns the winding round, hence 3, and the double-sided bit wins when
    // both are set.
    const struct {
        uint32_t bits;
        const char* cull;
    } cases[] = {{0, "Device.SetRenderState 22 2"},
                 {RenderQueue::kStateMirrored, "Device.SetRenderState 22 3"},
                 {RenderQueue::kStateDoubleSided, "Device.SetRenderState 22 1"},
                 {RenderQueue::kStateMirrored | RenderQueue::kStateDoubleSided, "Device.SetRenderState 22 1"}};
    for (const auto& c : cases) {
        Queue(&object, effect, mMeshA, 0, kDepth | c.bits, &one);
        os::TakeCallLog();
        RenderQueue::Flush(0);
        // The list holds exactly one entry, so the cull mode is also set just once for the run.
        EXPECT_EQ(Only(Journal(), "Device.SetRenderState 22"), (std::vector<std::string>{c.cull})) << c.bits;
    }

    // Nothing queued: no state is touched, nothing journalled.
    os::TakeCallLog();
    RenderQueue::Flush(0);
    // An empty queue returns before the heading line, so not even "RenderQueue.Flush" is logged.
    EXPECT_TRUE(os::TakeCallLog().empty());
}

TEST_F(RenderQueueTest, ARunWhoseEffectCannotBeginDrawsNothing)
{
    K5EffectInstance* effect = MakeEffect("NoTechnique", 1);
    // The instance points to this same fake effect, so clearing its techniques after SetEffect
    // still counts: beginning it yields 0 passes.
    mEffects.back()->mTechniques.clear();
    DrawingObject object("O");
    Instance one = MakeInstance(0, 1);
    Queue(&object, effect, mMeshA, 0, kDepth, &one);
    Queue(&object, effect, mMeshA, 1, kDepth, &one);
    RenderQueue::Add()->mpObject = &object;
    os::TakeCallLog();
    RenderQueue::Flush(0);
    std::vector<std::string> steps;
    // The state calls are left out, so what remains are the queue's steps and the draws.
    for (const std::string& line : Journal())
        if (line.rfind("Device.SetRenderState", 0) != 0)
            steps.push_back(line);
    // The object has no effect and so sorts first and still draws. The failed Begin is followed by
    // no pass, no apply and no End, and neither of its two items is drawn.
    EXPECT_EQ(steps, (std::vector<std::string>{"RenderQueue.Flush 0 3", "draw O 0", "RenderQueue.Begin NoTechnique 0"}));
    // Items that were not drawn must release their mesh too, or the lock would stay for good.
    EXPECT_EQ(mMeshA.GetHandleObjectInfo()->mLockCount, 0);
}

TEST_F(RenderQueueTest, APassOf2500ItemsGrowsThePoolOnceAndUnlocksEveryHandle)
{
    // This test reads counters and console lines but not the journal, so the 2500 draws are not
    // logged.
    os::SetCallLogEnabled(false);
    K5EffectInstance* effect = MakeEffect("Many", 1);
    DrawingObject object("O");
    Instance one = MakeInstance(0, 1);
    // The pool is shared by the whole process and may already be larger from an earlier test. The
    // capacity is therefore read now, and the checks below allow for both cases.
    RenderQueueItemPool::Init(RenderQueueItemPool::kBlockItems);
    const int capacity = RenderQueueItemPool::GetCapacity();
    const size_t mark = mCapture.Mark();
    const int drawsBefore = RenderDevice::GetFrameDrawCount();
    // Odd items take mesh A with set 1, even ones mesh B with set 0, so each mesh is locked 1250
    // times.
    for (int i = 0; i < 2500; ++i)
        Queue(&object, effect, i % 2 ? mMeshA : mMeshB, i % 2, kDepth, &one);
    EXPECT_EQ(mMeshA.GetHandleObjectInfo()->mLockCount + mMeshB.GetHandleObjectInfo()->mLockCount, 2500);

    RenderQueue::Flush(0);
    // The frame's counter is not reset here, so the difference counts: one draw for each item, as
    // the effect has a single pass.
    EXPECT_EQ(RenderDevice::GetFrameDrawCount() - drawsBefore, 2500);
    int growthLines = 0;
    for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
        growthLines += line.channel == "Render" && line.text.find("RenderQueueItemPool::Alloc") == 0;
    // A pool that could not hold 2500 items reports its growth exactly once; one that was large
    // enough already stays silent.
    EXPECT_EQ(growthLines, capacity < 2500 ? 1 : 0);
    EXPECT_EQ(RenderQueueItemPool::GetCapacity(), std::max(capacity, 4000));
    // Free count and capacity are equal only if every item went back to the pool.
    EXPECT_EQ(RenderQueueItemPool::GetFreeCount(), RenderQueueItemPool::GetCapacity());
    EXPECT_EQ(mMeshA.GetHandleObjectInfo()->mLockCount, 0);
    EXPECT_EQ(mMeshB.GetHandleObjectInfo()->mLockCount, 0);
}

TEST_F(RenderQueueTest, FreeAllReturnsTheItemsStillOut)
{
    K5EffectInstance* effect = MakeEffect("Out", 1);
    DrawingObject object("O");
    // These items are never drawn, so they can go without an instance.
    Queue(&object, effect, mMeshA, 0, kDepth, nullptr);
    Queue(&object, effect, mMeshA, 1, kDepth, nullptr);
    RenderQueue::Add()->mpObject = &object;
    EXPECT_EQ(mMeshA.GetHandleObjectInfo()->mLockCount, 2);
    // Three items come back although only two hold a mesh: the one with just an object counts as
    // well.
    EXPECT_EQ(RenderQueueItemPool::FreeAll(), 3);
    EXPECT_EQ(mMeshA.GetHandleObjectInfo()->mLockCount, 0);
    EXPECT_EQ(RenderQueue::GetCount(), 0u);
    EXPECT_EQ(RenderQueueItemPool::GetFreeCount(), RenderQueueItemPool::GetCapacity());
    // A second call finds nothing handed out, so calling it again does no harm and returns 0.
    EXPECT_EQ(RenderQueueItemPool::FreeAll(), 0);
}

// Freed items come back first, last freed first; the others follow in address order, also in a
// block just added and not yet used. FreeAll counts only the items handed out.
TEST_F(RenderQueueTest, ThePoolHandsOutFreedItemsFirstThenTheRestInAddressOrder)
{
    Item* a = RenderQueueItemPool::Alloc(true);
    Item* b = RenderQueueItemPool::Alloc(true);
    // Freed b and then a, so a is the last one freed and has to come back first.
    RenderQueueItemPool::Free(b);
    RenderQueueItemPool::Free(a);
    EXPECT_EQ(RenderQueueItemPool::Alloc(true), a);
    EXPECT_EQ(RenderQueueItemPool::Alloc(true), b);

    // Every free item taken, then one more: a new block, its items in address order.
    const int free = RenderQueueItemPool::GetFreeCount();
    for (int i = 0; i < free; ++i)
        RenderQueueItemPool::Alloc(true);
    EXPECT_EQ(RenderQueueItemPool::GetFreeCount(), 0);
    const int capacity = RenderQueueItemPool::GetCapacity();
    // With no free item left this call must add a block, and its result is the block's first item.
    // The pointer arithmetic below relies on the block being contiguous.
    Item* first = RenderQueueItemPool::Alloc(true);
    EXPECT_EQ(RenderQueueItemPool::GetCapacity(), capacity + RenderQueueItemPool::kBlockItems);
    EXPECT_EQ(RenderQueueItemPool::GetFreeCount(), RenderQueueItemPool::kBlockItems - 1);
    EXPECT_EQ(RenderQueueItemPool::Alloc(false), first + 1);
    EXPECT_EQ(RenderQueueItemPool::Alloc(false), first + 2);
    // The freed item is handed out before the untouched first + 3, although the block still has
    // items that were never used.
    RenderQueueItemPool::Free(first + 1);
    EXPECT_EQ(RenderQueueItemPool::Alloc(false), first + 1);
    EXPECT_EQ(RenderQueueItemPool::Alloc(false), first + 3);

    // The 2 are a and b, then come the items that emptied the pool, and the 4 are first to first +
    // 3. The item freed and taken again counts once.
    EXPECT_EQ(RenderQueueItemPool::FreeAll(), 2 + free + 4);
    EXPECT_EQ(RenderQueueItemPool::GetFreeCount(), RenderQueueItemPool::GetCapacity());
}

TEST(RenderObjectRecords, InterfaceTablesShareCountedInterfacesAndTheDescriptionsListTheirMembers)
{
    // Copies adjust the counts; the last release deletes the interface.
    auto* matrices = new JournalInterface(0, 7);
    {
        Instance table;
        table.mInterfaces[0] = matrices;
        table.mSerials[0] = 7;
        EXPECT_EQ(matrices->GetRefCount(), 1);
        DCArray<Instance> tables;
        tables.Add(table);
        tables.Add(table);
        // One reference from the local table and one from each of the two copies in the array.
        EXPECT_EQ(matrices->GetRefCount(), 3);
        // Through the container description's copy.
        MetaClassDescription* arrayType = GetMetaClassDescription<DCArray<Instance>>();
        // Raw storage, aligned for the array. CopyConstruct builds the object in it, and no
        // destructor runs by itself, so the Destroy call below is needed to give the two
        // references back.
        alignas(DCArray<Instance>) unsigned char copy[sizeof(DCArray<Instance>)];
        arrayType->mpObjectFunctions->CopyConstruct(copy, &tables);
        // The copied array must count its own two elements, 3 + 2. A plain copy of the bytes would
        // leave the count at 3 and release too often later.
        EXPECT_EQ(matrices->GetRefCount(), 5);
        EXPECT_EQ(reinterpret_cast<DCArray<Instance>*>(copy)->mpStorage[1].mSerials[0], 7u);
        arrayType->mpObjectFunctions->Destroy(copy);
        EXPECT_EQ(matrices->GetRefCount(), 3);
        MetaClassDescription* tableType = GetMetaClassDescription<Instance>();
        // The name has the form that Microsoft's type_info gives, with the keyword in front.
        EXPECT_STREQ(tableType->mpTypeInfoName, "struct RenderObject_Mesh::TriangleSetInstance");
        for (auto f : {(void*)tableType->mpObjectFunctions->New, (void*)tableType->mpObjectFunctions->Delete,
                       (void*)tableType->mpObjectFunctions->Construct, (void*)tableType->mpObjectFunctions->CopyConstruct,
                       (void*)tableType->mpObjectFunctions->Destroy})
            EXPECT_NE(f, nullptr);
    }

    // The kind masks split the 64 ids between the kinds and the post effects.
    uint64_t all = 0;
    for (int kind = 0; kind < K5EffectParameterInterface::kKindCount; ++kind) {
        // Checked before the mask is added, so a bit claimed by two kinds fails at the second of
        // them.
        EXPECT_EQ(all & K5EffectParameterInterface::GetKindMask(kind), 0u) << kind;
        all |= K5EffectParameterInterface::GetKindMask(kind);
    }
    // No kind claims bits 40 to 49 and bit 60, eleven ids in all. An id given to a kind or taken
    // from it changes this remainder.
    EXPECT_EQ(~all, (0x3FFull << 40) | (1ull << 60));  // render targets, their sizes, dim selection
    EXPECT_EQ(K5EffectParameterInterface::GetKindMask(7), 0u);

    std::vector<std::string> names;
    for (MetaMemberDescription* m = GetMetaClassDescription<RenderObjectInterface>()->mpFirstMember; m;
         m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mpScene", "mpAgent", "mRenderLayer"}));
}

// The world matrix of the test effect, set from the interface.
class WorldInterface : public K5EffectParameterInterface {
public:
    // The fixed serial matches the one put into the table below, so the interface counts as
    // unchanged throughout the flush.
    WorldInterface() { mSerial = 1; }
    void SetValues(K5Effect* effect, uint64_t) override
    {
        os::d3dx::D3DXMATRIX world;
        os::d3dx::D3DXMatrixScaling(&world, 2.0f, 2.0f, 2.0f);
        ++mApplied;
        effect->SetMatrix(23, world);
    }
    int mApplied = 0;
};

// A device made by the render device, with an effect registered from its binary.
class RenderQueueEffectTest : public test::EffectDeviceTest {};

TEST_F(RenderQueueEffectTest, AFlushRunsARegisteredEffectsPassesOverItsRun)
{
    // Two passes on different programs: position only, then position, normal and coordinates.
    os::d3dx::EffectData data = test::EffectTestData();
    // The passes use different programs, so the draw records can tell by the shader which pass a
    // draw belongs to.
    data.techniques[0].passes = {test::EffectTestPass("p0", "FxTestVS30", "FxTestPS30"),
                                 test::EffectTestPass("p1", "FxTestVS11", "FxTestPS20")};
    // The binary has to be in place before the effect is registered, as the registration reads it.
    test::WriteEffectTestBinary(mFiles, "QueueTest", data);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    RenderDevice::SetNewRenderingSystem(true);
    ASSERT_TRUE(RegisterEffect(String("QueueTest"), String("QueueTest.fx"), nullptr, 0, 0));
    K5EffectInstance* effect = FindEffectInstance(Symbol("QueueTest"));
    ASSERT_NE(effect, nullptr);

    std::unique_ptr<D3DMesh> tetra = test::MakeTetra();
    // The second pass reads normals and coordinates as well, so both slots need buffers to bind.
    test::FillSlot(*tetra, D3DMesh::kSlotNormals);
    test::FillSlot(*tetra, D3DMesh::kSlotTexCoords0);
    const Handle<D3DMesh> mesh(String("tetra.d3dmesh"), tetra.get());
    DrawingObject object("O");
    // The table keeps the interface alive until the end of the test, so its counter can still be
    // read through this pointer after the flush.
    auto* world = new WorldInterface;
    Instance instance;
    instance.mInterfaces[0] = world;
    instance.mSerials[0] = 1;
    // All three items share effect, state, table and mesh, so they form a single run even though
    // their triangle sets differ.
    for (int set : {0, 1, 0}) {
        Item* item = RenderQueue::Add();
        item->mpObject = &object;
        item->mpEffect = effect;
        item->mpInstance = &instance;
        item->mhMesh = mesh;
        item->mpTriangleSet = &tetra->mTriangleSets[set];
        item->mState = kDepth | RenderQueue::PackState(3, 0, 0);
    }

    // Direct3D expects draws between BeginScene and EndScene. Logging and recording start only
    // after this call, so both hold the flush and little else.
    ASSERT_TRUE(RenderDevice::BeginScene());
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    os::d3d::SetDrawRecording(true);
    RenderQueue::Flush(0);
    RenderDevice::EndScene();

    std::vector<std::string> steps;
    for (const std::string& call : os::TakeCallLog())
        if (call.rfind("RenderQueue.", 0) == 0)
            steps.push_back(call);
    // No CommitChanges appears, because nothing is applied again once a pass has begun.
    EXPECT_EQ(steps, (std::vector<std::string>{"RenderQueue.Flush 0 3", "RenderQueue.Begin QueueTest 2",
                                               "RenderQueue.BeginPass 0", "RenderQueue.EndPass",
                                               "RenderQueue.BeginPass 1", "RenderQueue.EndPass", "RenderQueue.End"}));
    // The interface is applied once: its serial does not change between items or passes.
    EXPECT_EQ(world->mApplied, 1);

    // Each item in each pass, with the pass's programs, the mesh's indices and its streams.
    const std::vector<os::d3d::DrawRecord> draws = os::d3d::TakeDrawRecords();
    // Three items in each of two passes. The loop compares against the first record, so a wrong
    // count must stop the test here.
    ASSERT_EQ(draws.size(), 6u);
    const uint32_t indices = tetra->mpIndexBuffer->GetD3DBuffer()->GetId();
    const uint32_t positions = tetra->mpPositions->mpD3DBuffer->GetId();
    const uint32_t normals = tetra->mpNormals->mpD3DBuffer->GetId();
    const uint32_t coords = tetra->mpTexCoords0->mpD3DBuffer->GetId();
    for (size_t i = 0; i < draws.size(); ++i) {
        const os::d3d::DrawRecord& draw = draws[i];
        EXPECT_EQ(draw.method, "Device.DrawIndexedPrimitive") << i;
        EXPECT_NE(draw.vertexShader, 0u) << i;
        EXPECT_NE(draw.pixelShader, 0u) << i;
        // Records 0 to 2 belong to the first pass and share its vertex shader; 3 to 5 belong to
        // the second and must have another one.
        EXPECT_EQ(draw.vertexShader == draws[0].vertexShader, i < 3) << i;
        EXPECT_EQ(draw.indices, indices) << i;
        EXPECT_EQ(draw.streams[0].buffer, positions) << i;
        EXPECT_EQ(draw.streams[2].buffer, normals) << i;
        EXPECT_EQ(draw.streams[1].buffer, coords) << i;
        EXPECT_EQ(draw.streams[9].buffer, coords) << i;  // no light-map coordinates: the first set
    }
    // Afterwards no shader, no stream and no lock is left.
    const os::d3d::LiveState& live = RenderSettings::Get().mpDevice->GetLiveState();
    EXPECT_EQ(live.vertexShader, nullptr);
    EXPECT_EQ(live.pixelShader, nullptr);
    // The range takes in every stream checked above: 0, 1, 2 and 9.
    for (int stream = 0; stream <= 9; ++stream)
        EXPECT_EQ(live.streams[stream].buffer, nullptr) << stream;
    EXPECT_EQ(mesh.GetHandleObjectInfo()->mLockCount, 0);
}

} // namespace
