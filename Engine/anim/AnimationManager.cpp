/*
 * The per-frame manager step, an empty body that ignores its argument.
 */
#include "anim/AnimationManager.h"

void AnimationManager::UpdateAll(int) {}
