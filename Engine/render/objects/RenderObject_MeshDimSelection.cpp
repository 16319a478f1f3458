#include <cmath>

#include "propset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderScreenQuads.h"
#include "render/objects/AfterEffect.h"
#include "render/objects/Camera.h"
#include "render/objects/RenderObject_Mesh.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace {

// Truncates toward zero; values beyond the reach of any screen (or not finite) are held at a
// bound that still lies far outside it.
int TruncatePixel(float value)
{
    constexpr float kBound = 1073741824.0f;
    if (!(value > -kBound))
        return -(int)kBound;
    if (!(value < kBound))
        return (int)kBound;
    return (int)value;
}

} // namespace

bool RenderObject_Mesh::DrawDimSelectionDirect(Agent* agent)
{
    static const Symbol kExtentsMin("Extents Min");
    static const Symbol kExtentsMax("Extents Max");
    if (!agent)
        return false;
    Node* node = agent->GetNode();
    AfterEffect* afterEffect = node ? node->GetObjData<AfterEffect>(Symbol(), false) : nullptr;
    if (!afterEffect || !afterEffect->mSelectable)
        return false;
    PropertySet* props = agent->mhProps.IsLoaded() ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    if (!props)
        return false;
    Vector3 min, max;
    if (!props->GetKeyValue(kExtentsMin, min, true) || !props->GetKeyValue(kExtentsMax, max, true))
        return false;
    Camera* camera = agent->mpScene ? agent->mpScene->GetCamera() : nullptr;
    if (!camera)
        return false;

    // The box is not clipped: one corner at or behind the camera and nothing is drawn.
    const Transform& place = node->GetGlobalTransform();
    float minX = 9999.0f, minY = 9999.0f, maxX = -9999.0f, maxY = -9999.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 local((corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y,
                            (corner & 4) ? max.z : min.z);
        const Vector3 screen = camera->GetScreenPosFromWorldPos(place.mRot * local + place.mTrans);
        if (!(screen.z > 0.0f))
            return false;
        minX = std::fmin(minX, screen.x);
        minY = std::fmin(minY, screen.y);
        maxX = std::fmax(maxX, screen.x);
        maxY = std::fmax(maxY, screen.y);
    }

    // Pixels of the drawing area, relative to its own top left corner.
    const Rect area = RenderDevice::GetViewportRect();
    const float width = (float)(area.right - area.left);
    const float height = (float)(area.bottom - area.top);
    const int x0 = TruncatePixel(width * minX);
    const int y0 = TruncatePixel(height * minY);
    const int x1 = TruncatePixel(width * maxX);
    const int y1 = TruncatePixel(height * maxY);
    // Held within 2^30 each, the differences cannot overflow.
    const int w = x1 - x0;
    const int h = y1 - y0;
    if (w <= 0 || h <= 0)
        return false;
    DrawDimSelectionRect(x0, y0, w, h);
    return true;
}

bool RenderObject_Mesh::DrawDimSelection() { return DrawDimSelectionDirect(mpAgent.Get()); }
