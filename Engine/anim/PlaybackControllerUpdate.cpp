// The per-frame and shutdown steps over all playback controllers. Controllers hold no playing
// state of their own yet (nothing plays them), so a frame moves nothing.
#include "anim/PlaybackController.h"

void PlaybackController::UpdateAll(float, float) {}

// Ends every controller (end callbacks, then kill), then frees the ones nothing refers to.
void PlaybackController::KillAll()
{
    auto walk = GetList().Walk();
    while (PlaybackController* c = walk.Next()) {
        c->CallEndCallbacks();
        c->Kill();
    }
    FreeUnreferenced();
}
