#include "platform/display/Display.h"

#include <dlfcn.h>

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/d3d/D3DObject.h"

namespace os::display {

namespace {

// Every SDL function the sink calls. Only SDL's headers are used: each entry is a pointer of the
// declared function's type, filled from the opened library.
#define QV_SDL_FUNCTIONS(X) \
    X(SDL_Init)                        \
    X(SDL_GetError)                    \
    X(SDL_SetHint)                     \
    X(SDL_CreateWindow)                \
    X(SDL_DestroyWindow)               \
    X(SDL_GetWindowID)                 \
    X(SDL_SetWindowTitle)              \
    X(SDL_SetWindowSize)               \
    X(SDL_SetWindowPosition)           \
    X(SDL_SetWindowBordered)           \
    X(SDL_GetWindowSurface)            \
    X(SDL_UpdateWindowSurface)         \
    X(SDL_CreateRGBSurfaceWithFormatFrom) \
    X(SDL_FreeSurface)                 \
    X(SDL_UpperBlit)                   \
    X(SDL_UpperBlitScaled)             \
    X(SDL_PollEvent)

struct Sdl {
#define QV_SDL_SLOT(name) decltype(&::name) name = nullptr;
    QV_SDL_FUNCTIONS(QV_SDL_SLOT)
#undef QV_SDL_SLOT
};

// The largest window side the sink opens, as the device's largest surface.
constexpr int kMaxSide = 16384;

ReportHook sReportHook = nullptr;
std::unique_ptr<DisplaySink> sInstalled;

void ReportNoWindow(const std::string& reason)
{
    const std::string line = "Display: no window (" + reason + "), running headless";
    if (sReportHook) {
        sReportHook(line.c_str());
    } else {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
}

bool HasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Opens the library and fills the table; answers the reason on failure. Every function is
// resolved before any is called.
std::string OpenLibrary(const char* name, Sdl* sdl)
{
    dlerror();
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        return error ? error : std::string("cannot open ") + name;
    }
    Sdl table;
#define QV_SDL_RESOLVE(fn)                                                         \
    if (void* address = dlsym(library, #fn))                                       \
        table.fn = reinterpret_cast<decltype(table.fn)>(address);                  \
    else                                                                           \
        return std::string(name) + " has no " #fn;
    QV_SDL_FUNCTIONS(QV_SDL_RESOLVE)
#undef QV_SDL_RESOLVE
    // The library stays loaded, and SDL started, for the rest of the process: stopping SDL
    // unloads the display libraries it opened itself, which are not made to be unloaded (what
    // they still hold is lost).
    *sdl = table;
    return {};
}

// What the window should be, from the game window and the device's display.
struct Target {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    bool fullScreen = false;
    std::string title;
};

bool TargetOf(os::HWND game, Target* target)
{
    if (!game || !os::IsWindow(game))
        return false;
    target->fullScreen = os::d3d::IsFullScreenMode();
    if (target->fullScreen) {
        const os::d3d::D3DDISPLAYMODE mode = os::d3d::CurrentDisplayMode();
        if (mode.Width > (uint32_t)kMaxSide || mode.Height > (uint32_t)kMaxSide)
            return false;
        target->width = (int)mode.Width;
        target->height = (int)mode.Height;
        target->left = 0;
        target->top = 0;
    } else {
        os::WindowRect client, window;
        if (!os::GetClientRect(game, &client) || !os::GetWindowRect(game, &window))
            return false;
        const int64_t w = (int64_t)client.right - client.left, h = (int64_t)client.bottom - client.top;
        if (w > kMaxSide || h > kMaxSide)
            return false;
        target->width = (int)w;
        target->height = (int)h;
        target->left = window.left;
        target->top = window.top;
    }
    target->title = os::GetWindowText(game);
    return target->width > 0 && target->height > 0;
}

// The SDL layout that shows a back-buffer format as it is, or 0 for a format not shown. Alpha
// is not shown: the 32-bit formats share the layout without it, so nothing is blended.
Uint32 LayoutOf(os::d3d::D3DFORMAT format, int* bytes)
{
    switch (format) {
    case os::d3d::D3DFMT_A8R8G8B8:
    case os::d3d::D3DFMT_X8R8G8B8: *bytes = 4; return SDL_PIXELFORMAT_RGB888;
    case os::d3d::D3DFMT_R5G6B5: *bytes = 2; return SDL_PIXELFORMAT_RGB565;
    case os::d3d::D3DFMT_X1R5G5B5:
    case os::d3d::D3DFMT_A1R5G5B5: *bytes = 2; return SDL_PIXELFORMAT_RGB555;
    default: return 0;
    }
}

} // namespace

struct DisplaySink::Impl {
    Sdl sdl;
    GameWindowGetter gameWindow = nullptr;
    SDL_Window* window = nullptr;
    uint32_t windowId = 0;
    bool closed = false;  // the player closed the window: nothing more is shown
    bool failed = false;  // the window could not be opened: nothing is shown
    Target shown;         // what the window was last set to
    // The back buffer wrapped as a surface, kept while the buffer stays the same.
    SDL_Surface* frame = nullptr;
    const uint8_t* frameBits = nullptr;
    int frameWidth = 0, frameHeight = 0, framePitch = 0;
    Uint32 frameLayout = 0;
    uint64_t framesShown = 0;

    ~Impl()
    {
        if (!sdl.SDL_DestroyWindow)  // the library was never opened
            return;
        if (frame)
            sdl.SDL_FreeSurface(frame);
        if (window)
            sdl.SDL_DestroyWindow(window);
    }

    void Close()
    {
        if (window)
            sdl.SDL_DestroyWindow(window);
        window = nullptr;
        windowId = 0;
        closed = true;
    }

    // Polls what is waiting, never waits. A close of the window becomes WM_CLOSE in the game
    // window's queue; other events are dropped for now.
    void PumpEvents()
    {
        bool closeAsked = false;
        SDL_Event event;
        while (sdl.SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                 event.window.windowID == windowId))
                closeAsked = true;
        }
        if (!closeAsked || !window)
            return;
        const os::HWND game = gameWindow ? gameWindow() : nullptr;
        if (game && os::IsWindow(game))
            os::PostMessage(game, os::WM_CLOSE, 0, 0);
        Close();
    }

