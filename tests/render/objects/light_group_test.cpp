// Light groups: the selections among their members (tables of lights placed around a query
// position) and the per-frame changed flag. Lights are made for agents without a scene and joined
// to the group by hand, in the order the tables give.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "support/SceneFixture.h"

namespace {

using Names = std::vector<std::string>;

constexpr int kDir = LightType::kDirectional;
constexpr int kPoint = LightType::kPoint;
constexpr int kAmbient = LightType::kAmbient;

// A row that gives only name, kind and position makes a light that is on, carries the bump flag
// and has distance limits of 1 and 2. The defaults are filled in from the end, so a row that wants
// only the bump flag cleared must spell out the three fields before it.
struct LightSpec {
    const char* name;
    int type;
    Vector3 position;
    bool on = true;
    float maxDistance = 2.0f;
    float minDistance = 1.0f;
    bool bump = true;
};

class LightGroupTest : public ::testing::Test {
protected:
    // Implicit destruction runs against the order of declaration, so the group would go last and
    // outlive the lights it lists. Resetting by hand takes the group first, then the lights, then
    // the agents they were made for.
    ~LightGroupTest() override
    {
        mGroup.reset();
        mLights.clear();
        mAgents.clear();
    }

    // The fields are set before the light joins, so the group first meets it as the row describes
    // it. The pointer returned is owned by mLights and lasts until the next Fill.
    LightInstance* Add(const LightSpec& spec)
    {
        mAgents.push_back(std::make_unique<test::ScopedAgent>(spec.name));
        Agent* agent = mAgents.back()->Get();
        agent->mpNode->SetLocalPosition(spec.position);
        mLights.push_back(std::make_unique<LightInstance>(mAgents.back()->GetPtr()));
        LightInstance* light = mLights.back().get();
        light->mLightType = spec.type;
        light->mbTurnedOn = spec.on;
        light->mMaxDistance = spec.maxDistance;
        light->mMinDistance = spec.minDistance;
        light->mbBumpLight = spec.bump;
        mGroup->AddLight(light);
        return light;
    }
    // Each call starts from a new group, so no membership, flag or count carries over from the row
    // before. Lights are added in list order, which makes mLights[i] the light of the i-th row and
    // fixes who joined first when distances tie.
    void Fill(std::initializer_list<LightSpec> specs)
    {
        mGroup.reset();
        mLights.clear();
        mAgents.clear();
        mGroup = std::make_unique<LightGroup>();
        for (const LightSpec& spec : specs)
            Add(spec);
    }
    // An empty slot reads as "-", so a whole selection can be compared as a list of names. Any
    // other pointer is followed to its agent and must belong to a living light.
    static std::string NameOf(const LightInstance* light) { return light ? light->GetAgent()->mName.c_str() : "-"; }

