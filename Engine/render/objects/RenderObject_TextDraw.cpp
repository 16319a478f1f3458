// Text drawing: the background box of the current page, and the draw that
// puts them on a virtual canvas at the screen position of the agent's anchor, with an optional
// drop shadow, typed out along the text's controller.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/console/ConsoleBase.h"
#include "core/string/Symbol.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/D3DShader.h"
#include "render/objects/AgentShaderParams.h"
#include "render/objects/Camera.h"
#include "render/objects/RenderObject_Text.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "scene/Selectable.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {

// Four inner corners and, beside each of them, two points pushed outwards, one sideways and one up
// or down: 4 + 8 = 12.
constexpr int kBackgroundVerts = 12;
constexpr int kBackgroundIndices = 42;
// The box's 14 triangles: the four bands, the centre and the four cut corners.
constexpr uint16_t kBoxIndices[kBackgroundIndices] = {0, 1, 3, 3, 1, 4,  2, 3, 6, 6, 3, 7,  7, 3, 4, 7, 4, 8, 8, 4,  5,
                                                      8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9};

// These four follow the Direct3D 9 numbering of texture filters, address modes and compare
// functions, so they go to the device as they are.
constexpr DWORD kFilterPoint = 1;
constexpr DWORD kFilterLinear = 2;
constexpr DWORD kAddressWrap = 1;
constexpr DWORD kCmpLessEqual = 4;

// The upper bound is applied last: when low exceeds high, as for a confined line too wide for its
// margins, the result is high.
float Clamp(float value, float low, float high) { return std::min(std::max(value, low), high); }

} // namespace

void RenderObject_Text::RefreshDialogText()
{
    // Dialog resources hold no texts that a text object could show yet: the text stays as set.
    if (mhDialog.IsEmpty() || mDialogTextName.empty())
        return;
}

// Takes the bounds the layout walk found, in canvas units with y upwards and the anchor at 0,
// widens them to the minimum size on the side the alignment leaves free, and adds the extruded rim
// around them.
void RenderObject_Text::BuildBackground(float minX, float maxX, float minY, float maxY)
{
    const uint32_t h = mFlags.mFlags & kAlignHorizontalMask;
    const uint32_t v = mFlags.mFlags & kAlignVerticalMask;
    // Bounds of 0 to 60 with a minimum width of 100 become 0 to 100 when left aligned and -50 to
    // 50 when centred. With neither flag the right edge stays and the left one moves, matching the
    // line offsets of the layout.
    if (mMinWidth > maxX - minX) {
        if (h & kAlignLeft) {
            maxX = mMinWidth;
        } else if (h & kAlignCentered) {
            minX = -0.5f * mMinWidth;
            maxX = 0.5f * mMinWidth;
        } else {
            minX = maxX - mMinWidth;
        }
    }
    // Top-aligned text grows downwards and bottom-aligned text ends at the minimum height above
    // the anchor. Otherwise both sides share the gap: 0 to 20 with a minimum of 50 gives d = 15
    // and so -15 to 35.
    if (mMinHeight > maxY - minY) {
        if (v & kAlignTop) {
            minY = maxY - mMinHeight;
        } else if (v & kAlignBottom) {
            maxY = mMinHeight;
        } else {
            const float d = (mMinHeight - (maxY - minY)) * 0.5f;
            minY = minY - d;
            maxY = maxY + d;
        }
    }
    const float ex = mExtrudeX, ey = mExtrudeY;
    // The order is tied to kBoxIndices: points 3, 4, 7 and 8 are the inner corners, and the others
    // lie on the extruded edges. Moving an entry here means renumbering the triangles.
    const float corners[kBackgroundVerts][3] = {
        {minX - ex, maxY, 1.0f}, {minX - ex, minY, 1.0f}, {minX, maxY + ey, 1.0f}, {minX, maxY, 1.0f},
        {minX, minY, 1.0f},      {minX, minY - ey, 1.0f}, {maxX, maxY + ey, 1.0f}, {maxX, maxY, 1.0f},
        {maxX, minY, 1.0f},      {maxX, minY - ey, 1.0f}, {maxX + ex, maxY, 1.0f}, {maxX + ex, minY, 1.0f}};
    // The box is drawn with a plain white texture, so one texture coordinate serves all its
    // corners.
    const float zero[2] = {0.0f, 0.0f};

    mBackgroundPositions.Create(kBackgroundVerts, 12, 1);
    mBackgroundTexCoords.Create(kBackgroundVerts, 8, 3);
    mBackgroundIndices.Create(kBackgroundIndices, D3DFMT_INDEX16);
    if (mBackgroundPositions.Lock()) {
        for (int i = 0; i < kBackgroundVerts; ++i)
            mBackgroundPositions.SetVertex(i, corners[i]);
        mBackgroundPositions.Unlock();
    }
    if (mBackgroundTexCoords.Lock()) {
        mBackgroundTexCoords.SetAllVertices(zero);
        mBackgroundTexCoords.Unlock();
    }
    if (mBackgroundIndices.Lock()) {
        for (int i = 0; i < kBackgroundIndices; ++i)
            mBackgroundIndices.SetIndex(i, kBoxIndices[i]);
        mBackgroundIndices.Unlock();
    }
}

