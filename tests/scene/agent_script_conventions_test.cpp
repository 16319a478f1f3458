// The argument conventions every agent script function shares, through real scripts against one
// function of each group (life, place, frames, properties, tree): every form an agent may be
// given in, truth values and numbers. A group that read an argument its own way would show here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/math/MathUtil.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneKeyNames.h"
#include "scene/SceneServices.h"
#include "scene/SceneSubsystem.h"
#include "script/ScriptManager.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

float sSceneFrameTime = 1.0f;

class AgentConventionsTest : public test::ScriptObjectTest {
protected:
    AgentConventionsTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        GetSceneServices().mpGetFrameTime = [] { return sSceneFrameTime; };
        test::WriteSceneModuleFile(mFs);
        PropertySet crew;
        crew.SetKeyValue<float>(Symbol("Speed"), 2.0f);
        mFs.WriteFile("crew.prop", test::WritePropertySetFile(crew));

        // Sailor and "42" alike: at (1, 2, 3), turned a quarter about Y, each with a child; so
        // every function answers the same for either and only the name tells them apart.
        test::SceneBuilder b("Harbor.scene");
        for (const char* name : {"Sailor", "42"})
            b.SetKey(b.AddRecord(name, {"crew.prop"}), "Scene: Start Visibility", true);
        for (const char* name : {"Ship", "Hat", "Cap", "Crate"})
            b.SetKey(b.AddRecord(name), "Scene: Start Visibility", true);
        mFs.WriteFile("Harbor.scene", b.Write());
        Scene::RequestOpen(String("Harbor.scene"), String());
        Scene::ProcessPendingScenes();
        Quaternion quarter;
        quarter.SetEuler(0.0f, 90.0f * kDegToRad, 0.0f);
        for (const char* name : {"Sailor", "42"}) {
            NodeOf(name)->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
            NodeOf(name)->SetLocalQuaternion(quarter);
        }
        NodeOf("Hat")->AttachTo(NodeOf("Sailor"), false);
        NodeOf("Cap")->AttachTo(NodeOf("42"), false);
        NodeOf("Ship")->SetLocalPosition(Vector3(10.0f, 0.0f, 0.0f));

        // Each value a call answered: a vector as its components to three places, a set by its
        // name.
        Command("local function R(x) return math.floor(x * 1000 + 0.5) / 1000 end "
                "function Show(...) local n = select('#', ...) local t = {} "
                "  for i = 1, n do local v = (select(i, ...)) "
                "    if type(v) == 'table' and rawget(v, 'x') then t[i] = R(v.x) .. ',' .. R(v.y) .. ',' .. R(v.z) "
                "    elseif type(v) == 'table' then t[i] = ResourceGetName(v) "
                "    else t[i] = tostring(v) end end "
                "  return n .. ':' .. table.concat(t, ' ') end");
    }
    ~AgentConventionsTest() override
    {
        GetSceneServices().mpGetFrameTime = nullptr;
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
    }

    static Agent* Find(const char* name) { return Agent::FindAgent(String(name).LowerCaseCopy()).Get(); }
    static Node* NodeOf(const char* name) { return Find(name)->GetNode(); }
    static std::string Show(const std::string& call) { return Command("return Show(" + call + ")").at(0); }
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    static float YawDegrees(Node* node)
    {
        Vector3 r;
        node->GetLocalQuaternion().GetEuler(r.x, r.y, r.z);
        return r.y * kRadToDeg;
    }
};

TEST_F(AgentConventionsTest, EveryGroupReadsAnAgentArgumentInEveryFormAlike)
{
    // A cache entry holding the agent, and one holding a property set, as a script may get them.
    Handle<Agent> entry(String("sailor.agent"), Find("Sailor"));
    lua_State* L = ScriptManager::GetState();
    ScriptManager::PushScriptObject(L, entry);
    SetGlobal("sailorEntry");
    ScriptManager::PushScriptObject(L, MakeSet("other.prop"));
    SetGlobal("otherEntry");
    Command("sailorTable = AgentFind('Sailor')");

    struct Form {
        const char* argument;  // empty: no argument at all
        const char* agent;     // the agent it gives, or null
        const char* line;      // a part of the one "ScriptError" line, or null for none
    };
    const Form forms[] = {
        {"'sAILOR'", "Sailor", nullptr},
        {"42", "42", nullptr},  // a number names the agent by its text
        {"42.0", "42", nullptr},
        {"'42'", "42", nullptr},
        {"sailorTable", "Sailor", nullptr},
        {"sailorEntry", "Sailor", nullptr},
        {"otherEntry", nullptr, "ScriptObject is not of requested type."},
        {"nil", nullptr, nullptr},
        {"", nullptr, "Parameter at index 1 is not a valid"},
        {"{}", nullptr, "Parameter at index 1 is not a valid"},
        {"true", nullptr, "Parameter at index 1 is not a valid"},
    };
    // "%" stands for the agent argument; the answer with an agent ("$": its name) and without.
    struct Function {
        const char* call;
        const char* withAgent;
        const char* without;
    };
    const Function functions[] = {
        {"AgentGetName(%)", "1:$", "1:"},
        {"AgentIsValid(%)", "1:true", "1:nil"},
        {"AgentGetWorldPos(%)", "1:1,2,3", "1:nil"},
        {"AgentGetForwardVec(%)", "1:1,0,0", "1:nil"},
        {"AgentGetClassProperties(%)", "1:crew.prop", "1:nil"},
        {"AgentHasChild(%)", "1:true", "1:nil"},
    };
    for (const Function& function : functions) {
        for (const Form& form : forms) {
            std::string call = function.call;
            call.replace(call.find('%'), 1, form.argument);
            SCOPED_TRACE(call);
            std::string expected = form.agent ? function.withAgent : function.without;
            if (const size_t at = expected.find('$'); at != std::string::npos)
                expected.replace(at, 1, form.agent);
            ClearLines();
            EXPECT_EQ(Show(call), expected);
            const Strings errors = Lines("ScriptError");
            if (!form.line) {
                EXPECT_EQ(errors, Strings{});
            } else {
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_NE(errors[0].find(form.line), std::string::npos) << errors[0];
            }
        }
    }
}