    bool Open(const Target& target)
    {
        Uint32 flags = SDL_WINDOW_SHOWN;
        if (target.fullScreen)
            flags |= SDL_WINDOW_BORDERLESS;
        window = sdl.SDL_CreateWindow(target.title.c_str(), target.left, target.top, target.width, target.height,
                                      flags);
        if (!window) {
            const char* error = sdl.SDL_GetError();
            ReportNoWindow(std::string("cannot open a window: ") + (error ? error : "unknown error"));
            failed = true;
            return false;
        }
        windowId = sdl.SDL_GetWindowID(window);
        shown = target;
        return true;
    }

    // The window follows the game window: frame, size, place and title.
    void Follow(const Target& target)
    {
        if (target.fullScreen != shown.fullScreen)
            sdl.SDL_SetWindowBordered(window, target.fullScreen ? SDL_FALSE : SDL_TRUE);
        if (target.width != shown.width || target.height != shown.height)
            sdl.SDL_SetWindowSize(window, target.width, target.height);
        if (target.left != shown.left || target.top != shown.top || target.fullScreen != shown.fullScreen)
            sdl.SDL_SetWindowPosition(window, target.left, target.top);
        if (target.title != shown.title)
            sdl.SDL_SetWindowTitle(window, target.title.c_str());
        shown = target;
    }

