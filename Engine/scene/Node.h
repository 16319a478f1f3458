#pragma once
// Scene-graph nodes: start-up makes their pool and shutdown frees it, once per engine cycle.
#include "core/memory/GPool.h"

class Node {
public:
    using Pool = GPool<Node, 1024, 1024>;

    static void CreatePool();
    static void FreePool();
    // The pool, or null outside a cycle.
    static Pool* GetPool();

private:
    void* mpLinks[8] = {};
};
