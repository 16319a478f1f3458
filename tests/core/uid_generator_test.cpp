/*
 * Checks how UID::Generator hands out ids, how UID::Owner keeps them, and how both types look
 * through their meta descriptions. An owner draws its id from a generator's counter, which can
 * also be read without moving it. The console fixture collects the texts written meanwhile, so a
 * test can count the line that a wrap writes. Later tests build, copy and destroy objects through
 * the descriptions and go from a base pointer back to the whole object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ConsoleCapture.h"
#include "core/console/ConsoleBase.h"
#include "core/uid/UID.h"
#include "meta/MetaClassDescriptionGetter.h"

namespace {

struct UidFixture : test::ConsoleTest {
    std::vector<std::string> Lines() const { return Texts(); }
};

// A class whose UID::Owner base does not start the object.
struct OtherBase {
    // The virtual destructor and mPad give this base a size of its own, so the UID::Owner part of
    // NumberedThing lies at a non-zero offset.
    virtual ~OtherBase() = default;
    int mPad = 0;
};
struct NumberedThing : OtherBase, UID::Owner {
    MetaClassDescription* GetMetaClassDescription() override { return ::GetMetaClassDescription<NumberedThing>(); }
    // In a call through a UID::Owner pointer, this is already adjusted to NumberedThing, so the
    // result is the start of the whole object.
    void* GetObjectPointer() override { return this; }
};

} // namespace

QV_META_TYPE_NAME(NumberedThing, "class NumberedThing");

TEST_F(UidFixture, GeneratorHandsOutIncreasingIds)
{
    UID::Generator g;
    EXPECT_EQ(g.GetNextUniqueID(true), 1);
    EXPECT_EQ(g.GetNextUniqueID(true), 2);
    // False only peeks: 3 is answered twice without being used up, and the next true request takes
    // that same 3.
    EXPECT_EQ(g.GetNextUniqueID(false), 3);
    EXPECT_EQ(g.GetNextUniqueID(false), 3);
    EXPECT_EQ(g.GetNextUniqueID(true), 3);
    g.Reset();
    EXPECT_EQ(g.GetNextUniqueID(true), 1);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(UidFixture, GeneratorWrapsOnceWithALine)
{
    // The counter values a generator may carry, with the ids the next two requests hand out.
    struct Case {
        int32_t counter;
        // 0x7FFFFFFF itself is not handed out: from 0x7FFFFFFE the ids run 0x7FFFFFFE, 1 and from
        // 0x7FFFFFFF they run 1, 2.
        int32_t first, second;
        bool wraps;
    } cases[] = {
        {0x7FFFFFFE, 0x7FFFFFFE, 1, true},
        {0x7FFFFFFF, 1, 2, true},
        // A counter below 1 comes only from a damaged file; it starts again at 1 too.
        {0, 1, 2, true},
        {-5, 1, 2, true},
        {41, 41, 42, false},
    };
    for (const Case& c : cases) {
        // Captured lines pile up over the cases, so each case compares with the count from before
        // it.
        size_t before = Lines().size();
        UID::Generator g;
        g.miNextUniqueID = c.counter;
        EXPECT_EQ(g.GetNextUniqueID(true), c.first) << c.counter;
        EXPECT_EQ(g.GetNextUniqueID(true), c.second) << c.counter;
        auto lines = Lines();
        ASSERT_EQ(lines.size(), before + (c.wraps ? 1 : 0)) << c.counter;
        if (c.wraps) {
            EXPECT_EQ(lines.back(), "Wrapping unique ID generator around to beginning...");
        }
    }
}

TEST_F(UidFixture, OwnersTakeTheGeneratorsNextId)
{
    UID::Generator g;
    UID::Owner none;
    EXPECT_EQ(none.miUniqueID, -1);
    UID::Owner first(g);
    UID::Owner second(g);
    EXPECT_EQ(first.miUniqueID, 1);
    EXPECT_EQ(second.miUniqueID, 2);
    EXPECT_EQ(none.AcquireUniqueID(g), 3);
    EXPECT_EQ(g.miNextUniqueID, 4);

    // Copying an owner draws nothing from the generator, so copy and second now share id 2.
    UID::Owner copy(second);
    EXPECT_EQ(copy.miUniqueID, 2);
    UID::Generator g2(g);
    EXPECT_EQ(g2.miNextUniqueID, 4);
    EXPECT_EQ(UID::GenerateIDString(), "");
}

TEST_F(UidFixture, DescriptionsListTheIdMembers)
{
    struct Case {
        MetaClassDescription* desc;
        const char* typeName;
        const char* member;
        uint32_t flags;
    } cases[] = {
        {GetMetaClassDescription<UID::Generator>(), "class UID::Generator", "miNextUniqueID", 0},
        {GetMetaClassDescription<UID::Owner>(), "class UID::Owner", "miUniqueID", 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        EXPECT_STREQ(c.desc->mpTypeInfoName, c.typeName);
        EXPECT_EQ(c.desc->mFlags & ~MetaFlag_Initialized, 0u);
        MetaMemberDescription* m = c.desc->mpFirstMember;
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->mpName, c.member);
        EXPECT_EQ(m->mFlags, c.flags);
        EXPECT_EQ(m->mpNextMember, nullptr);
        EXPECT_EQ(m->GetMemberTypeDescription(), GetMetaClassDescription<int>());
    }

    // New makes objects as their constructors do, and the member offsets reach the id fields.
    auto* g = static_cast<UID::Generator*>(cases[0].desc->New());
    auto* o = static_cast<UID::Owner*>(cases[1].desc->New());
    ASSERT_TRUE(g && o);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(g) + cases[0].desc->mpFirstMember->mOffset), 1);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(o) + cases[1].desc->mpFirstMember->mOffset), -1);

    // Copying copies the id.
    o->miUniqueID = 77;
    // CopyConstruct builds in memory the caller supplies, hence the aligned raw bytes; Destroy
    // ends that object without freeing them, while the objects from New go back through Delete.
    alignas(UID::Owner) unsigned char storage[sizeof(UID::Owner)];
    cases[1].desc->CopyConstruct(storage, o);
    EXPECT_EQ(reinterpret_cast<UID::Owner*>(storage)->miUniqueID, 77);
    cases[1].desc->Destroy(storage);
    cases[0].desc->Delete(g);
    cases[1].desc->Delete(o);
}

TEST_F(UidFixture, CastToConcreteObjectFindsTheWholeObject)
{
    NumberedThing thing;
    UID::Owner* base = &thing;
    // Were the two addresses equal, the cast below could pass without moving the pointer at all.
    ASSERT_NE(static_cast<void*>(base), static_cast<void*>(&thing));
    void* pObj = base;
    MetaClassDescription* pDesc = GetMetaClassDescription<UID::Owner>();
    pDesc->CastToConcreteObject(&pObj, &pDesc);
    EXPECT_EQ(pObj, static_cast<void*>(&thing));
    EXPECT_EQ(pDesc, GetMetaClassDescription<NumberedThing>());

    // A generator that is no part of a larger object is its own concrete object, so pointer and
    // description both stay as they were.
    UID::Generator g;
    pObj = &g;
    pDesc = GetMetaClassDescription<UID::Generator>();
    pDesc->CastToConcreteObject(&pObj, &pDesc);
    EXPECT_EQ(pObj, static_cast<void*>(&g));
    EXPECT_EQ(pDesc, GetMetaClassDescription<UID::Generator>());
}
