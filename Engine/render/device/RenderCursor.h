#pragma once
// The engine's own mouse cursor, drawn in play mode once per frame as a textured screen quad at
// the cursor's client position. Its look (edge length, hot-spot offset, colour, texture) comes
// from a cursor property set whenever one is applied, or value by value from the RenderDevice
// cursor setters. Which agent the cursor is over, and what happens when that changes, is the
// rollover's, which lives with the agents (scene/CursorRollover.h) and draws the cursor through
// DrawCursorQuad.
#include <cstdint>

#include "core/container/Ptr.h"
#include "core/math/Color.h"
#include "resources/cache/Handle.h"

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

// Draws the cursor's look with its texture's top-left corner at the client position (x, y),
// moved by the offsets; the position is made relative to the letter-box viewport while that is
// active and clamped into the drawing area. Nothing without a usable cursor texture.
void DrawCursorQuad(int32_t x, int32_t y);

// Releasing the cursor's handles also forgets the agent the cursor is over; the rollover, which
// keeps that agent, installs what does it.
void SetCursorReleaseHook(void (*hook)());
