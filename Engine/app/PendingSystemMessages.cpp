// No platform event queues system messages yet: processing finds the queue empty.
#include "app/PendingSystemMessages.h"

void PendingSystemMessages::Process() {}
