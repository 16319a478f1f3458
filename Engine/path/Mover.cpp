/*
 * Defines the per-frame mover step, which ignores its frame time.
 */
#include "path/Mover.h"

void Mover::UpdateAll(float) {}
