#pragma once
// The generated diffuse environment maps: a grey radial gradient over the unit disc, bright in
// the centre and dark at and beyond the rim.
class K5Texture;

// A new size x size texture (the caller owns and names it) whose texel at column j and row i is
// 127 + amplitude at the disc's centre falling with the squared distance to 127 - amplitude on
// and outside the rim, in the colour bytes of 4-byte X8R8G8B8 texels. A size below 1 gives a
// texture without an image. Null, with a "Render" line, when the texture cannot be allocated,
// created or locked.
K5Texture* CreateDiffuseEnvMap(int size, unsigned char amplitude);
