#pragma once
// Textured quads drawn straight in screen space, outside the scene renderer, and the splash
// screens drawn with them at start-up.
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

// Dims a selection rectangle given in client pixels, y down: "DimSelection.d3dtx" (or the default
// texture when it does not load) on stage 0, drawn with DrawScreenQuad over the drawing area:
// the letter-boxed viewport (x and y as given) or else the client area, with x and y clamped
// into it and the size unchanged. Blend states are the caller's.
void DrawDimSelectionRect(int x, int y, int width, int height);

// How the splash screens hide the system cursor; installed by the application. Without it the
// cursor is left alone.
void SetSystemCursorHook(void (*hook)(bool show));
