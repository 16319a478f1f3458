#pragma once
// The script-side description of Polar: members mR, mTheta, mPhi (float), operations 9
// (Equivalence), 23 (to text) and 10 (from text) in the text form of the value types. The
// object functions come with the description. The operations are defined with the script layer.
#include "core/math/Polar.h"
#include "meta/MetaClassDescriptionGetter.h"
