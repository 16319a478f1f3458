#pragma once
// Helpers for tests that watch the 3D device: the journal's lines reduced to method names, and
// what the screen shows.
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// The lines with the arguments of device calls ("Device.SetViewport 0 0 800 450 0 1" becomes
// "Device.SetViewport"); lines of other stand-ins are kept whole.
std::vector<std::string> MethodNames(const std::vector<std::string>& calls);
// The lines of the platform stand-ins alone: the named steps the renderer journals between them
// (static resources, fonts, shaders, effects, post effects, declarations) are left out.
std::vector<std::string> WithoutRenderSteps(const std::vector<std::string>& calls);
// The whole lines that begin with `prefix`, in order.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& calls, const std::string& prefix);

// The desktop becomes a width x height display showing the image (B, G, R, A per pixel, rows
// from the top), so that the front buffer reads it.
void ShowOnScreen(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);
// Makes the next read of the front buffer fail, as when the screen cannot be read.
void FailNextFrontBufferRead();

} // namespace test
