/*
 * Holds the current draw sink and present sink as plain unowned pointers, null until set and
 * without any locking.
 */
#include "platform/d3d/D3DSinks.h"

namespace os::d3d {

namespace {
DrawSink* sDrawSink = nullptr;
PresentSink* sPresentSink = nullptr;
} // namespace

void SetDrawSink(DrawSink* sink) { sDrawSink = sink; }
void SetPresentSink(PresentSink* sink) { sPresentSink = sink; }
DrawSink* GetDrawSink() { return sDrawSink; }
PresentSink* GetPresentSink() { return sPresentSink; }

} // namespace os::d3d
