/*
 * Checks how an ObjOwner makes, adopts, finds and deletes the objects it lists under a name and a
 * type. Camera and Light count their constructions in sMade, and they and Module append to sLog
 * when destroyed, so a test can see that an object was made once and in which order objects went.
 * This state is static and outlives a test, so SetUp resets it; an owner local to a test body
 * still logs after the last check there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "meta/ObjOwner.h"
#include "platform/os/OsHeap.h"

namespace {
std::vector<std::string> sLog;

struct Camera {
    static inline int sMade = 0;
    Camera() { ++sMade; }
    ~Camera() { sLog.push_back("camera"); }
    int mValue = 0;
};
struct Light {
    static inline int sMade = 0;
    Light() { ++sMade; }
    ~Light() { sLog.push_back("light"); }
};
struct Module {
    explicit Module(const char* name) : mName(name) {}
    virtual ~Module() { sLog.push_back("module " + mName); }
    std::string mName;
};
// The one declared constructor needs an int, so the type cannot be default-constructed and
// GetObjData returns null even when asked to create.
struct NoDefault {
    explicit NoDefault(int) {}
};
} // namespace

QV_META_TYPE_NAME(Camera, "class Camera");
QV_META_TYPE_NAME(Light, "class LightInstance");
QV_META_TYPE_NAME(Module, "class Module");
QV_META_TYPE_NAME(NoDefault, "class NoDefault");

class ObjOwnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sLog.clear();
        Camera::sMade = Light::sMade = 0;
    }
};

TEST_F(ObjOwnerTest, CreatesTypedDataOncePerNameAndType)
{
    ObjOwner owner;
    EXPECT_EQ(owner.GetObjData<Camera>(Symbol(""), false), nullptr);
    Camera* c1 = owner.GetObjData<Camera>(Symbol(""), true);
    Camera* c2 = owner.GetObjData<Camera>(Symbol(""), true);
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(Camera::sMade, 1);

    // Same name, other type: a distinct object. Same type, other name: distinct too.
    Light* l = owner.GetObjData<Light>(Symbol(""), true);
    Camera* c3 = owner.GetObjData<Camera>(Symbol("second"), true);
    EXPECT_NE(static_cast<void*>(l), static_cast<void*>(c1));
    EXPECT_NE(c3, c1);
    EXPECT_EQ(owner.GetObjData<Camera>(Symbol("SECOND"), false), c3);  // Symbols fold case
    // The entries are Camera "", Light "" and Camera "second"; the lookups with false added none.
    EXPECT_EQ(owner.GetObjDataList().GetCount(), 3);

    // New entries go to the tail, so the head is still the first Camera.
    const ObjOwner::ObjDataEntry* head = owner.GetObjDataList().GetHead();
    EXPECT_EQ(head->mpType, GetMetaClassDescription<Camera>());
    EXPECT_EQ(head->mName, Symbol(""));
}

TEST_F(ObjOwnerTest, AnEntryWithoutObjectIsFilledNotDuplicated)
{
    ObjOwner owner;
    // The type is spelled out because nullptr cannot deduce it. The entry now exists but holds no
    // object, so a lookup without creation still gives null.
    owner.AddObjData<Camera>(nullptr, Symbol("cam"));
    EXPECT_EQ(owner.GetObjData<Camera>(Symbol("cam"), false), nullptr);
    Camera* c = owner.GetObjData<Camera>(Symbol("cam"), true);
    EXPECT_EQ(owner.GetObjData<Camera>(Symbol("cam"), true), c);
    EXPECT_EQ(owner.GetObjDataList().GetCount(), 1);
    EXPECT_EQ(Camera::sMade, 1);
}

TEST_F(ObjOwnerTest, RemovesFromTheTailAndDeletesThroughTheDescription)
{
    {
        ObjOwner owner;
        owner.GetObjData<Camera>(Symbol(""), true);
        auto* m = new Module("a");
        // The owner takes over m: RemoveObjData below deletes it, and the test must not.
        EXPECT_EQ(owner.AddObjData(m, Symbol("m")), m);
        owner.GetObjData<Light>(Symbol(""), true);
        owner.AddObjData<Camera>(nullptr, Symbol("empty"));
        owner.RemoveObjData<Module>(Symbol("m"));
        EXPECT_EQ(sLog, std::vector<std::string>{"module a"});
        owner.RemoveObjData<Module>(Symbol("m"));  // absent: nothing
        EXPECT_EQ(owner.GetObjDataList().GetCount(), 3);
    }
    // The destructor works from the tail: the empty entry logs nothing, then come Light and
    // Camera.
    const std::vector<std::string> expected = {"module a", "light", "camera"};
    EXPECT_EQ(sLog, expected);
}

TEST_F(ObjOwnerTest, ATypeWithoutNewGivesNothing)
{
    ObjOwner owner;
    EXPECT_EQ(owner.GetObjData<NoDefault>(Symbol(""), true), nullptr);
    EXPECT_EQ(owner.GetObjDataList().GetCount(), 0);
}

TEST_F(ObjOwnerTest, AnObjectWhoseEntryCannotBeMadeIsDeleted)
{
    ObjOwner owner;
    auto* m = new Module("orphan");
    // Armed after the Module is built, so the failure is aimed at the entry AddObjData must
    // allocate. AddObjData then deletes m, which must not be used again.
    os::HeapFailNext(1);
    EXPECT_EQ(owner.AddObjData(m, Symbol("m")), nullptr);
    EXPECT_EQ(sLog, std::vector<std::string>{"module orphan"});
    EXPECT_EQ(owner.GetObjDataList().GetCount(), 0);
    EXPECT_EQ(owner.GetObjData<Module>(Symbol("m"), false), nullptr);
}

