/*
 * Pins down that colours compare channel by channel without tolerance or clamping, and that their
 * six-decimal text form reads back, including from short or non-numeric text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/Color.h"

TEST(MathColor, DefaultAndEquivalence)
{
    EXPECT_EQ(Color(), Color(0, 0, 0, 1));
    Color c(0.2f, 0.4f, 0.6f, 0.8f);
    EXPECT_TRUE(c.IsEquivalent(Color(0.2f, 0.4f, 0.6f, 0.8f)));
    // A rounding error in one channel is a different colour.
    EXPECT_FALSE(c.IsEquivalent(Color(0.2f, 0.4f, std::nextafter(0.6f, 1.0f), 0.8f)));
    // The added 0.0000001 is only about seven float steps at 0.2, still enough to differ.
    EXPECT_FALSE(c.IsEquivalent(Color(0.1f + 0.1f + 0.0000001f, 0.4f, 0.6f, 0.8f)));
    // Values outside 0 to 1 are kept.
    Color wide(-1, 2, 300, -0.5f);
    EXPECT_EQ(wide.r, -1.0f);
    EXPECT_EQ(wide.b, 300.0f);
}

TEST(MathColor, TextForms)
{
    EXPECT_EQ(Color(1, 0, 0, 1).ToString(), "1.000000,0.000000,0.000000,1.000000");
    EXPECT_EQ(Color(0.5f, -0.25f, 2, 0).ToString(), "0.500000,-0.250000,2.000000,0.000000");

    struct Case {
        const char* text;
        Color expected;
    };
    const Case cases[] = {
        {"0.5,0.25,1,1", Color(0.5f, 0.25f, 1, 1)},
        // Without a further "," the rest reads the same number again.
        {"0.5", Color(0.5f, 0.5f, 0.5f, 0.5f)},
        {"0.5,0.25", Color(0.5f, 0.25f, 0.25f, 0.25f)},
        {" 1 , 0.5 ,0 ,  .75", Color(1, 0.5f, 0, 0.75f)},
        {"red,green,blue,alpha", Color(0, 0, 0, 0)},
        {"1.000000,0.000000,0.000000,1.000000", Color(1, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        // Starting at 9 exposes a channel that FromString leaves unwritten, since no case expects
        // 9.
        Color color(9, 9, 9, 9);
        color.FromString(c.text);
        EXPECT_EQ(color, c.expected) << c.text;
    }

    // Each channel is a binary fraction with at most four decimals, so six-decimal text loses
    // nothing and exact equivalence can be asked.
    Color original(0.125f, 0.75f, 1.5f, 0.0625f), back;
    back.FromString(original.ToString());
    EXPECT_TRUE(back.IsEquivalent(original));
}
