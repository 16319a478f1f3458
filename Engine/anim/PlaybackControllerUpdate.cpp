// The per-frame and shutdown steps over all playback controllers. Controllers hold no playing
// state of their own yet (nothing plays them), so a frame moves nothing and ending them is
// freeing the ones nothing refers to.
#include "anim/PlaybackController.h"

void PlaybackController::UpdateAll(float, float) {}

void PlaybackController::KillAll() { FreeUnreferenced(); }
