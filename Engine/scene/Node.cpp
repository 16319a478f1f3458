#include "scene/Node.h"

namespace {
Node::Pool* sPool = nullptr;
}

void Node::CreatePool()
{
    if (!sPool)
        sPool = new Node::Pool;
}

void Node::FreePool()
{
    delete sPool;
    sPool = nullptr;
}

Node::Pool* Node::GetPool() { return sPool; }
