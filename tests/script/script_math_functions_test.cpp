// The vector script functions, called from script text: results in single precision, the edge
// cases of normalising, signed angles, rotation, the pitch and yaw of a direction, the line and
// plane, and what arguments of the wrong kind give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ScriptManager.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

class ScriptMathTest : public test::ScriptTest {
protected:
    ScriptMathTest()
    {
        // V formats a vector with float precision; Near compares with a tolerance.
        WriteScript("prelude.lua",
                    "function V(v) return string.format('%.8g,%.8g,%.8g', v.x, v.y, v.z) end\n"
                    "function Near(a, b) return math.abs(a - b) < 1e-6 end\n"
                    "function NearV(v, x, y, z) return Near(v.x, x) and Near(v.y, y) and Near(v.z, z) end\n");
        EXPECT_TRUE(ScriptManager::DoLoad("prelude.lua"));
    }
};

TEST_F(ScriptMathTest, EdgeCases)
{
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        // Normalising: a zero vector stays; a length scales; single precision throughout.
        {"V(VectorNormalize(Vector(0, 0, 0)))", "0,0,0"},
        {"V(VectorNormalize(Vector(3, 0, 4), 10))", "6,0,8"},
        {"V(VectorNormalize(Vector(3, 0, 4)))", "0.60000002,0,0.80000001"},
        {"V(VectorSetLength(Vector(0, 2, 0), 5))", "0,5,0"},
        {"V(VectorSetLength(Vector(0, 0, 0), 5))", "0,0,0"},
        // Signed angles: the right-hand rule about the axis.
        {"string.format('%.8g', VectorGetYawDelta(Vector(0, 0, 1), Vector(1, 0, 0)))", "1.5707964"},
        {"string.format('%.8g', VectorGetYawDelta(Vector(1, 0, 0), Vector(0, 0, 1)))", "-1.5707964"},
        {"string.format('%.8g', VectorGetPitchDelta(Vector(0, 1, 0), Vector(0, 0, 1)))", "1.5707964"},
        {"string.format('%.8g', VectorGetRollDelta(Vector(1, 0, 0), Vector(0, 1, 0)))", "1.5707964"},
        // Rotation about an axis by degrees.
        {"NearV(MathRotateAroundAxis(Vector(1, 0, 0), Vector(0, 1, 0), 90), 0, 0, -1)", "true"},
        {"NearV(MathRotateAroundAxis(Vector(1, 0, 0), Vector(0, 0, 0), 90), 1, 0, 0)", "true"},
        // Pitch and yaw in degrees; the third component is 0.
        {"NearV(MathGetEulars(Vector(0, 0, 1)), 0, 0, 0)", "true"},
        {"NearV(MathGetEulars(Vector(1, 0, 0)), 0, 90, 0)", "true"},
        {"NearV(MathGetEulars(Vector(0, 1, 0)), -90, 0, 0)", "true"},
        {"NearV(MathGetEulars(Vector(0, 0, 0)), 0, 0, 0)", "true"},
        {"NearV(MathGetEulars(Vector(0, 0, -2)), 0, 180, 0)", "true"},
        // The whole line meets the plane, also behind the origin; a parallel line gives 0.
        {"V(MathRayPlaneIntersect(Vector(0, 5, 0), Vector(0, 1, 0), Vector(0, 0, 0), Vector(0, 1, 0)))", "0,0,0"},
        {"V(MathRayPlaneIntersect(Vector(0, 5, 0), Vector(0, -1, 0), Vector(0, 2, 0), Vector(0, 1, 0)))", "0,2,0"},
        {"V(MathRayPlaneIntersect(Vector(1, 5, 0), Vector(1, 0, 0), Vector(0, 0, 0), Vector(0, 1, 0)))", "0,0,0"},
        {"MathDoRayAndPlaneIntersect(Vector(0, 5, 0), Vector(1, 0, 0), Vector(0, 0, 0), Vector(0, 1, 0))", "false"},
        {"MathDoRayAndPlaneIntersect(Vector(9, 9, 9), Vector(0, -1, 0), Vector(0, 7, 0), Vector(0, 1, 0))", "true"},
        // A point's distance from a line; a line through one point has no defined distance.
        {"MathPointLineDistance(Vector(0, 3, 0), Vector(-1, 0, 0), Vector(1, 0, 0))", "3"},
        {"MathPointLineDistance(Vector(0, 3, 0), Vector(1, 0, 0), Vector(1, 0, 0)) ~= "
         "MathPointLineDistance(Vector(0, 3, 0), Vector(1, 0, 0), Vector(1, 0, 0))",
         "true"},
        // Only NaN makes a vector not finite.
        {"VectorIsFinite(Vector(1/0, 0, 0))", "true"},
        {"VectorIsFinite({x = 0/0})", "false"},
        // Comparing below a squared distance of 1e-8.
        {"VectorCompare(Vector(0, 0, 0), Vector(0.001, 0, 0))", "false"},
        {"VectorCompare(Vector(0, 0, 0), Vector(0.00001, 0, 0))", "true"},
        // Construction: none, a copy, two and three numbers; four or more come back unchanged.
        {"V(Vector())", "0,0,0"},
        {"V(Vector({x = 1, y = 2}))", "1,2,0"},
        {"V(Vector('1,2,3'))", "1,2,3"},
        {"V(Vector(1, 2))", "1,2,0"},
        {"Vector(1, 2, 3, 4)", "1"},
        {"select('#', Vector(1, 2, 3, 4, 5))", "5"},
        // Arithmetic, lengths and distances; numbers become floats.
        {"V(VectorAdd(Vector(1, 2, 3), Vector(1, 1, 1)))", "2,3,4"},
        {"V(VectorSubtract(Vector(1, 2, 3), Vector(1, 1, 1)))", "0,1,2"},
        {"V(VectorCross(Vector(1, 0, 0), Vector(0, 1, 0)))", "0,0,1"},
        {"VectorDot(Vector(1, 2, 3), Vector(4, 5, 6))", "32"},
        {"VectorLength(Vector(3, 4, 0)), VectorLengthSq(Vector(3, 4, 0))", "5"},
        {"VectorDistance(Vector(1, 1, 1), Vector(4, 5, 1)), VectorDistanceSq(Vector(1, 1, 1), Vector(4, 5, 1))", "5"},
        {"select(2, VectorDistance(Vector(1, 1, 1), Vector(4, 5, 1)), "
         "VectorDistanceSq(Vector(1, 1, 1), Vector(4, 5, 1)))",
         "25"},
        {"V(VectorScale(Vector(1, 2, 3), 0.1))", "0.1,0.2,0.30000001"},
        {"V(VectorNegate(Vector(1, -2, 0)))", "-1,2,-0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ScriptMathTest, InPlaceFunctionsChangeAndReturnTheirFirstTable)
{
    struct Case {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        {"VectorSet(v, 1, 2, 3)", "1,2,3"},
        {"VectorAddInPlace(v, Vector(1, 1, 1))", "2,3,4"},
        {"VectorSubtractInPlace(v, Vector(2, 2, 2))", "0,1,2"},
        {"VectorCrossInPlace(v, Vector(0, 1, 0))", "-2,0,0"},
        {"VectorScaleInPlace(v, -2)", "4,-0,-0"},
        {"VectorNegateInPlace(v)", "-4,0,0"},
        {"VectorSetLengthInPlace(v, 0)", "-0,0,0"},
        {"VectorSetLengthInPlace(VectorSet(v, 0, 3, 4), 10)", "0,6,8"},
        {"VectorNormalizeInPlace(v)", "0,0.60000002,0.80000001"},
    };
    Command("v = Vector()");
    for (const Case& c : cases)
        EXPECT_EQ(Command(std::string("rawequal(") + c.call + ", v) and V(v)").at(0), c.expected) << c.call;
}

TEST_F(ScriptMathTest, ArgumentsOfTheWrongKind)
{
    // A vector that is neither a table nor a text reads as (0, 0, 0) after the reader's message;
    // a number that is not a number reads as 0.
    WriteScript("wrong.lua", "a = V(VectorAdd(true, Vector(1, 2, 3)))\n"
                             "b = V(VectorScale(Vector(1, 2, 3), 'x'))\n"
                             "c = V(Vector(nil))\n");
    ASSERT_TRUE(ScriptManager::DoLoad("wrong.lua"));
    EXPECT_EQ(Command("a, b, c"), (Strings{"1,2,3", "0,0,0", "0,0,0"}));
    EXPECT_EQ(Lines("ScriptError"), (Strings{"wrong.lua:1 Vector3 parameter is not a string or lua table!",
                                             "wrong.lua:3 Vector3 parameter is not a string or lua table!"}));

    // An InPlace function or VectorSet given something other than a table raises the store's
    // script error, and the script stops there.
    for (const char* call : {"VectorSet(5, 1, 2, 3)", "VectorAddInPlace(nil, Vector(1, 1, 1))"}) {
        mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
        WriteScript("inplace.lua", std::string("reached = false\n") + call + "\nreached = true\n");
        EXPECT_FALSE(ScriptManager::DoLoad("inplace.lua")) << call;
        EXPECT_EQ(Command("reached").at(0), "false") << call;
        EXPECT_FALSE(Lines("ScriptError").empty()) << call;
    }
}

} // namespace
