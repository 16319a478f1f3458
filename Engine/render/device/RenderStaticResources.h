#pragma once
// The textures and vertex buffers the renderer makes itself: default textures for unbound
// stages, environment-map substitutes, toon ramps, the screen quad and the constant-one stream.
// They are rebuilt after every device creation or reset and freed by
// RenderDevice::ReleaseStaticResources. Named textures are also entered in the static-texture
// registry (StaticTextures.h) so stage binding and the toon look-up find them.
class K5Texture;
class K5VertexBuffer;

void InitToonTextures();
// The radial highlight ramp for a glossiness, clamped to [0.01, 1] and cached under
// trunc(g * 100). Owned by the cache; null only when its texture could not be created.
K5Texture* GetHighlightTexture(float glossiness);

// Accessors for tests and for the drawing code that uses the unnamed resources.
K5Texture* GetStaticWhiteTexture();
K5Texture* GetStaticDefaultTexture();
K5Texture* GetStaticLookupTexture();
K5Texture* GetStaticDiffuseEnvMap();
K5Texture* GetStaticDiffuseBumpLightmapEnvMap();
int GetHighlightTextureCount();
// The unit quad's streams: positions (0,0,1), (0,1,1), (1,1,1), (1,0,1) and their texture
// coordinates, a fan of two triangles.
K5VertexBuffer* GetStaticQuadPositions();
K5VertexBuffer* GetStaticQuadTexCoords();
// 65 535 floats of 1.0 (vertex type 6): the per-vertex alpha stream of objects without their own.
K5VertexBuffer* GetStaticConstantOneBuffer();
