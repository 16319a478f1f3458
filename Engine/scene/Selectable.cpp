#include "scene/Selectable.h"

Selectable::Selectable(Agent* agent) : mpAgent(agent) { GetList().AddTail(this); }

Selectable::~Selectable() { GetList().Remove(this); }

LinkedList<Selectable>& Selectable::GetList()
{
    static LinkedList<Selectable> sList;
    return sList;
}

Selectable* Selectable::FindForAgent(const Agent* agent)
{
    auto walk = GetList().Walk();
    while (Selectable* s = walk.Next()) {
        if (s->mpAgent == agent)
            return s;
    }
    return nullptr;
}

bool Selectable::HitTest(int32_t x, int32_t y) const
{
    return x >= mScreenRect.left && x < mScreenRect.right && y >= mScreenRect.top && y < mScreenRect.bottom;
}

Ptr<Agent> Selectable::PickAgentAt(int32_t x, int32_t y, bool gameSelectableOnly)
{
    Selectable* nearest = nullptr;
    auto walk = GetList().Walk();
    while (Selectable* s = walk.Next()) {
        if (!s->mpAgent || (gameSelectableOnly && !s->mbGameSelectable) || !s->HitTest(x, y))
            continue;
        if (!nearest || s->mDepth < nearest->mDepth)
            nearest = s;
    }
    return nearest ? Ptr<Agent>(nearest->mpAgent) : Ptr<Agent>();
}