    std::unique_ptr<LightGroup> mGroup = std::make_unique<LightGroup>();
    // Runs index for index with mLights, as Add appends one entry to each. Holding both through
    // unique_ptr keeps their addresses fixed while the vectors grow.
    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
    std::vector<std::unique_ptr<LightInstance>> mLights;
};

TEST_F(LightGroupTest, PointLightSelectionKeepsTheEarlierOfEqualDistancesAndSkipsWhatIsOff)
{
    struct Case {
        const char* what;
        // The array behind each list lives as long as the table, because the list is initialised
        // inside the table's own braces. A Case assigned from a temporary one would be left
        // pointing at a dead array.
        std::initializer_list<LightSpec> lights;
        // When true, a light counts its distance less its minimum, not below 0, or 9999999 once
        // out of range. So "far-in" at 8 with limits 1 and 10 counts 7 and beats "near-out" at 3,
        // whose maximum is 2; "big" counts 4 - 3.5 = 0.5 and beats "small" at 1 - 0 = 1.
        bool useRadius;
        Names three;  // l0, l1, l2 of the three nearest
        Names two;    // l0, l1 of the two nearest (outputs cleared by the test)
    };
    const Case cases[] = {
        {"an empty group", {}, false, {"-", "-", "-"}, {"-", "-"}},
        {"nearest first, whatever the order of joining",
         {{"d4", kPoint, Vector3(4, 0, 0)}, {"d3", kPoint, Vector3(0, 3, 0)}, {"d1", kPoint, Vector3(0, 0, 1)},
          {"d2", kPoint, Vector3(-2, 0, 0)}},
         false, {"d1", "d2", "d3"}, {"d1", "d2"}},
        {"equal distances: the one that joined first",
         {{"b", kPoint, Vector3(0, 1, 0)}, {"a", kPoint, Vector3(1, 0, 0)}, {"c", kPoint, Vector3(0, 0, -1)}},
         false, {"b", "a", "c"}, {"b", "a"}},
        {"a light turned off is never chosen, however near",
         {{"off", kPoint, Vector3(0.1f, 0, 0), false}, {"on", kPoint, Vector3(50, 0, 0)}}, false, {"on", "-", "-"},
         {"on", "-"}},
        {"directional and ambient lights are not point lights",
         {{"sun", kDir, Vector3(0.1f, 0, 0)},
          {"sky", kAmbient, Vector3(0.2f, 0, 0)},
          {"lamp", kPoint, Vector3(9, 0, 0)}},
         false, {"lamp", "-", "-"}, {"lamp", "-"}},
        {"at or beyond the start distance nothing is chosen", {{"far", kPoint, Vector3(2e7f, 0, 0)}}, false,
         {"-", "-", "-"}, {"-", "-"}},
        // With the radius: out of range counts 9999999, after every light in range, yet it fills
        // an empty slot.
        {"in range before out of range",
         {{"near-out", kPoint, Vector3(3, 0, 0), true, 2.0f, 1.0f},
          {"far-in", kPoint, Vector3(8, 0, 0), true, 10.0f, 1.0f}},
         true, {"far-in", "near-out", "-"}, {"far-in", "near-out"}},
        {"within the minimum distance all count 0: the earliest first",
         {{"m2", kPoint, Vector3(0.9f, 0, 0), true, 5.0f, 1.0f}, {"m1", kPoint, Vector3(0.5f, 0, 0), true, 5.0f, 1.0f},
          {"edge", kPoint, Vector3(3, 0, 0), true, 5.0f, 3.0f}},
         true, {"m2", "m1", "edge"}, {"m2", "m1"}},
        {"in range the distance less the minimum counts",
         {{"big", kPoint, Vector3(4, 0, 0), true, 10.0f, 3.5f}, {"small", kPoint, Vector3(1, 0, 0), true, 10.0f, 0.0f}},
         true, {"big", "small", "-"}, {"big", "small"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(c.lights);
        // A non-null filler that is no light. Since the outputs hold it on entry, a "-" in the
        // result shows that the search for three wrote null there itself.
        LightInstance* sentinel = reinterpret_cast<LightInstance*>(&mGroup);
        LightInstance *l0 = sentinel, *l1 = sentinel, *l2 = sentinel;
        mGroup->FindThreeNearestPointLights(Vector3(), l0, l1, l2, c.useRadius);
        EXPECT_EQ((Names{NameOf(l0), NameOf(l1), NameOf(l2)}), c.three);
        // The search for two does not clear its outputs, so without this the names left by the
        // search for three would show up in slots it does not fill.
        l0 = l1 = nullptr;
        mGroup->FindTwoNearestPointLights(Vector3(), l0, l1, c.useRadius);
        EXPECT_EQ((Names{NameOf(l0), NameOf(l1)}), c.two);
    }
}

// Pins down a duty of the caller: both outputs must be null on entry if an unfilled slot is to
// read as empty. What stood in l0 is pushed down to l1 like a light found earlier.
TEST_F(LightGroupTest, TwoNearestLeavesItsOutputsAsTheCallerGaveThem)
{
    Fill({{"lamp", kPoint, Vector3(1, 0, 0)}});
    LightInstance* given = mLights[0].get();
    Fill({{"only", kPoint, Vector3(2, 0, 0)}});
    // The lone light takes l0 and the caller's l0 moves to l1.
    LightInstance *l0 = given, *l1 = nullptr;
    mGroup->FindTwoNearestPointLights(Vector3(), l0, l1, false);
    EXPECT_EQ(NameOf(l0), "only");
    EXPECT_EQ(l1, given);
}

TEST_F(LightGroupTest, DirectionalAmbientAndBumpPicks)
{
    // At the origin "sun-off" is the closest directional light at 1 but is off, so "sun" at 20
    // wins over "sun-far" at 30. "sky-near" joins after "sky" and still wins, 4 against 5.
    Fill({{"sun-far", kDir, Vector3(0, 0, 30)},
          {"sun", kDir, Vector3(0, 0, 20)},
          {"sun-off", kDir, Vector3(0, 0, 1), false},
          {"sun-beyond", kDir, Vector3(2e6f, 0, 0)},
          {"sky", kAmbient, Vector3(0, 5, 0)},
          {"sky-near", kAmbient, Vector3(0, 4, 0)},
          {"lamp", kPoint, Vector3(3, 0, 0), true, 2.0f, 1.0f, false}});
    LightInstance* dir = nullptr;
    mGroup->FindNearestDirectionalLight(Vector3(), dir);
    EXPECT_EQ(NameOf(dir), "sun");
    // Starts on a directional light, so the pick has to replace a value already there.
    LightInstance* amb = mLights[0].get();
    mGroup->FindNearestAmbientLight(Vector3(), amb);
    EXPECT_EQ(NameOf(amb), "sky-near");

    // Nothing nearer than the start distance: the directional output stays as given, the ambient
    // one is cleared.
    mGroup->FindNearestDirectionalLight(Vector3(1e7f, 0, 0), dir);
    // From that position "sun-beyond" is the closest directional light, 1e7 - 2e6 = 8e6 away. The
    // unchanged name therefore also shows that 8e6 is already too far for the directional search.
    EXPECT_EQ(NameOf(dir), "sun");
    mGroup->FindNearestAmbientLight(Vector3(3e7f, 0, 0), amb);
    EXPECT_EQ(amb, nullptr);

    // Bump lights: the point lamp has no bump flag, so the nearest bump-flagged directional light
    // stands in for it.
    LightInstance *bump = nullptr, *dirBump = nullptr;
    mGroup->FindBumpLight(Vector3(), bump, dirBump);
    EXPECT_EQ(NameOf(dirBump), "sun");
    EXPECT_EQ(bump, dirBump);
    // Index 6 is the lamp, the seventh row. With the flag set it is its own bump pick, while the
    // directional pick is still reported beside it.
    mLights[6]->mbBumpLight = true;
    mGroup->FindBumpLight(Vector3(), bump, dirBump);
    EXPECT_EQ(NameOf(bump), "lamp");
    EXPECT_EQ(NameOf(dirBump), "sun");
}

// An empty l0 does not mean that no point light was found: a lone lamp without the bump flag is
// handed back in l1. Code that reads the result has to look at both slots.
TEST_F(LightGroupTest, SelectLightsPutsTheBumpLightFirstAndALoneLightWithoutBumpLast)
{
    struct Case {
        const char* what;
        std::initializer_list<LightSpec> lights;
        Names chosen;  // l0, l1, dir, bump
    };
    const Case cases[] = {
        {"an empty group", {}, {"-", "-", "-", "-"}},
        {"a lone point light that is no bump light ends in l1",
         {{"lamp", kPoint, Vector3(1, 0, 0), true, 2.0f, 1.0f, false}}, {"-", "lamp", "-", "-"}},
        {"a lone bump light stays in l0", {{"lamp", kPoint, Vector3(1, 0, 0)}}, {"lamp", "-", "-", "lamp"}},
        {"the farther of two is the bump light: it goes first",
         {{"near", kPoint, Vector3(1, 0, 0), true, 2.0f, 1.0f, false}, {"far", kPoint, Vector3(2, 0, 0)},
          {"sun", kDir, Vector3(0, 9, 0), true, 2.0f, 1.0f, false}},
         {"far", "near", "sun", "far"}},
        {"the nearer is the bump light: the order stays",
         {{"near", kPoint, Vector3(1, 0, 0)}, {"far", kPoint, Vector3(2, 0, 0), true, 2.0f, 1.0f, false}},
         {"near", "far", "-", "near"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(c.lights);
        LightInstance *l0 = nullptr, *l1 = nullptr, *dir = nullptr;
        // Handing in the first light shows that the bump output is rewritten: the lone lamp
        // without the flag goes in as bump and must come back as "-".
        LightInstance* bump = mLights.empty() ? nullptr : mLights[0].get();
        mGroup->SelectLights(Vector3(), nullptr, l0, l1, dir, bump);
        EXPECT_EQ((Names{NameOf(l0), NameOf(l1), NameOf(dir), NameOf(bump)}), c.chosen);
    }
}

TEST_F(LightGroupTest, TheUnusedSelectionsOrderByBrightnessOrByTheBumpLight)
{
    Fill({{"dim", kPoint, Vector3(1, 0, 0), true, 2.0f, 1.0f, false},
          {"mid", kPoint, Vector3(2, 0, 0), true, 2.0f, 1.0f, false},
          {"bright", kPoint, Vector3(3, 0, 0)},
          {"sun", kDir, Vector3(0, 5, 0)}});
    mLights[0]->mIntensity = 1.0f;
    mLights[1]->mIntensity = 2.0f;
    mLights[2]->mIntensity = 1.0f;
    // Brightness is intensity times dimmer, so this light counts 1 * 4 = 4 and passes "mid" at 2
    // although its intensity is lower.
    mLights[2]->mDimmer = 4.0f;
    LightInstance *l0 = nullptr, *l1 = nullptr, *l2 = nullptr, *dir = nullptr, *bump = nullptr;
    // The result is not a full sort. From dim, mid, bright the first swap gives mid, dim, bright
    // and the second exchanges first and third, leaving brightnesses of 4, 1, 2.
    mGroup->SelectBrightestLights(Vector3(), nullptr, l0, l1, l2, dir, false);
    // mid (2) is brighter than dim (1) and goes first; bright (4) is brighter still and swaps in.
    EXPECT_EQ((Names{NameOf(l0), NameOf(l1), NameOf(l2), NameOf(dir)}), (Names{"bright", "dim", "mid", "sun"}));

    mGroup->SelectThreeLights(Vector3(), nullptr, l0, l1, l2, dir, bump);
    // The nearest bump-flagged point light is "bright", third: no swap of the first two.
    EXPECT_EQ((Names{NameOf(l0), NameOf(l1), NameOf(l2), NameOf(dir), NameOf(bump)}),
              (Names{"dim", "mid", "bright", "sun", "bright"}));
    // Now the nearest flagged point light is "mid" at 2 instead of "bright" at 3. It stands second
    // by distance, so it changes places with "dim".
    mLights[1]->mbBumpLight = true;
    mGroup->SelectThreeLights(Vector3(), nullptr, l0, l1, l2, dir, bump);
    EXPECT_EQ((Names{NameOf(l0), NameOf(l1), NameOf(bump)}), (Names{"mid", "dim", "mid"}));
}

TEST_F(LightGroupTest, TheChangedFlagMarksMovesSwitchesAndMembershipForOneFrame)
{
    Fill({{"a", kPoint, Vector3(5, 0, 0)}, {"b", kPoint, Vector3(0, 5, 0)}});
    LightInstance* a = mLights[0].get();
    LightInstance* b = mLights[1].get();
    Node* nodeA = a->GetNode();
    struct Step {
        const char* what;
        std::function<void()> change;
        bool changed;
    };
    // The steps build on one another and their order matters. The move to 5.0001 is only 5e-5 from
    // the step before, yet it counts, because it is measured from 5, the last position reported as
    // changed; slow drift thus adds up until it shows.
    const Step steps[] = {
        {"the first frame of new members", [] {}, true},
        {"nothing", [] {}, false},
        {"a move of 5e-5", [&] { nodeA->SetLocalPosition(Vector3(5.00005f, 0, 0)); }, false},
        {"a move of 1e-4", [&] { nodeA->SetLocalPosition(Vector3(5.0001f, 0, 0)); }, true},
        {"colour, intensity, dimmer and kind",
         [&] {
             // None of these four fields raises the flag, not even the change of kind, so code
             // that keeps results based on them can't rely on HasChanged alone.
             a->mColor = Color(1, 0, 0, 1);
             a->mIntensity = 7.0f;
             a->mDimmer = 0.5f;
             a->mLightType = kDir;
         },
         false},
        {"switched off", [&] { b->mbTurnedOn = false; }, true},
        {"still off", [] {}, false},
        {"a light leaves", [&] { mGroup->RemoveLight(b); }, true},
        {"a light that is no member leaves", [&] { mGroup->RemoveLight(b); }, false},
        {"a light joins", [&] { mGroup->AddLight(b); }, true},
        {"a member joins again", [&] { mGroup->AddLight(b); }, false},
        {"emptied", [&] { mGroup->Clear(); }, true},
        {"empty", [] {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The flag is worked out here, so a change made by a step can be read only after this
        // call, and the next call drops it unless something changed again.
        mGroup->PeriodicCall();
        EXPECT_EQ(mGroup->HasChanged(), step.changed);
        // The periodic call has already taken in any join or leave, so this is false even after
        // the steps that alter the membership, where HasChanged is true.
        EXPECT_FALSE(mGroup->HasMembershipChanged());
    }
}

TEST_F(LightGroupTest, EveryJoinAndLeaveIsCountedWhetherOrNotFramesPass)
{
    Fill({{"a", kPoint, Vector3(1, 0, 0)}, {"b", kPoint, Vector3(2, 0, 0)}});
    // Filling the group has already counted joins, so the checks below are relative to this value.
    const uint32_t start = mGroup->GetMembershipSerial();
    LightInstance* a = mLights[0].get();
    mGroup->RemoveLight(a);
    EXPECT_TRUE(mGroup->HasMembershipChanged());
    mGroup->AddLight(a);
    mGroup->AddLight(a);  // listed once
    EXPECT_EQ(mGroup->mLights.GetSize(), 2);
    mGroup->RemoveLight(a);
    // Leave, join and leave make three; the repeated join adds nothing. Unlike a comparison of the
    // member lists, the count also tells that a light left and came back between two frames.
    EXPECT_EQ(mGroup->GetMembershipSerial(), start + 3);
    mGroup->PeriodicCall();
    // The periodic call clears the membership flag but leaves the count alone, so a reader that
    // skipped frames can still compare it with the value it last saw.
    EXPECT_EQ(mGroup->GetMembershipSerial(), start + 3);
    EXPECT_FALSE(mGroup->Contains(a));
}

} // namespace
