#pragma once
// The engine's own mouse cursor, drawn in play mode once per frame as a textured screen quad at
// the cursor's client position. Its look (edge length, hot-spot offset, colour, texture) comes
// from a cursor property set whenever one is applied, or value by value from the RenderDevice
// cursor setters. Which agent the cursor is over, and what happens when that changes, is the
// rollover's (CursorRollover.h).
#include <cstdint>

#include "core/container/Ptr.h"
#include "core/math/Color.h"
#include "resources/cache/Handle.h"

class Agent;
class K5Texture;
class PropertySet;

struct CursorLook {
    // Drawn only while set; the script that hides the cursor stores the opposite of its argument.
    bool mbShown = false;
    // The look the cursor returns to when it rolls off an agent.
    HandleLock<PropertySet> mhDefaultProps;
    // The set whose keys give the look now.
    HandleLock<PropertySet> mhCurrentProps;
    // Edge length and hot-spot offset in pixels; the offset's y points up.
    float mSize = 24.0f;
    float mOffsetX = 1.0f;
    float mOffsetY = 1.0f;
    Color mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    // Without a texture nothing is drawn.
    HandleLock<K5Texture> mhTexture;
};

CursorLook& GetCursorLook();
void SetCursorShown(bool shown);
bool IsCursorShown();

// Re-reads the current cursor set, parents searched: "Cursor Size", "Cursor Offset X",
// "Cursor Offset Y" and "Cursor Color" where present, and "Cursor Texture" always (an absent key
// leaves the cursor without texture). A set that does not load leaves the look as it is.
void ApplyCursorProps();
// The set becomes the default and the current set, and is applied.
void SetDefaultCursor(const Handle<PropertySet>& props);
