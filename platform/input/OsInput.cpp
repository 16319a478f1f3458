/*
 * Journals each gamepad call and reports that no events came.
 */
#include "platform/input/OsInput.h"

#include "platform/os/OsCallLog.h"

namespace os {

void GamepadInit() { RecordCall("Input.GamepadInit"); }

int GamepadPoll()
{
    RecordCall("Input.Poll");
    return 0;
}

} // namespace os
