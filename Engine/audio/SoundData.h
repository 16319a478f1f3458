#pragma once
// A sound resource: one object per sound name in the object cache. It holds no audio itself; when
// played it opens a back end for the file that was found. It carries no type tag: sound files are
// found by their audio extensions.
#include "core/TypeName.h"

class SoundData {};

QV_META_TYPE_NAME(SoundData, "class SoundData");
