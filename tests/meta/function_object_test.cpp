/*
 * Checks the callback objects themselves: Function1 wraps a free function, Method1 a method
 * together with its target. The constructor derives a kind from the signature, and Call uses that
 * kind to pass on the argument as a copy, a reference or a pointer. Further tests cover the
 * reference a Method1 holds on its target, the rules of equality, and the pool from which these
 * objects are allocated. The small functions and the Target type record what they receive, so the
 * tests can compare it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "meta/function/CallbackList.h"
#include "meta/function/Function1.h"
#include "meta/function/Method1.h"

namespace {
String sSeen;
// Tells a copy from the original: it equals the caller's address only if the value itself was
// handed over.
const String* spSeenAddress = nullptr;
void TakesCopy(String s)
{
    // This is the address of a parameter and is dead after the return, so the test may compare it
    // but not read through it.
    spSeenAddress = &s;
    s += " changed";
    sSeen = s;
}
void TakesConstRef(const String& s) { spSeenAddress = &s; }
void TakesRef(String& s) { s += "!"; }
void TakesPointer(String* s) { spSeenAddress = s; }
void TakesConstPointer(const String* s) { spSeenAddress = s; }
int sIntSeen = 0;
void TakesInt(int v) { sIntSeen = v; }
void OtherInt(int v) { sIntSeen = -v; }

// A controller-like target whose Ptr counts references.
struct Target {
    int32_t mRefCount = 0;
    std::vector<std::string> mCalls;
    void OnValue(int v) { mCalls.push_back("value " + std::to_string(v)); }
    void OnConstRef(const String& s) { mCalls.push_back("ref " + std::string(s.c_str())); }
    void OnPointer(String* s) { *s += "?"; }
    void OnConstMethod(const String& s) const { sSeen = s; }
    void OnOther(int v) { mCalls.push_back("other " + std::to_string(v)); }
};
// Only keeps count and never deletes, so targets can be local variables and the tests can read the
// number of references directly.
void TargetHook(Target* t, int delta) { t->mRefCount += delta; }
struct Elsewhere {};
// One byte, so a target can sit at any address.
struct Tiny {
    // A size of one byte also means an alignment of one, which the address collision test below
    // relies on.
    char mByte = 0;
    void OnA(int v) { mByte = (char)v; }
    void OnB(int v) { mByte = (char)(v + 1); }
};
} // namespace

// Made before the ordinary static objects of the program, as a static of an early file may be;
// it is destroyed after them.
namespace {
__attribute__((init_priority(150))) CallbackList sEarlyStaticList;
} // namespace

QV_PTR_REFCOUNT_HOOK(Target, TargetHook);
QV_META_TYPE_NAME(Elsewhere, "class Elsewhere");

TEST(Function1, ByValueKindsCopyAndAddressKindsHandOverTheValue)
{
    String caller("text");
    Function1<String> copy(&TakesCopy);
    EXPECT_EQ(copy.mKind, eFunction1_ByValue);
    // TakesCopy changes its argument, so an unchanged caller shows that it worked on a copy.
    copy.Call(&caller, nullptr);
    EXPECT_EQ(sSeen, "text changed");
    EXPECT_EQ(caller, "text");
    EXPECT_NE(spSeenAddress, &caller);

    struct Case {
        FunctionBase* f;
        int kind;
    };
    Function1<String> constRef(&TakesConstRef), pointer(&TakesPointer), constPointer(&TakesConstPointer);
    for (Case c : {Case{&constRef, eFunction1_ByConstRef}, Case{&pointer, eFunction1_ByPointer},
                   Case{&constPointer, eFunction1_ByConstPointer}}) {
        // Reset each time, or a call that did nothing would pass with the address left by the one
        // before.
        spSeenAddress = nullptr;
        EXPECT_EQ(c.f->mKind, c.kind);
        c.f->Call(&caller, nullptr);
        EXPECT_EQ(spSeenAddress, &caller);
    }
    Function1<String> ref(&TakesRef);
    EXPECT_EQ(ref.mKind, eFunction1_ByRef);
    ref.Call(&caller, nullptr);
    EXPECT_EQ(caller, "text!");
}

TEST(Function1, KindsOutsideTheFamilyDoNothing)
{
    int v = 5;
    for (int kind : {0, 6, 16, -1}) {
        sIntSeen = 0;
        Function1<int> f(&TakesInt);
        // Overwrites the kind chosen by the constructor. Call has to ignore a number it does not
        // know and not fall back on some default.
        f.mKind = kind;
        f.Call(&v, nullptr);
        EXPECT_EQ(sIntSeen, 0) << kind;
    }
    Function1<int> f(&TakesInt);
    // The kind is valid here but there is no value. The function takes an int by value, so the
    // null must not be read.
    f.Call(nullptr, nullptr);
    EXPECT_EQ(f.GetObject(), nullptr);
    // For a free function the id is simply its address, and there is no target object to return.
    EXPECT_EQ(f.GetFunctionId(), reinterpret_cast<uintptr_t>(&TakesInt));
    EXPECT_EQ(f.GetArgDescription(), GetMetaClassDescription<int>());
    EXPECT_EQ(f.GetArg2Description(), nullptr);
}

TEST(Method1, CallsTheMethodOnTheTargetByKind)
{
    Target t;
    Method1<Target, int> byValue(&t, &Target::OnValue);
    Method1<Target, String> byConstRef(&t, &Target::OnConstRef);
    Method1<Target, String> byPointer(&t, &Target::OnPointer);
    Method1<Target, String> constMethod(&t, &Target::OnConstMethod);
    EXPECT_EQ(byValue.mKind, eMethod1_ByValue);
    EXPECT_EQ(byConstRef.mKind, eMethod1_ByConstRef);
    EXPECT_EQ(byPointer.mKind, eMethod1_ByPointer);
    EXPECT_EQ(constMethod.mKind, eMethod1_ConstByConstRef);
    int v = 3;
    String s("s");
    byValue.Call(&v, nullptr);
    byConstRef.Call(&s, nullptr);
    // The order matters: the const reference has already seen "s", this call turns it into "s?",
    // and the const method then sees the changed text.
    byPointer.Call(&s, nullptr);
    constMethod.Call(&s, nullptr);
    const std::vector<std::string> expected = {"value 3", "ref s"};
    EXPECT_EQ(t.mCalls, expected);
    EXPECT_EQ(s, "s?");
    EXPECT_EQ(sSeen, "s?");
    EXPECT_EQ(t.mRefCount, 4);  // each callback holds a reference on its target
    EXPECT_EQ(byValue.GetObject(), &t);
    EXPECT_EQ(byValue.GetArgDescription(), GetMetaClassDescription<int>());

    for (int kind : {0, 1, 5, 16}) {
        byValue.mKind = kind;
        byValue.Call(&v, nullptr);
    }
    // Still the two entries from before: none of the four foreign kinds reached the target.
    EXPECT_EQ(t.mCalls.size(), 2u);
}

TEST(Method1, AClearedTargetIgnoresCallsAndSetObjectSwapsReferences)
{
    Target a, b;
    auto* m = new Method1<Target, int>(&a, &Target::OnValue);
    EXPECT_EQ(a.mRefCount, 1);
    // The reference moves along with the target: a drops from 1 to 0 and b rises from 0 to 1.
    m->SetObject(&b);
    EXPECT_EQ(a.mRefCount, 0);
    EXPECT_EQ(b.mRefCount, 1);
    m->SetObject(nullptr);
    EXPECT_EQ(b.mRefCount, 0);
    EXPECT_EQ(m->GetObject(), nullptr);
    int v = 1;
    // Without a target the call returns quietly, even though the method is still set.
    m->Call(&v, nullptr);
    EXPECT_TRUE(a.mCalls.empty());
    EXPECT_TRUE(b.mCalls.empty());
    // Takes a new reference, so that the delete has one to release. Without it the final check
    // would hold no matter what the destructor did.
    m->SetObject(&a);
    delete m;  // releases the target
    EXPECT_EQ(a.mRefCount, 0);
}

TEST(Method1, ArgumentDescriptionOfPointerArguments)
{
    Target t;
    // The cast gives the null a method type, from which the argument type follows. The method is
    // not called, only its argument description is asked for.
    Method1<Target, Ptr<Elsewhere>> m(&t, static_cast<void (Target::*)(Ptr<Elsewhere>)>(nullptr));
    EXPECT_EQ(m.GetArgDescription(), GetElementClassDescription<Ptr<PtrBase>>());
}

TEST(FunctionObjects, EqualityNeedsTheSameTargetAndTheSameMethod)
{
    Target a, b;
    Method1<Target, int> m(&a, &Target::OnValue);
    EXPECT_TRUE(m.IsSameCallback(Method1<Target, int>(&a, &Target::OnValue)));
    EXPECT_FALSE(m.IsSameCallback(Method1<Target, int>(&b, &Target::OnValue)));
    EXPECT_FALSE(m.IsSameCallback(Method1<Target, int>(&a, &Target::OnOther)));
    EXPECT_FALSE(m.IsSameCallback(Function1<int>(&TakesInt)));
    Function1<int> f(&TakesInt);
    EXPECT_TRUE(f.IsSameCallback(Function1<int>(&TakesInt)));
    EXPECT_FALSE(f.IsSameCallback(Function1<int>(&OtherInt)));

    // Two bindings whose address sums collide: the same function id, yet not the same callback.
    auto code = [](void (Tiny::*method)(int)) {
        // Takes just the first word of the two-word member function pointer. Under the Itanium C++
        // ABI that is the code address for a method that is not virtual.
        uintptr_t c;
        std::memcpy(&c, &method, sizeof(c));
        return c;
    };
    uintptr_t c1 = code(&Tiny::OnA), c2 = code(&Tiny::OnB);
    uintptr_t distance = c1 > c2 ? c1 - c2 : c2 - c1;
    // Equal addresses would mean one piece of code for both methods, and there would be nothing
    // left to tell apart.
    ASSERT_NE(distance, 0u);
    // Keeps the allocation below 16 MB, since the block has to span the whole distance.
    ASSERT_LT(distance, (uintptr_t)(1 << 24));
    // Targets placed so that target1 + c1 == target2 + c2.
    char* span = static_cast<char*>(EngineHeap::Alloc(distance + 1));
    // The target of the lower code address goes to the far end. With c1 = 100 and c2 = 160 the
    // distance is 60, t1 lies at 60 and t2 at 0, and both sums are 160.
    Tiny* t1 = new (span + (c1 > c2 ? 0 : distance)) Tiny;
    Tiny* t2 = new (span + (c1 > c2 ? distance : 0)) Tiny;
    Method1<Tiny, int> first(t1, &Tiny::OnA), second(t2, &Tiny::OnB);
    // The id alone is therefore not enough for equality: the target and the method have to be
    // compared as well.
    EXPECT_EQ(first.GetFunctionId(), second.GetFunctionId());
    EXPECT_FALSE(first.IsSameCallback(second));
    EXPECT_TRUE(first.IsSameCallback(Method1<Tiny, int>(t1, &Tiny::OnA)));
    EngineHeap::Free(span);
}

TEST(FunctionObjects, PooledCellsSizedForThisBuild)
{
    // Pointers are 8 bytes here: the base is four words and a Method1 adds a two-word member
    // function pointer and a one-word target, so a cell is 56 bytes, not 40.
    EXPECT_EQ(sizeof(FunctionBase::FunctionObjectPoolData), 56u);
    EXPECT_EQ(sizeof(Method1<Target, String>), 56u);
    // Four words of base and one function pointer make 40 bytes, yet the object still occupies a
    // 56-byte cell.
    EXPECT_EQ(sizeof(Function1<String>), 40u);
    FunctionBase::FunctionObjectPool& pool = FunctionBase::GetPool();
    EXPECT_EQ(pool.GetInitialCells(), 54272);
    EXPECT_EQ(pool.GetGrowCells(), 5120);

    Target t;
    int64_t before = pool.GetUsedBytes();
    FunctionBase* f = new Function1<int>(&TakesInt);
    FunctionBase* m = new Method1<Target, int>(&t, &Target::OnValue);
    EXPECT_TRUE(pool.Owns(f));
    EXPECT_TRUE(pool.Owns(m));
    EXPECT_EQ(pool.GetUsedBytes(), before + 2 * 56);
    // Built in automatic storage, then copied into a fresh cell.
    Method1<Target, int> local(&t, &Target::OnOther);
    FunctionBase* copy = new Method1<Target, int>(local);
    EXPECT_TRUE(copy->IsSameCallback(local));
    // m, local and copy each hold a reference: copying a callback takes one more.
    EXPECT_EQ(t.mRefCount, 3);
    delete f;
    delete m;
    delete copy;
    EXPECT_EQ(pool.GetUsedBytes(), before);
    // local is the one that remains. It never lay in the pool, which is why the usage is already
    // back at its start.
    EXPECT_EQ(t.mRefCount, 1);
}

TEST(FunctionObjects, PoolGrowsByOneBlockPastItsFirstAndKeepsIt)
{
    FunctionBase::FunctionObjectPool& pool = FunctionBase::GetPool();
    // Blocks are kept once added, so this test needs a process in which the first block has not
    // overflowed before. Repeating it in the same process would stop here.
    ASSERT_EQ(pool.GetNumBlocks(), 1);
    int64_t used = pool.GetUsedBytes() / 56;
    std::vector<FunctionBase*> made;
    // Fills the free cells of the first block and asks for one more. With 3 cells already in use,
    // 54270 objects are made.
    for (int64_t i = used; i < 54272 + 1; ++i)
        made.push_back(new Function1<int>(&TakesInt));
    EXPECT_EQ(pool.GetNumBlocks(), 2);
    // The newest block is at the front of the list and has the grow size, not the initial one.
    EXPECT_EQ(pool.GetBlocks().mpFirst->mCellCount, 5120);
    for (FunctionBase* f : made)
        delete f;
    EXPECT_EQ(pool.GetNumBlocks(), 2);
    EXPECT_EQ(pool.GetUsedBytes(), used * 56);
}

namespace {
// A heap-based family, as key mirrors and script callbacks are.
struct HeapCallback : FunctionBase {
    static inline int sLive = 0;
    HeapCallback() { ++sLive; }
    ~HeapCallback() override { --sLive; }
    // The same id for each instance, so two separate objects of this type count as the same
    // callback.
    uintptr_t GetFunctionId() const override { return 7; }
};
} // namespace

TEST(FunctionObjects, HeapFamiliesStayOutOfThePool)
{
    FunctionBase* h = new HeapCallback;
    EXPECT_FALSE(FunctionBase::GetPool().Owns(h));
    EXPECT_TRUE(h->IsSameCallback(HeapCallback()));
    // A pooled callback whose function address happens to be 7 is still another callback.
    EXPECT_FALSE(h->IsSameCallback(Function1<int>(reinterpret_cast<void (*)(int)>(7))));
    delete h;
    // The temporary used in the comparison died at the end of its statement, so deleting h has to
    // bring the count to 0.
    EXPECT_EQ(HeapCallback::sLive, 0);
}

// The statement runs in a child process, so the callback never enters this process's list and does
// not disturb the pool counts of other tests.
TEST(FunctionObjectsDeathTest, AStaticListDeletesItsCallbacksAtExit)
{
    // The child ends through exit, so static destructors run; a callback deleted after its pool
    // has gone would read freed memory.
    EXPECT_EXIT(
        {
            sEarlyStaticList.AddCallback(new Function1<int>(&TakesInt));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
