#pragma once
// The script-side description of Polar: members mR, mTheta, mPhi (float) and only operation 9,
// Equivalence. The operations are defined with the script layer.
#include "core/math/Polar.h"
#include "meta/MetaClassDescriptionGetter.h"

