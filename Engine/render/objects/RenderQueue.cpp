#include "render/objects/RenderQueue.h"

namespace {
void (*sFlushObserver)(int) = nullptr;
} // namespace

void RenderQueue::Flush(int queue)
{
    if (sFlushObserver)
        sFlushObserver(queue);
}

void RenderQueue::SetFlushObserver(void (*observer)(int queue)) { sFlushObserver = observer; }
