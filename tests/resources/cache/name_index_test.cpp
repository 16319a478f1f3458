// The cache's index of entries by name: exact names stored, look-ups lower-case the asked name,
// and removal keeps every other entry findable.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "resources/cache/CacheNameIndex.h"
#include "resources/cache/HandleObjectInfo.h"

namespace {

Ptr<HandleObjectInfo> Entry(const std::string& name)
{
    return HandleObjectInfo::Create(String(name.c_str()), nullptr, nullptr);
}

std::string_view View(const String& s) { return std::string_view(s.data(), s.size()); }

TEST(CacheNameIndex, LooksUpTheAskedNameLowerCasedAgainstExactNames)
{
    CacheNameIndex index;
    Ptr<HandleObjectInfo> lower = Entry("scene/intro.scene");
    Ptr<HandleObjectInfo> mixed = Entry("Mixed.PROP");
    Ptr<HandleObjectInfo> high = Entry("caf\xc3\x89.prop");  // bytes from 0x80 up keep their case
    Ptr<HandleObjectInfo> empty = Entry("");
    for (HandleObjectInfo* e : {lower.Get(), mixed.Get(), high.Get(), empty.Get()})
        EXPECT_TRUE(index.Insert(e));
    // A second entry of a name already held is refused.
    Ptr<HandleObjectInfo> again = Entry("scene/intro.scene");
    EXPECT_FALSE(index.Insert(again));
    EXPECT_EQ(index.GetCount(), 4u);

    const struct {
        const char* asked;
        HandleObjectInfo* found;
    } cases[] = {
        {"scene/intro.scene", lower}, {"Scene/INTRO.scene", lower}, {"scene/intro.scen", nullptr},
        {"scene/intro.scenes", nullptr}, {"mixed.prop", nullptr}, {"Mixed.PROP", nullptr},
        {"caf\xc3\x89.PROP", high},    {"caf\xc3\xa9.prop", nullptr}, {"", empty},
    };
    for (const auto& c : cases)
        EXPECT_EQ(index.FindLowerCased(c.asked), c.found) << c.asked;

    index.Erase("scene/intro.scene");
    EXPECT_EQ(index.FindLowerCased("scene/intro.scene"), nullptr);
    // Erasing asks for the exact name.
    index.Erase("mixed.prop");
    EXPECT_EQ(index.GetCount(), 3u);
    index.Clear();
    EXPECT_EQ(index.FindLowerCased(""), nullptr);
    lower = mixed = high = empty = again = nullptr;
    HandleObjectInfo::DeleteUnreferenced();
}

TEST(CacheNameIndex, RemovalsAndGrowthKeepEveryOtherNameFindable)
{
    CacheNameIndex index;
    std::vector<Ptr<HandleObjectInfo>> entries;
    std::map<std::string, HandleObjectInfo*> expected;
    for (int i = 0; i < 3000; ++i) {
        entries.push_back(Entry("set" + std::to_string(i) + ".prop"));
        ASSERT_TRUE(index.Insert(entries.back()));
        expected[entries.back()->mObjectName.c_str()] = entries.back();
    }
    // Every third entry out, in an order unrelated to the slots, then some of them back.
    for (int i = 2999; i >= 0; i -= 3) {
        index.Erase(View(entries[i]->mObjectName));
        expected.erase(entries[i]->mObjectName.c_str());
    }
    for (int i = 2; i < 3000; i += 30) {
        ASSERT_TRUE(index.Insert(entries[i]));
        expected[entries[i]->mObjectName.c_str()] = entries[i];
    }
    EXPECT_EQ(index.GetCount(), expected.size());
    for (const Ptr<HandleObjectInfo>& e : entries) {
        auto it = expected.find(e->mObjectName.c_str());
        std::string upper = e->mObjectName.c_str();
        for (char& c : upper)
            c = (char)std::toupper((unsigned char)c);
        EXPECT_EQ(index.FindLowerCased(upper), it == expected.end() ? nullptr : it->second) << upper;
    }
    index.Clear();
    entries.clear();
    HandleObjectInfo::DeleteUnreferenced();
}

// The look-ahead answers the entry a look-up of the name will read (whatever case the name is
// asked in), nothing for a name not held or an empty index, and changes nothing.
TEST(CacheNameIndex, LookAheadAnswersTheEntryOfTheNameAndChangesNothing)
{
    CacheNameIndex index;
    const uint64_t absent = CacheNameIndex::HashOf("\"actor:intro.scene\" runtime properties");
    index.PrefetchSlot(absent);
    index.PrefetchEntry(absent);
    EXPECT_EQ(index.PrefetchEntryName(absent), nullptr);

    std::vector<Ptr<HandleObjectInfo>> entries;
    for (int i = 0; i < 100; ++i) {
        entries.push_back(Entry("\"agent" + std::to_string(i) + ":intro.scene\" runtime properties"));
        ASSERT_TRUE(index.Insert(entries.back()));
    }
    for (const char* asked : {"\"agent7:intro.scene\" runtime properties", "\"Agent7:Intro.scene\" Runtime Properties"}) {
        const uint64_t hash = CacheNameIndex::HashOf(asked);
        index.PrefetchSlot(hash);
        index.PrefetchEntry(hash);
        EXPECT_EQ(index.PrefetchEntryName(hash), entries[7].Get()) << asked;
    }
    EXPECT_EQ(index.PrefetchEntryName(absent), nullptr);
    EXPECT_EQ(index.GetCount(), entries.size());
    for (const Ptr<HandleObjectInfo>& e : entries)
        EXPECT_EQ(index.FindLowerCased(View(e->mObjectName)), e.Get());
    index.Clear();
    entries.clear();
    HandleObjectInfo::DeleteUnreferenced();
}

} // namespace
