#pragma once
// Textured quads drawn straight in screen space, outside the scene renderer.
class K5Texture;
struct Vector3;
struct Color;

// The texture over the whole drawing area (the client area when windowed, else the back
// buffer), or over a 16:9 band centred vertically when keep16by9 is set. Blending off. Nothing
// without a window. A null texture (or one without an image) draws the default texture.
void DrawFullscreenTexture(K5Texture* texture, bool keep16by9);

// A quad through the "Billboard" vertex shader covering offset .. offset + size in pixels of a
// screen of screenSize, y up from the bottom, in the colour (alpha 1), with linear filtering and
// alpha blending. The caller binds the texture. With setUpOnly the states, projection, shader
// and constants are set but no streams are bound and nothing is drawn. Without "Billboard" no
// vertex shader is set and nothing is uploaded.
void DrawScreenQuad(const float screenSize[2], const Vector3& offset, const Vector3& size, const Color& colour,
                    bool setUpOnly);

