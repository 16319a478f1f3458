#pragma once
// The programs of the screen effects: "FullScreenVS" (vs 1.1) places the full-screen quad by
// sWorldViewProjectionMatrix and passes texture coordinates 0; the pixel programs (ps 2.0):
// - "FullScreenCopyPS": the scene picture (sRendeTargetMap);
// - "FullScreenBlurUPS_X1" to "_X4": a 1-4-6-4-1 blur along u, sDeltaU apart, of the scene
//   picture (X1) or blur level n - 1; "FullScreenBlurVPS" the same along v of the previous pass
//   (sTempTextureMap), sDeltaV apart;
// - "FullScreenDepthOfFieldPS": the picture mixed towards blur level 1, then 2, by the factor in
//   the picture's alpha;
// - "FullScreenGlowPS": the picture plus blur level 4 (sGaussX4Map);
// - "FullScreenDimSelectionPS": the picture dimmed by sDimSelectionIntensity where the selection
//   picture (sGlowMap) has no alpha.
#include "platform/d3dx/D3DXShader.h"

// Registers every program above (once; later calls do nothing).
void RegisterScreenPrograms();

// The 1-4-6-4-1 weights, in sixteenths.
extern const float kBlurWeights[5];
