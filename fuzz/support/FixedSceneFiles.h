#pragma once
// The files every input of a scene target shares, made once, at the first input, after the
// node pool the scene needs.
#include "FuzzEnvironment.h"
#include "scene/Node.h"

namespace fuzz {

template <class Files>
const Files& FixedSceneFiles()
{
    static Files* sFiles = [] {
        BeginInput();
        if (!Node::HasPool())
            Node::CreatePool();
        return new Files;
    }();
    return *sFiles;
}

} // namespace fuzz
