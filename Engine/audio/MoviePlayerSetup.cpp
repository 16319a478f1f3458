#include "audio/MoviePlayer.h"

// Agents inheriting the module get nothing yet.
void MoviePlayer::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
