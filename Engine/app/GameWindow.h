#pragma once
// GameWindow: the one top-level window of the engine. The render device draws into it; the
// messages it does not handle itself go to its current message map (GameWindowModes.h), whose
// play mode turns them into raw input events. It keeps its title, its position and its client
// size in the engine preferences, pauses and mutes the game while the application is in the
// background, and gives the rest of the engine the cursor in client pixels and in 0..1
// fractions of the client area, cursor confinement and picking of the agent under a position.
//
// The current game window is the one that last received WM_CREATE; it is null before that and
// after WM_CLOSE or WM_DESTROY. The static operations act on it and give their neutral answer
// while there is none.
#include <cstdint>

#include "core/container/Ptr.h"
#include "platform/window/OsWindow.h"

class Agent;
class CGameWinMessageMap;
class PropertySet;

class GameWindow {
public:
    GameWindow() = default;
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;
    // Destroys the platform window when it still exists and deletes the message maps.
    ~GameWindow();

    // Creates the platform window (class style CS_DBLCLKS) with the rectangle and the name; style
    // and extended style 0 take the window's own: a border, the system menu and the minimise
    // box without a caption, above other windows. WM_CREATE replaces the name by the title.
    bool Create(const os::WindowRect& rect, const char* name, uint32_t style, uint32_t exStyle);
    os::HWND GetHandle() const { return mHandle; }
    // Destroys the platform window (DestroyWindow); the object stays.
    void DestroyWindow();

    static GameWindow* GetCurrent();
    // Whether the application is active (WM_ACTIVATEAPP); true until told otherwise.
    static bool IsAppActive();

    // The window's own handlers first; what they leave goes to the current message map, and
    // WM_DEVICECHANGE is answered with 1 last. False for a map id other than 0 and for
    // everything nobody handles, which then gets the default processing.
    bool ProcessWindowMessage(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& lResult,
                              uint32_t mapId);

    // The title from the preference "Game Window Name" ("Quorvane Games" without it) and the
    // icons of "GameApp.ico" found through the file system, else of the program itself.
    void UpdateTitleAndIcon();
    // Moves the window to the stored "Game Window Position" and takes its topmost style away;
    // nothing without loaded preferences or without the key.
    void RestoreWindowPosition();

    // Message maps. The game map is made at WM_CREATE; an editor map is given by its owner (the
    // window deletes it). Switching leaves the old map, enters the new one and updates the title.
    void EnterGameMessageMap();
    void EnterEditorMessageMap();
    void SetEditorMessageMap(CGameWinMessageMap* map);
    bool IsEditorMessageMapCurrent() const;
    // The render frame's hooks: passed to the current map.
    void BeginMessageMapFrame();
    void DrawMessageMapOverlay();
    void EndMessageMapFrame();

    void SetWantSystemCursor(bool want) { mbWantSystemCursor = want; }

    // ---- Cursor and coordinates (GameWindowCursor.cpp) ------------------------------------------
    // Client pixels are measured from the client area's top-left corner; normalised positions
    // are 0..1 across the client area.

    // The cursor in client pixels: the Windows cursor while gamepads are enabled or the editor
    // map is current, else the gamepad cursor. While the cursor is disabled, the position the
    // last read gave; (-1, -1) before any read.
    static void GetCursorClientPos(int32_t* x, int32_t* y);
    // Forgets the position the last read gave: a window made later has had nothing read.
    static void ForgetCursorClientPos();
    // Moves the gamepad cursor and, unless the editor map is current, the Windows cursor; while
    // letter-boxing is on, the picture's offset is added.
    static void SetCursorClientPos(int32_t x, int32_t y);
    // (x / width, y / height) of the client area; 0 for an empty dimension, (0, 0) without a
    // window.
    static void ClientToNormalized(int32_t x, int32_t y, float* u, float* v);
    // (u * width, v * height) truncated toward zero; while letter-boxing is on, width and height
    // are the picture's, without its offset.
    static void NormalizedToClient(float u, float v, int32_t* x, int32_t* y);
    static void GetCursorNormalizedPos(float* x, float* y);
    // Keeps the cursor inside the window (the picture while letter-boxing), or frees it.
    static void ConfineCursor(bool confine);
    static void ConfineCursorToRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // Picking: the agent of the selectable picked at a client position (scene/Selectable.h); null
    // unless the game window is the active window. IsAgentAtClientPos runs the hit test of the
    // agent's selectable whatever the activation; false for an agent without one.
    static Ptr<Agent> PickAgentAt(int32_t x, int32_t y, bool gameSelectableOnly);
    static Ptr<Agent> PickAgentUnderCursor(bool gameSelectableOnly);
    static bool IsAgentAtClientPos(const Agent* agent, int32_t x, int32_t y);
    static bool IsAgentUnderCursor(const Agent* agent);

    bool mbWantSystemCursor = true;
    // Set when the mouse leaves the client area, cleared by the next mouse move over it; the
    // drawn cursor is hidden meanwhile.
    bool mbMouseOutside = false;
    bool mbWindowActive = false;
    CGameWinMessageMap* mpCurrentMessageMap = nullptr;
    CGameWinMessageMap* mpGameMessageMap = nullptr;
    CGameWinMessageMap* mpEditorMessageMap = nullptr;

private:
    int64_t WindowProc(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam);
    void OnCreate(os::HWND window);
    // WM_DESTROY and WM_CLOSE: the maps go and the window stops being the current one.
    void ReleaseMessageMaps();
    void OnSysKeyDown(uint64_t virtualKey);
    void OnActivateApp(bool active);
    // GameWindowPosition.cpp: stores the position and, when the client size changed, the size.
    void OnExitSizeMove();

    // The engine preferences when they are loaded, else null.
    static PropertySet* GetLoadedPrefs();

    os::HWND mHandle = nullptr;
};
