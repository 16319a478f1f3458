// The script functions of the actor-to-agent maps and style idles: the list holds its two names
// as globals, and the style-idle switch only ever goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chore/Style.h"
#include "support/ScriptFixture.h"

namespace {

class ActorMapScriptTest : public test::ScriptTest {};

TEST_F(ActorMapScriptTest, TheListHoldsItsTwoFunctionsOnce)
{
    std::vector<std::string> names = test::RegisteredNames(ScriptArea::ActorAgentMaps);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AgentToActor", "StyleIdleUsePersistentBehavior"}));
    for (const char* name : {"AgentToActor", "StyleIdleUsePersistentBehavior"})
        EXPECT_EQ(Command(std::string("return type(") + name + ")"), std::vector<std::string>{"function"}) << name;
}

TEST_F(ActorMapScriptTest, TheStyleIdleSwitchGoesOnAndStaysOn)
{
    Style::SetIdleUsePersistentBehavior(false);
    // Arguments are not read; nothing comes back.
    EXPECT_TRUE(Command("return StyleIdleUsePersistentBehavior(false, 'x')").empty());
    EXPECT_TRUE(Style::GetIdleUsePersistentBehavior());
    EXPECT_TRUE(Command("return StyleIdleUsePersistentBehavior()").empty());
    EXPECT_TRUE(Style::GetIdleUsePersistentBehavior());
}

} // namespace