TEST_F(AgentConventionsTest, OnlyNilFalseAndNothingAreFalseInEveryGroup)
{
    struct Flag {
        const char* value;  // empty: not given
        bool truth;
    };
    const Flag flags[] = {{"0", true}, {"''", true}, {"true", true}, {"{}", true},
                          {"false", false}, {"nil", false}, {"", false}};
    int index = 0;
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.value);
        const std::string tail = *flag.value ? std::string(", ") + flag.value : std::string();

        // Life: a hidden new agent, its record starting hidden as well.
        const std::string name = "New" + std::to_string(index++);
        Command("AgentCreate('" + name + "', 'crew.prop', nil, nil, nil" + tail + ")");
        ASSERT_NE(Find(name.c_str()), nullptr);
        EXPECT_EQ(Find(name.c_str())->mbHidden, flag.truth);
        bool visible = !flag.truth;
        Find(name.c_str())->mpScene->FindAgentInfo(String(name.c_str()))->mAgentSceneProps.GetKeyValue<bool>(
            SceneKeyNames::kStartVisibility, visible, true);
        EXPECT_EQ(visible, !flag.truth);

        // Frames: Hat's forward in the world (Sailor's turn toward +X) or in Sailor's frame.
        EXPECT_EQ(Show("AgentGetForwardVec('Hat'" + tail + ")"), flag.truth ? "1:1,0,0" : "1:0,0,1");

        // Tree: attached with its world place kept, or with its local place kept. With no flag
        // given the world place is kept: a flag read only when given.
        NodeOf("Crate")->Detach(false);
        NodeOf("Crate")->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
        Command("AgentAttach('Crate', 'Ship'" + tail + ")");
        ASSERT_EQ(NodeOf("Crate")->GetParent(), NodeOf("Ship"));
        const bool keptWorld = *flag.value ? flag.truth : true;
        EXPECT_EQ(NodeOf("Crate")->GetWorldPosition(),
                  keptWorld ? Vector3(1.0f, 2.0f, 3.0f) : Vector3(11.0f, 2.0f, 3.0f));
    }
    EXPECT_EQ(Lines("ScriptError"), Strings{});
}

TEST_F(AgentConventionsTest, ANumbersTextIsTheNumberAndAnythingElseIsZero)
{
    struct Number {
        const char* value;
        float read;
    };
    const Number numbers[] = {{"3", 3.0f}, {"'3'", 3.0f}, {"' 3 '", 3.0f}, {"2.5", 2.5f},
                              {"{}", 0.0f}, {"'x'", 0.0f}, {"true", 0.0f}, {"nil", 0.0f}};
    for (const Number& number : numbers) {
        SCOPED_TRACE(number.value);
        // Place: a turn by that many degrees.
        NodeOf("Crate")->SetLocalQuaternion(Quaternion::Identity);
        Command(std::string("AgentIncYRot('Crate', ") + number.value + ")");
        EXPECT_NEAR(YawDegrees(NodeOf("Crate")), number.read, 1e-4f);
        // Frames: a turn toward +X at that many degrees a second, for one second.
        NodeOf("Crate")->SetLocalQuaternion(Quaternion::Identity);
        NodeOf("Crate")->SetLocalPosition(Vector3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(Show(std::string("AgentTurnTowards('Crate', ") + number.value + ", {x = 5, y = 0, z = 0})"),
                  "1:false");
        EXPECT_NEAR(YawDegrees(NodeOf("Crate")), number.read, 1e-4f);
    }
    EXPECT_EQ(Lines("ScriptError"), Strings{});
}

} // namespace
