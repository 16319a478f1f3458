#pragma once
// Where the demo scene puts its camera, lights, crate, floor and title, in world units (y up).
// The scene writer places the agents with these values, and whoever checks the demo's picture
// projects the same points: one source for both.
//
// The camera looks along its local +z axis; its view is right-handed, so world +x shows on the
// left of the screen.
#include <cmath>

namespace demo_scene {

// ---- Camera ----
// Behind the crate and above it, turned down about the x axis by kCameraPitch radians so that
// its view axis passes through kCameraTarget.
constexpr float kCameraPosition[3] = {0.0f, 3.0f, -7.5f};
constexpr float kCameraTarget[3] = {0.0f, 0.55f, 0.0f};
// "Field of View": degrees across a 4:3 picture; the vertical angle is this divided by 4/3.
constexpr float kCameraFieldOfView = 60.0f;
constexpr float kCameraNearClip = 0.1f;
constexpr float kCameraFarClip = 100.0f;
inline float CameraPitch()
{
    const float dy = kCameraPosition[1] - kCameraTarget[1];
    const float dz = kCameraTarget[2] - kCameraPosition[2];
    return std::atan2(dy, dz);
}

// ---- Crate ----
// A cube standing on the floor, turned about the vertical axis by kCrateYawDegrees.
constexpr float kCrateCenter[3] = {0.0f, 0.6f, 0.0f};
constexpr float kCrateHalfSize = 0.6f;
constexpr float kCrateYawDegrees = 35.0f;
// Checker squares along each edge of a face.
constexpr int kCrateCheckerSquares = 4;

// ---- Floor ----
// A square at height 0 around the crate.
constexpr float kFloorHalfSize = 1.5f;

// ---- Lights ----
// The key point light, up and to the crate's front-left face; the ambient light fills the rest.
constexpr float kKeyLightPosition[3] = {-2.8f, 3.4f, -3.2f};
constexpr float kKeyLightColor[3] = {1.0f, 0.95f, 0.85f};
constexpr float kKeyLightRange = 12.0f;
constexpr float kAmbientColor[3] = {0.22f, 0.24f, 0.3f};

// ---- Title ----
// The text agent's anchor: above the crate, near the top of the picture.
constexpr float kTitlePosition[3] = {0.0f, 2.8f, 0.0f};
constexpr float kTitleColor[3] = {1.0f, 0.85f, 0.25f};
// The text's scale on its 800 x 600 reference canvas; each glyph is kGlyphCell canvas units
// wide and high before scaling, lines kGlyphLineHeight apart.
constexpr float kTitleScale = 3.0f;
constexpr int kGlyphCell = 8;
constexpr float kGlyphLineHeight = 9.0f;
constexpr float kReferenceHeight = 600.0f;

// The scene's file names.
constexpr const char* kTitleAgent = "Title";
constexpr const char* kTitleFont = "demo_title.font";

} // namespace demo_scene
