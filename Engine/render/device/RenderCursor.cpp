/*
 * Keeps one shared cursor look and draws it as a textured screen quad. The look is changed value
 * by value through RenderDevice or in one go from a property set, and whichever wrote last is what
 * DrawCursorQuad uses. Drawing does not consult mbShown, so testing IsCursorShown is left to the
 * calling code.
 */
#include "render/device/RenderCursor.h"

#include <algorithm>

#include "core/math/Vector3.h"
#include "core/string/Symbol.h"
#include "meta/Rect.h"
#include "propset/PropertySet.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderScreenQuads.h"

namespace {
// There is room for one hook: setting another replaces it, and null turns it off.
void (*sCursorReleaseHook)() = nullptr;
} // namespace

CursorLook& GetCursorLook()
{
    static CursorLook look;
    return look;
}

void SetCursorReleaseHook(void (*hook)()) { sCursorReleaseHook = hook; }

void SetCursorShown(bool shown) { GetCursorLook().mbShown = shown; }

bool IsCursorShown() { return GetCursorLook().mbShown; }

// ---- The look, value by value -------------------------------------------------------------------

void RenderDevice::SetCursorOffset(float x, float y)
{
    GetCursorLook().mOffsetX = x;
    GetCursorLook().mOffsetY = y;
}

void RenderDevice::SetCursorSize(float size) { GetCursorLook().mSize = size; }

void RenderDevice::SetCursorColor(const Color& colour) { GetCursorLook().mColor = colour; }

void RenderDevice::SetCursorTexture(Handle<K5Texture> texture) { GetCursorLook().mhTexture = texture; }

Handle<K5Texture> RenderDevice::GetCursorTexture() { return Handle<K5Texture>(GetCursorLook().mhTexture); }

void ReleaseCursorHandles()
{
    render_device::JournalStep("ReleaseCursorHandles");
    CursorLook& look = GetCursorLook();
    look.mhDefaultProps.Clear();
    look.mhCurrentProps.Clear();
    look.mhTexture.Clear();
    // The hook runs last, when the look's own handles are already cleared. Size, offsets, colour
    // and the shown state keep their values.
    if (sCursorReleaseHook)
        sCursorReleaseHook();
}

// ---- Cursor property sets -----------------------------------------------------------------------

void ApplyCursorProps()
{
    CursorLook& look = GetCursorLook();
    PropertySet* set = PropertySet::FromHandle(look.mhCurrentProps);
    if (!set)
        return;
    set->GetKeyValue<float>(Symbol("Cursor Size"), look.mSize, true);
    set->GetKeyValue<float>(Symbol("Cursor Offset X"), look.mOffsetX, true);
    set->GetKeyValue<float>(Symbol("Cursor Offset Y"), look.mOffsetY, true);
    set->GetKeyValue<Color>(Symbol("Cursor Color"), look.mColor, true);
    // The texture is read into a fresh handle and assigned regardless of the lookup's result, so
    // the previous cursor's texture is not carried over.
    Handle<K5Texture> texture;
    set->GetKeyValue<Handle<K5Texture>>(Symbol("Cursor Texture"), texture, true);
    look.mhTexture = texture;
}

void SetDefaultCursor(const Handle<PropertySet>& props)
{
    CursorLook& look = GetCursorLook();
    look.mhDefaultProps = props;
    // The current set has to be replaced before ApplyCursorProps, which reads only that handle.
    look.mhCurrentProps = look.mhDefaultProps;
    ApplyCursorProps();
}

// ---- The frame's cursor -------------------------------------------------------------------------

void DrawCursorQuad(int32_t x, int32_t y)
{
    const CursorLook& look = GetCursorLook();
    K5Texture* texture = static_cast<K5Texture*>(look.mhTexture.GetHandleObjectPointer());
    if (!texture)
        return;
    const Rect area = RenderDevice::GetViewportRect();
    if (RenderDevice::IsLetterBoxActive()) {
        // Under a letterbox the position is made relative to the viewport: with area.top at 60, a
        // y of 100 becomes 40.
        x -= area.left;
        y -= area.top;
    }
    const int32_t width = area.right - area.left;
    const int32_t height = area.bottom - area.top;
    // The inner std::max keeps the upper bound from falling below 0, since std::clamp is undefined
    // when its bounds are reversed.
    x = std::clamp(x, 0, std::max(width, 0));
    y = std::clamp(y, 0, std::max(height, 0));

    RenderDevice::SetTexture(0, texture);
    const float screenSize[2] = {(float)width, (float)height};
    // The y axis is turned over and the quad's size taken off: height 720, y 100 and size 32 give
    // 588 before the offset, so a larger mOffsetY raises the result.
    const Vector3 offset((float)x + look.mOffsetX, (float)(height - y) - look.mSize + look.mOffsetY, 0.0f);
    DrawScreenQuad(screenSize, offset, Vector3(look.mSize, look.mSize, 1.0f), look.mColor, false);
}
