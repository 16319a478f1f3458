/*
 * Maps names to textures it does not own, so whoever deletes a texture must remove its name first.
 */
#include "render/device/StaticTextures.h"

#include <map>
#include <string>

namespace {
std::map<std::string, K5Texture*>& Registry()
{
    static std::map<std::string, K5Texture*> registry;
    return registry;
}
} // namespace

K5Texture* FindStaticTexture(const char* name)
{
    if (!name)
        return nullptr;
    // Uses find because operator[] would add a null entry for an unknown name.
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

void RegisterStaticTexture(const char* name, K5Texture* texture)
{
    if (!name)
        return;
    if (texture)
        Registry()[name] = texture;
    else
        Registry().erase(name);
}

void ClearStaticTextures() { Registry().clear(); }
