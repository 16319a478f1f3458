#pragma once
// "rendering_system.prop": the property set device creation reads "Use New Rendering System"
// from. Without the set, or without the key in it, the new rendering system is on.
class PropertySet;

struct RenderingSystemProps {
    static constexpr const char* kName = "rendering_system.prop";
    static constexpr const char* kUseNewRenderingSystem = "Use New Rendering System";
    static constexpr bool kDefaultUseNewRenderingSystem = true;

    // Sets the keys to the values device creation takes when they are missing: the set a game
    // ships. (With device creation, in RenderDeviceCreate.cpp.)
    static void AddKeys(PropertySet& set);
};
