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
};

QV_META_TYPE_NAME(InputMapper, "class InputMapper");
