#pragma once
// Textured quads drawn straight in screen space, outside the scene renderer.
class K5Texture;

// The texture over the whole drawing area (the client area when windowed, else the back
// buffer), or over a 16:9 band centred vertically when keep16by9 is set. Blending off. Nothing
// without a window. A null texture (or one without an image) draws the default texture.
void DrawFullscreenTexture(K5Texture* texture, bool keep16by9);
