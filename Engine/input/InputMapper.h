#pragma once
// An input map: raw input events bound to script callbacks, read from .imap files.
#include "core/TypeName.h"

class MetaClassDescription;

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
    // The gamepad switch (GamepadSettings.cpp): true until a script turns gamepads off.
    static bool IsJoystickEnabled();
    static void SetJoystickEnabled(bool enabled);
};

QV_META_TYPE_NAME(InputMapper, "class InputMapper");
