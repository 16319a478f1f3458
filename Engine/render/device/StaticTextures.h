#pragma once
// The textures the renderer makes itself, found by name: the default texture ("Static Black
// Texture", bound to stages given no texture) and the toon ramps ("ToonTexture_2" .. "_7").
// Device creation will make and register them; until then none exists and lookups answer null.
// Not owned here.
class K5Texture;

K5Texture* FindStaticTexture(const char* name);
// Registers `texture` under `name`, replacing an earlier one; null removes the name.
void RegisterStaticTexture(const char* name, K5Texture* texture);
void ClearStaticTextures();
