#pragma once
// Helpers beside the mesh geometry operations that no engine path calls: textures for painting
// tools, a plane test and the liveness test of an animated value.
#include "core/math/Vector3.h"
#include "platform/d3dx/D3DXMath.h"

class AnimationValueInterfaceBase;
class K5Texture;
class PlaybackController;

// A new texture (the caller owns it) loaded from the file; when the file cannot be loaded, a
// 512 x 512 texture of bytes 0xFF. Either way its alpha is then forced to half once (every texel
// alpha above 7 becomes 127).
K5Texture* LoadTextureOrWhite(const char* fileName);

// Converts the source to A8R8G8B8 and copies each of its texels whose alpha is above 7 into the
// destination at the same place. The destination must hold 4-byte texels (A8R8G8B8 or
// X8R8G8B8); only the area both textures cover is visited. False when nothing could be copied.
bool CopyOpaqueTexels(K5Texture& source, K5Texture& destination);

// True when the direction points to the back of the plane (a, b, c, d): its dot product with the
// normal (a, b, c) is negative.
bool IsDirectionBehindPlane(const Vector3& direction, const os::d3dx::D3DXVECTOR4& plane);

// Whether an animated value contributes: not disabled (flag 0x1), its controller active (without
// a controller the holder's own active flag decides) and its contribution at least 0.00001.
bool IsContributionActive(const AnimationValueInterfaceBase& value, const PlaybackController* controller,
                          bool holderActive, float contribution);
