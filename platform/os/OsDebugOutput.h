#pragma once
// Operating-system stand-in: the debugger-output sink. Text sent here is kept while a test
// captures it; otherwise it goes to standard error when QV_DEBUG_OUTPUT is set, else nowhere.
#include <string>

namespace os {

void OutputDebugText(const char* text);

// Capture for tests: everything sent after BeginCapture is returned by the captured text.
void BeginDebugCapture();
std::string GetDebugCapture();
void EndDebugCapture();

} // namespace os
