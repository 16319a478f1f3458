#pragma once
// A real window: a present sink of the 3D-device stand-in (platform/d3d/D3DSinks.h) that shows
// each presented back buffer in a window on the desktop, through SDL2.
//
// Nothing links SDL. Installing the sink opens the library by its Debian name with dlopen and
// resolves the few functions it uses into a table; a missing function refuses the window, so
// nothing is ever called through a null pointer. Without a display, or when the library cannot
// be opened or started, one line "Display: no window (<reason>), running headless" is reported
// and the program runs on without a window.
//
// The window opens at the first Present, titled like the game window and of its client size, at
// the game window's place; a full-screen device is shown as a borderless window of the display
// mode's size at the top-left corner (the mode is not switched). Each Present copies the back
// buffer (X8R8G8B8 and A8R8G8B8 as one 32-bit layout, alpha not shown; R5G6B5, X1R5G5B5 and
// A1R5G5B5 as 16-bit ones) into the window, scaled to its size when the sizes differ, and the
// window follows the game window's size, place and title. Events are polled at each Present,
// never waited for, and there is no wait for the vertical blank: the game paces itself. Closing
// the window posts WM_CLOSE to the game window (platform/window), so the game ends as when its
// window is closed; later Presents show nothing. An SDL error shows nothing for that frame.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d/D3DSinks.h"
#include "platform/window/OsWindow.h"

namespace os::display {

// The run-time library of SDL2 as Debian installs it.
constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

// Where the line goes; null (the default) writes it to standard output.
using ReportHook = void (*)(const char* line);
void SetReportHook(ReportHook hook);

// The game window whose frames are shown: asked at each Present, since the window may not exist
// yet when the sink is installed, and may be made again by a restart.
using GameWindowGetter = os::HWND (*)();

class DisplaySink : public os::d3d::PresentSink {
public:
    ~DisplaySink() override;
    void Present(const os::d3d::SurfaceView& backBuffer) override;

    // Frames shown in the window so far.
    uint64_t FramesShown() const;
    // Whether the window exists now (it is opened at the first Present and gone once closed).
    bool HasWindow() const;
    // The window's identifier as SDL gives it in its events; 0 without a window.
    uint32_t WindowId() const;

    struct Impl;

private:
    friend DisplaySink* Install(GameWindowGetter, const char*);
    explicit DisplaySink(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

// Opens the library and starts SDL's video, then installs the sink as the device's present sink
// and answers it. On failure reports the line, leaves the present sink as it was and answers
// null. The library name is fixed by the program (tests name another); it never comes from game
// data. Installing again first removes the sink installed before.
DisplaySink* Install(GameWindowGetter gameWindow, const char* libraryName = kLibraryName);
// Removes the installed sink and closes its window. The library stays loaded and SDL started.
void Uninstall();

} // namespace os::display
