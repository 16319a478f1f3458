#pragma once
// System messages: callbacks queued by platform events and run once per frame.
class PendingSystemMessages {
public:
    // Runs the queued callbacks; with nothing queued it changes nothing.
    static void Process();
};