    // The back buffer as a surface over its own memory, or null when it cannot be shown.
    SDL_Surface* Wrap(const os::d3d::SurfaceView& view)
    {
        int bytes = 0;
        const Uint32 layout = LayoutOf(view.format, &bytes);
        if (!layout || !view.bits || view.width == 0 || view.height == 0 || view.width > (uint32_t)kMaxSide ||
            view.height > (uint32_t)kMaxSide || view.pitch < (uint64_t)view.width * bytes || view.pitch > INT_MAX ||
            view.size < view.pitch * (view.height - 1) + (uint64_t)view.width * bytes)
            return nullptr;
        if (frame && frameBits == view.bits && frameWidth == (int)view.width && frameHeight == (int)view.height &&
            framePitch == (int)view.pitch && frameLayout == layout)
            return frame;
        if (frame)
            sdl.SDL_FreeSurface(frame);
        frame = sdl.SDL_CreateRGBSurfaceWithFormatFrom(view.bits, (int)view.width, (int)view.height, bytes * 8,
                                                       (int)view.pitch, layout);
        frameBits = frame ? view.bits : nullptr;
        frameWidth = (int)view.width;
        frameHeight = (int)view.height;
        framePitch = (int)view.pitch;
        frameLayout = layout;
        return frame;
    }

    void Present(const os::d3d::SurfaceView& view)
    {
        if (closed || failed)
            return;
        PumpEvents();
        if (closed)
            return;
        Target target;
        if (!TargetOf(gameWindow ? gameWindow() : nullptr, &target))
            return;
        if (!window) {
            if (!Open(target))
                return;
        } else {
            Follow(target);
        }
        SDL_Surface* source = Wrap(view);
        SDL_Surface* screen = sdl.SDL_GetWindowSurface(window);
        if (!source || !screen)
            return;
        SDL_Rect to{0, 0, screen->w, screen->h};
        const int result = source->w == screen->w && source->h == screen->h
                               ? sdl.SDL_UpperBlit(source, nullptr, screen, &to)
                               : sdl.SDL_UpperBlitScaled(source, nullptr, screen, &to);
        if (result != 0 || sdl.SDL_UpdateWindowSurface(window) != 0)
            return;
        ++framesShown;
    }
};

DisplaySink::DisplaySink(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
DisplaySink::~DisplaySink() = default;

void DisplaySink::Present(const os::d3d::SurfaceView& backBuffer) { mImpl->Present(backBuffer); }
uint64_t DisplaySink::FramesShown() const { return mImpl->framesShown; }
bool DisplaySink::HasWindow() const { return mImpl->window != nullptr; }
uint32_t DisplaySink::WindowId() const { return mImpl->windowId; }

void SetReportHook(ReportHook hook) { sReportHook = hook; }

DisplaySink* Install(GameWindowGetter gameWindow, const char* libraryName)
{
    Uninstall();
    if (!HasDisplay()) {
        ReportNoWindow("no display");
        return nullptr;
    }
    auto impl = std::make_unique<DisplaySink::Impl>();
    const std::string refusal = OpenLibrary(libraryName ? libraryName : kLibraryName, &impl->sdl);
    if (!refusal.empty()) {
        ReportNoWindow(refusal);
        return nullptr;
    }
    // Ctrl+C and termination keep ending the program as before, rather than becoming events.
    impl->sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's surface goes straight to the display: no 3D renderer (with a software OpenGL
    // driver behind it) in between, and nothing that could wait for the vertical blank.
    impl->sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (impl->sdl.SDL_Init(SDL_INIT_VIDEO) != 0) {
        const char* error = impl->sdl.SDL_GetError();
        ReportNoWindow(std::string("SDL cannot start: ") + (error ? error : "unknown error"));
        return nullptr;
    }
    impl->gameWindow = gameWindow;
    sInstalled.reset(new DisplaySink(std::move(impl)));
    os::d3d::SetPresentSink(sInstalled.get());
    // Taken out again (the window closed, SDL stopped) before the sink itself goes at exit.
    static const bool removal = [] { return std::atexit(&Uninstall) == 0; }();
    (void)removal;
    return sInstalled.get();
}

void Uninstall()
{
    if (!sInstalled)
        return;
    if (os::d3d::GetPresentSink() == sInstalled.get())
        os::d3d::SetPresentSink(nullptr);
    sInstalled.reset();
}

} // namespace os::display
