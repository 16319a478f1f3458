/*
 * Supplies an empty per-frame step, so calling it changes nothing.
 */
#include "chore/ChoreInst.h"

void ChoreInst::UpdateAll() {}
