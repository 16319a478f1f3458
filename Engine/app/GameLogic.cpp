#include "app/GameLogic.h"

#include "app/RuntimeProperties.h"
#include "scene/Agent.h"

void GameLogicSetParent(const Handle<PropertySet>& parent)
{
    PropertySet* logic = PropertySet::FromHandle(GetGameLogicProps());
    if (logic && logic->IsMyParent(parent, true))
        return;
    GameLogicClearProps();
    if (logic && PropertySet::FromHandle(parent))
        logic->AddParent(parent, false);
}

void GameLogicClearProps()
{
    PropertySet* logic = PropertySet::FromHandle(GetGameLogicProps());
    if (!logic)
        return;
    logic->ClearParents();
    logic->ClearKeys(true);
}

void GameLogicUseAgentProps(const Ptr<Agent>& agent)
{
    Handle<PropertySet>& logic = GetGameLogicProps();
    logic.Clear();
    if (agent)
        logic = agent->mhProps;
}
