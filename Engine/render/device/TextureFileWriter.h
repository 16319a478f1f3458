#pragma once
// Writes a texture as a .d3dtx file: the stored form the resource cache loads it from.
#include "core/string/String.h"

class K5Texture;

// False when the stream cannot be opened or the texture does not serialise (no image); the file
// is then left as it was.
bool WriteTextureFile(K5Texture& texture, const String& path);
