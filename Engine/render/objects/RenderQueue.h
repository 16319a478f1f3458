#pragma once
// RenderQueue: the queues of draw items that render objects fill during a pass and that the scene
// flushes after each pass. Nothing is queued yet, so a flush draws nothing; an observer installed
// by tests sees which queues were flushed and in what order.
class RenderQueue {
public:
    // Sorts (except queue 1) and draws the items of one queue.
    static void Flush(int queue);

    // Called with the queue index on every flush; null (the default) calls nothing.
    static void SetFlushObserver(void (*observer)(int queue));
};
