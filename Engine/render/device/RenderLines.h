#pragma once
// Lines that meshes contribute, drawn without effects: as screen-space ribbons right after the
// mesh that appended them, and whatever is left as plain lines at the end of the frame. Both
// drawers empty the list. Also the fixed-function "Default" pixel shader they draw with.
#include <vector>

#include "core/math/Color.h"
#include "core/math/Vector3.h"

// One line record: end points in the object space of the current world transform, a colour at
// each end (0..1) and the ribbon's width factor.
struct RenderLine {
    Vector3 mStart;
    Vector3 mEnd;
    Color mStartColor;
    Color mEndColor;
    float mWidth = 1.0f;
};
static_assert(sizeof(RenderLine) == 60, "a line record is 15 floats");

// The module's list, appended to by the mesh drawing.
std::vector<RenderLine>& GetRenderLines();

// Looks up "Default" on first use, then calls its stage set-up with empty parameters and 0.
void SelectDefaultPixelShader();
// Drops the cached shader: device creation and release call it, since the shaders they rebuild
// may be new objects.
void ForgetDefaultPixelShader();

// Each line becomes two flat-coloured triangles of a ribbon whose width is fixed on the screen:
// the start colour on the triangle at the start, the end colour on the one at the end. A line
// with an end point on the camera plane (w = 0) cannot be projected and is skipped. World, view
// and projection are what they were afterwards. Without a device the list is only emptied.
void DrawLineRibbons();
// The lines as a line list under the current view and projection with an identity world, each
// end in its own colour. Without a device the list is only emptied.
void DrawLineList();
