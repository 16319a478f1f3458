/*
 * Keeps one process-wide float, 0 until set, stored and returned unclamped.
 */
#include "render/effects/PostEffects.h"

namespace {
float sDimSelectionAmount = 0.0f;
} // namespace

void SetDimSelectionAmount(float amount) { sDimSelectionAmount = amount; }

float GetDimSelectionAmount() { return sDimSelectionAmount; }