void RenderObject_Text::BuildIfDirtyOrPageMoved()
{
    // A dirty text with a font is built whatever page the controller shows, and the build lays
    // out its pages again before it reads the page: the look-up would only lay them out twice.
    // Without a font the build stops early and the pages the look-up made stay.
    if (!(mbDirty && LoadFont())) {
        // This look-up also lays out the pages when there are none yet.
        const int page = GetCurPageFromController();
        if (!mbDirty && page == mCurPage)
            return;
    }
    BuildVertexBuffer();
}

void RenderObject_Text::PrepareToDraw() { BuildIfDirtyOrPageMoved(); }

void RenderObject_Text::Render(int pass)
{
    if (pass != 1 || !LoadFont())
        return;
    // The shadow's alpha is multiplied by the text's, so an invisible text has no visible shadow
    // either and only the box can still need a draw. The negated comparison also treats a NaN
    // alpha as invisible.
    if (!(mColor.a >= 0.000001f) && !mFlags.IsSet(kFlagBackground))
        return;
    Agent* agent = mpAgent.Get();
    if (!GetSceneServices().GameWindowExists() || !agent || !agent->GetSceneCamera())
        return;
    RenderObjectInterface::Render(1);
}

int RenderObject_Text::GetTypedCount()
{
    // The last entry of the page starts is the text length, so a page needs an entry after its own
    // to have an end.
    if (mCurPage < 0 || mCurPage + 1 >= mPageStarts.mSize)
        return 0;
    const int start = mPageStarts[mCurPage];
    const int end = mPageStarts[mCurPage + 1];
    const int count = std::min(end - start, kMaxGlyphQuads);
    const float length = (float)mText.size();
    // An empty page or text has no span to type along: it shows all it has.
    if (end <= start || mText.empty())
        return count;
    // The page's share of the whole text is stretched to 0 to 1 and multiplied by the speed. For
    // 100 characters and a page from 20 to 60, a display fraction of 0.3 at speed 2 gives 0.1 /
    // 0.4 * 2 = 0.5, hence 20 of its 40 characters.
    const float fs = (float)start / length;
    const float fe = (float)end / length;
    const float v = (GetDisplayFraction() - fs) / (fe - fs) * mPlaybackSpeed;
    const float n = v * (float)(end - start);
    // Tested before the cast, because converting a NaN or a float beyond the int range is
    // undefined.
    if (std::isnan(n) || n >= (float)count)
        return count;
    // Also catches negative values, which arise while the display fraction lies before the start
    // of this page.
    if (n < 1.0f)
        return 0;
    return (int)n;
}

