#include "anim/WalkAnimator.h"

void WalkAnimator::UpdateAll(float) {}
