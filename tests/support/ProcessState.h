#pragma once
// What an engine life changes of process-wide state, put back: recorded message boxes and calls,
// windows and the message queue, the device machine and the render settings, the application
// module and its counters, the frame clock, the reset code, the restart request, the hardware
// exits and the application's quit flag.
// Fixtures that start the engine (or drive its pieces) call it when they begin and when they end,
// so that the tests of one process run as they do each in a process of its own.
namespace test {

void ResetProcessState();

} // namespace test
