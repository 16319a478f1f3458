#pragma once
// The message maps of the game window. The window hands every message it does not handle itself
// to its current map. The map of play is a holder of window modes whose current mode, the play
// mode, turns keyboard and mouse messages into raw input events; the system-message mode only
// swallows key releases while raw input is off.
#include <cstdint>

#include "platform/window/OsWindow.h"

class CGameWinMessageMap {
public:
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    // Once per frame, inside the frame's own scene after the open scenes are drawn.
    virtual void DrawOverlay() = 0;
    virtual void BeginFrame() {}
    virtual void EndFrame() {}
    virtual ~CGameWinMessageMap() = default;
    // Whether the message was handled; lResult holds the answer when it was.
    virtual bool ProcessWindowMessage(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam,
                                      int64_t& lResult, uint32_t mapId) = 0;
};

// The window's game map: three mode slots, 0 empty, 1 play, 2 system messages; play is current.
class GameWindow_GameMode : public CGameWinMessageMap {
public:
    enum { kNoMode = 0, kPlayMode = 1, kSystemMessageMode = 2, kModeCount = 3 };

    GameWindow_GameMode();
    GameWindow_GameMode(const GameWindow_GameMode&) = delete;
    GameWindow_GameMode& operator=(const GameWindow_GameMode&) = delete;
    ~GameWindow_GameMode() override;

    void Enter() override;
    void Leave() override;
    void DrawOverlay() override;
    // Not passed on to the mode.
    void BeginFrame() override {}
    void EndFrame() override;
    bool ProcessWindowMessage(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam,
                              int64_t& lResult, uint32_t mapId) override;

    // Leaves the current mode and enters the one in the slot; nothing when it is current already
    // or the index names no slot.
    void SetMode(int index);
    CGameWinMessageMap* GetCurrentMode() const;

    int mCurrentMode = kPlayMode;
    CGameWinMessageMap* mModes[kModeCount] = {};
};

class GameWindow_PlayMode : public CGameWinMessageMap {
public:
    // Raw input on, the system cursor not wanted over the window.
    void Enter() override;
    // Raw input off, the system cursor wanted.
    void Leave() override;
    void DrawOverlay() override;
    bool ProcessWindowMessage(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam,
                              int64_t& lResult, uint32_t mapId) override;
};

class GameWindow_SystemMessageMode : public CGameWinMessageMap {
public:
    void Enter() override;
    void Leave() override;
    void DrawOverlay() override {}
    bool ProcessWindowMessage(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam,
                              int64_t& lResult, uint32_t mapId) override;
};