void RenderObject_Text::Draw(int)
{
    BuildIfDirtyOrPageMoved();
    if (mText.empty()) {
        if (!mFlags.IsSet(kFlagBackground))
            return;
        // Without text the box has only its minimum size to show; with neither a width nor a
        // height there is nothing to draw.
        if (mMinWidth < 0.000001f && mMinHeight < 0.000001f)
            return;
    }
    Agent* agent = mpAgent.Get();
    Camera* camera = agent ? agent->GetSceneCamera() : nullptr;
    Font* font = LoadFont();
    if (!camera || !font)
        return;

    // Canvas: the reference height stays, the width follows the drawing rectangle's shape.
    Rect rect;
    if (RenderDevice::IsLetterBoxActive())
        rect = RenderDevice::GetViewportRect();
    else if (!GetSceneServices().GetClientRect(&rect))
        return;
    const float w = (float)(rect.right - rect.left);
    const float h = (float)(rect.bottom - rect.top);
    // Both sizes feed the aspect ratio below, so an empty rectangle leaves before a division by
    // zero and before device state is touched.
    if (!(w > 0.0f) || !(h > 0.0f))
        return;

    // Must come before the view and projection matrices are read for the anchor's depth, and
    // before the canvas transforms replace them.
    RenderDevice::SetCameraTransforms(camera);
    RenderDevice::SetRenderState(D3DRS_CLIPPING, 1);
    RenderDevice::SetCullMode(1);
    RenderDevice::SetRenderState(D3DRS_ZENABLE, 1);
    // Text is tested against the scene's depth but leaves none of its own, so box, shadow and
    // glyphs at one depth layer by drawing order.
    RenderDevice::SetRenderState(D3DRS_ZWRITEENABLE, 0);
    RenderDevice::SetRenderState(D3DRS_ZFUNC, kCmpLessEqual);
    const DWORD filter = font->mbFiltered ? kFilterLinear : kFilterPoint;
    RenderDevice::SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    RenderDevice::SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    RenderDevice::SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    RenderDevice::SetSamplerState(0, D3DSAMP_ADDRESSU, kAddressWrap);
    RenderDevice::SetSamplerState(0, D3DSAMP_ADDRESSV, kAddressWrap);
    D3DShader* shader = D3DShader::FindShader("Text");
    RenderDevice::SetVertexShader(shader);
    SelectDefaultPixelShader();

    // The anchor: the offset in node space, moved onto the agent's bounding box when asked.
    Node* node = agent->mpNode.Get();
    Vector3 p = mOffset;
    Selectable* selectable = node ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
    const uint32_t halign = mFlags.mFlags & kAlignHorizontalMask;
    const uint32_t valign = mFlags.mFlags & kAlignVerticalMask;
    if (selectable) {
        const Vector3 centre = selectable->mBoundingBox.GetCenter();
        Vector3 half;
        selectable->mBoundingBox.GetHalfExtents(half);
        // The vertical flags move the anchor with or without confinement. A box centred at y 1
        // with a half height of 0.9 puts it at 1.9 for top, 0.1 for bottom and 1 for middle.
        if (valign) {
            p.y = p.y + centre.y;
            if (valign & kAlignTop)
                p.y = p.y + half.y;
            else if (valign & kAlignBottom)
                p.y = p.y - half.y;
        }
        // Sideways the anchor stays at the node's offset unless the text is confined; then it goes
        // to the box's centre in x and z, and on to its left or right side.
        if (mFlags.IsSet(kFlagConfine)) {
            p.x = p.x + centre.x;
            p.z = p.z + centre.z;
            if (halign & kAlignLeft)
                p.x = p.x - half.x;
            else if (halign & kAlignRight)
                p.x = p.x + half.x;
        }
    }
    const Vector3 anchor = node ? node->GetGlobalTransform().Apply(p) : p;

    Vector3 s = camera->GetScreenPosFromWorldPos(anchor);
    // The canvas projection below has y 0 at the bottom, so the screen position is turned over to
    // match.
    s.y = 1.0f - s.y;
    s.z = 1.0f;
    if (mFlags.IsSet(kFlagConfine)) {
        const float lw = GetLineWidth(0) * 0.001f;
        const float th = GetTextHeight() * 0.001f;
        if (halign & kAlignLeft)
            s.x = Clamp(s.x, 0.025f, 0.975f - lw);
        else if (halign & kAlignCentered)
            s.x = Clamp(s.x, 0.025f + lw / 2.0f, 0.975f - lw / 2.0f);
        else
            s.x = Clamp(s.x, 0.025f + lw, 0.975f);
        s.y = Clamp(s.y, 0.025f + th / 2.0f, 0.975f - th / 2.0f);
    }

    const float rw = mReferenceScreenSize.x;
    const float rh = mReferenceScreenSize.y;
    // Works out as rh * w / h: a reference of 800 by 450 in a 1600 by 1200 rectangle gives a
    // canvas 600 wide and 450 high, so glyphs keep their proportions.
    const float cw = rw * (w / h) / (rw / rh);
    // With this range a vertex z of 1 at scale 1 lands at a depth of 0.99 / 99.99, about 0.01,
    // close to the front of the scene.
    float zNear = 0.01f, zFar = 100.0f;
    if (mbWorldSpaceZ) {
        zNear = camera->mNearClip;
        zFar = camera->mFarClip;
    }
    // The anchor's depth in the scene, under the camera's view and projection.
    float depth = 0.0f;
    if (mbWorldSpaceZ) {
        D3DXMATRIX viewProj;
        const D3DXMATRIX& view = RenderDevice::GetViewMatrix();
        const D3DXMATRIX& proj = RenderDevice::GetProjectionMatrix();
        // Direct3D transforms row vectors, so view stands before projection; dividing z by w then
        // gives the value the depth test compares.
        D3DXMatrixMultiply(&viewProj, &view, &proj);
        const D3DXVECTOR3 a{anchor.x, anchor.y, anchor.z};
        D3DXVECTOR4 out;
        D3DXVec3Transform(&out, &a, &viewProj);
        depth = out.z / out.w;
    }
    D3DXMATRIX ortho;
    D3DXMatrixOrthoOffCenterLH(&ortho, 0.0f, cw, 0.0f, rh, zNear, zFar);
    if (mbWorldSpaceZ) {
        // Lets z through the projection unchanged. The vertices have z 1 and are moved by depth -
        // 1, so they arrive exactly at the anchor's depth; this is also why the z scale must be 1
        // in this mode.
        ortho.m[2][2] = 1.0f;
        ortho.m[3][2] = 0.0f;
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    RenderDevice::SetTransform(D3DTS_VIEW, identity);
    RenderDevice::SetTransform(D3DTS_PROJECTION, ortho);

    const Vector3 scale(mScale * mScaleNonProportional.x, mScale * mScaleNonProportional.y,
                        mbWorldSpaceZ ? 1.0f : mScale * mScaleNonProportional.z);
    const AgentShaderParams object(mpAgent);
    // Takes a position as fractions of the canvas and turns it into canvas units for the world
    // transform.
    auto place = [&](float x, float y) {
        RenderDevice::SetWorldTransform(Vector3(x * cw, y * rh, mbWorldSpaceZ ? depth - 1.0f : 0.0f), Quaternion(),
                                        scale);
        if (shader)
            shader->SetConstants(&object, nullptr, 0, false);
    };
    auto colour = [](const Color& c) {
        D3DXVECTOR4 v;
        v.x = c.r, v.y = c.g, v.z = c.b, v.w = c.a;
        RenderDevice::SetVertexShaderConstant(9, v);
    };

    // The box goes first so that the shadow and the glyphs blend over it.
    if (mFlags.IsSet(kFlagBackground)) {
        place(s.x, s.y);
        colour(mBackgroundColor);
        RenderDevice::UnbindAllTextures();
        RenderDevice::SetBlendMode(RenderDevice::kBlendAlpha);
        RenderDevice::SetIndices(&mBackgroundIndices);
        RenderDevice::SetStreamSource(0, &mBackgroundPositions);
        RenderDevice::SetStreamSource(1, &mBackgroundTexCoords);
        RenderDevice::SetTexture(0, GetStaticWhiteTexture());
        RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kBackgroundVerts, 0, 14);
    }

    // Set again because the box, which also sets it, may have been skipped.
    RenderDevice::SetBlendMode(RenderDevice::kBlendAlpha);
    // Every glyph is textured from the first page.
    RenderDevice::SetTexture(0, font->GetPage(0));
    RenderDevice::SetIndices(&mGlyphIndices);
    RenderDevice::SetStreamSource(0, &mGlyphPositions);
    RenderDevice::SetStreamSource(1, &mGlyphTexCoords);
    // The typed count is in characters while spaces get no quad, so it can exceed the glyphs
    // present. The build zeroes the indices left over, and those triangles collapse to a point and
    // draw nothing.
    const int shown = std::min(GetTypedCount(), mNumGlyphVerts / 4);
    const bool shadow = mFlags.IsSet(kFlagShadow);
    // Pass 0 is the shadow and pass 1 the text above it; both use the same buffers and glyph
    // count, so the shadow is typed out in step.
    for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
        float x = s.x, y = s.y;
        Color c = mColor;
        if (pass == 0) {
            c = Color(mShadowColor.r, mShadowColor.g, mShadowColor.b, mShadowColor.a * mColor.a);
            // Dividing by the canvas size cancels the multiplication in place: a height of 2
            // shifts the shadow 2 canvas units right and 2 down, whatever the text's scale.
            x = s.x + mShadowHeight / cw;
            y = s.y - mShadowHeight / rh;
        }
        colour(c);
        place(x, y);
        if (shown > 0)
            RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, mNumGlyphVerts, 0, 2 * shown);
    }
}
