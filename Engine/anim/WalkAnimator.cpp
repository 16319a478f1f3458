#include "anim/WalkAnimator.h"

namespace {
uint32_t sOptions = 0;
}

void WalkAnimator::UpdateAll(float) {}

void WalkAnimator::UseCurrentPriorities() { sOptions |= kOptionCurrentPriority | kOptionCurrentIdlePriority; }

uint32_t WalkAnimator::GetOptions() { return sOptions; }

void WalkAnimator::SetAgentHidden(bool) {}
