#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "core/container/DCArray.h"
#include "core/container/Map.h"
#include "core/container/Set.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaOperations.h"
#include "path/NavCam.h"

namespace {

struct ConvertFixture : ::testing::Test {
    ConsoleBase console;
    void SetUp() override
    {
        console.mbEchoToStdout = false;
        SetConsole(&console);
        Meta::InstallIntrinsicConvertFrom();
    }
    void TearDown() override { SetConsole(nullptr); }
};

template <class To, class From>
MetaOpResult Convert(To& target, From& source)
{
    MetaTypedObject request{&source, GetMetaClassDescription<From>()};
    return Meta::PerformOperation(&target, GetMetaClassDescription<To>(), nullptr, eMetaOpConvertFrom, &request);
}

template <class To, class From>
To Converted(From source)
{
    To target{};
    EXPECT_EQ(Convert(target, source), eMetaOp_Succeed);
    return target;
}

} // namespace

TEST_F(ConvertFixture, NumbersConvertIntoEachOtherByValue)
{
    EXPECT_EQ(Converted<float>(7), 7.0f);
    EXPECT_EQ(Converted<double>(-3), -3.0);
    EXPECT_EQ(Converted<float>(16777217), 16777216.0f);  // the nearest float
    EXPECT_EQ(Converted<int>(2.75f), 2);
    EXPECT_EQ(Converted<int>(-2.75f), -2);
    EXPECT_EQ(Converted<int>(1e20f), INT_MAX);  // saturates instead of overflowing
    EXPECT_EQ(Converted<int>(-1e20f), INT_MIN);
    EXPECT_EQ(Converted<int>(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(Converted<unsigned char>(300.5f), 255);
    EXPECT_EQ(Converted<unsigned int>(-1.0f), 0u);
    EXPECT_EQ(Converted<float>(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Converted<float>(2.5), 2.5f);
    // Integers wrap to the target's width: an int into short keeps its low 16 bits.
    EXPECT_EQ(Converted<short>(70000), 4464);
    EXPECT_EQ(Converted<unsigned long>(-1), 0xFFFFFFFFul);
    EXPECT_EQ(Converted<unsigned long long>(-1), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Converted<int>(0xFFFFFFFEu), -2);
    EXPECT_EQ(Converted<int>(0x10000000005ull), 5);
    EXPECT_EQ(Converted<long>(4000000000ul), (long)(int32_t)4000000000u);  // 32-bit long
    EXPECT_EQ(Converted<double>(4000000000ul), 4000000000.0);
    EXPECT_EQ(Converted<float>((long)-5), -5.0f);
    EXPECT_EQ(Converted<int>(true), 1);
    EXPECT_TRUE(Converted<bool>(5));
    EXPECT_FALSE(Converted<bool>(0.0f));
    EXPECT_EQ(Converted<char>(65), 'A');

    // An enum's value goes into an int; anything else that is not a number fails and changes nothing.
    NavCam::EnumMode mode;
    mode.mVal = 3;
    EXPECT_EQ(Converted<int>(mode), 3);
    float keep = 1.5f;
    String text = "2";
    EXPECT_EQ(Convert(keep, text), eMetaOp_Fail);
    EXPECT_EQ(keep, 1.5f);
}

TEST_F(ConvertFixture, ContainersConvertElementByElement)
{
    DCArray<int> ints;
    for (int v : {1, 2, 3})
        ints.Add(v);
    DCArray<float> floats;
    EXPECT_EQ(Convert(floats, ints), eMetaOp_Succeed);
    ASSERT_EQ(floats.mSize, 3);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[2], 3.0f);

    // Elements land at the source's positions, in front of what the target held.
    DCArray<float> held;
    held.Add(9.0f);
    DCArray<int> two;
    two.Add(1);
    two.Add(2);
    EXPECT_EQ(Convert(held, two), eMetaOp_Succeed);
    EXPECT_EQ(std::vector<float>(held.begin(), held.end()), (std::vector<float>{1, 2, 9}));

    // Keys and values whose types differ are converted; equal types are copied.
    Map<int, int> source{{1, 10}, {2, 20}};
    Map<float, double> target;
    EXPECT_EQ(Convert(target, source), eMetaOp_Succeed);
    EXPECT_EQ(target, (Map<float, double>{{1.0f, 10.0}, {2.0f, 20.0}}));
    Map<int, float> sameKeys;
    EXPECT_EQ(Convert(sameKeys, source), eMetaOp_Succeed);
    EXPECT_EQ(sameKeys, (Map<int, float>{{1, 10.0f}, {2, 20.0f}}));

    Set<int> set{4, 5};
    DCArray<float> fromSet;
    EXPECT_EQ(Convert(fromSet, set), eMetaOp_Succeed);
    EXPECT_EQ(std::vector<float>(fromSet.begin(), fromSet.end()), (std::vector<float>{4, 5}));

    // A failed element conversion is passed on; the element stays at its default value.
    DCArray<String> strings;
    strings.Add("x");
    strings.Add("y");
    DCArray<int> fromStrings;
    EXPECT_EQ(Convert(fromStrings, strings), eMetaOp_Fail);
    EXPECT_EQ(fromStrings.mSize, 2);
    // A source without keys gives a keyed target nothing: the elements are left out.
    Map<int, float> keyed;
    EXPECT_EQ(Convert(keyed, ints), eMetaOp_Fail);
    EXPECT_TRUE(keyed.empty());

    // Converting an array into itself ends.
    EXPECT_EQ(Convert(two, two), eMetaOp_Succeed);
    EXPECT_EQ(two.mSize, 4);
}
