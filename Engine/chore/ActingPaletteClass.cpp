/*
 * Supplies an empty body, so calling the release has no effect.
 */
#include "chore/ActingPaletteClass.h"

void ActingPaletteClass::ReleaseAll() {}
