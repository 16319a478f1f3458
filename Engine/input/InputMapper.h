#pragma once
// An input map: raw input events bound to script callbacks, read from .imap files.
#include <cstdint>
#include <vector>

#include "core/TypeName.h"

class Agent;
class MetaClassDescription;
class WeakRef;

class InputMapper {
public:
    // Type tag "imap".
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Set up and release the input mappers and their raw event queue (start-up, shutdown).
    static void Initialize();
    static void Shutdown();
    // Per frame: polls the input devices and dispatches the queued events.
    static void Update();
    static bool IsInitialized();
    // The gamepad switch (InputMapperRawEvents.cpp): true until a script turns gamepads off.
    static bool IsJoystickEnabled();
    static void SetJoystickEnabled(bool enabled);

    // One raw input event (InputMapperRawEvents.cpp). Input codes: 0 to 255 virtual keys, 768 to
    // 802 mouse; event kind 0 pressed or moved, 1 released or left. Mouse positions are 0..1
    // fractions of the client area. The agent is the one the event concerns, or null.
    struct RawEvent {
        int32_t mKey = 0;
        int32_t mType = 0;
        float mX = 0.0f;
        float mY = 0.0f;
        int32_t mController = -1;
        InputMapper* mpFilter = nullptr;  // the one mapper the event is meant for, or null for all
        Agent* mpAgent = nullptr;
    };

    // Appends an event to the raw event queue while input is enabled; dropped otherwise.
    static void QueueRawEvent(int32_t key, int32_t type, float x, float y, Agent* agent, int32_t controller,
                              InputMapper* filter);
    // The input-enabled flag: off when the process starts; the game window's play mode turns it
    // on. Start-up and shutdown of the input system leave it alone, so a restart that keeps the
    // window keeps its input.
    static void SetInputEnabled(bool enabled);
    static bool IsInputEnabled();
    // The events queued since the last frame step, oldest first.
    static const std::vector<RawEvent>& GetRawEvents();
    static void ClearRawEvents();

    // The agent last found under the cursor, as a weak reference: hover events are sent when it
    // changes. An empty reference means none; shutdown clears it.
    static const WeakRef& GetHoverAgent();
    static void SetHoverAgent(const WeakRef& agent);
};

QV_META_TYPE_NAME(InputMapper, "class InputMapper");
