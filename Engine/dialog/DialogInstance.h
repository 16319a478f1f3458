#pragma once
// DialogInstance: one run of a classic dialog, held by the dialog manager under its id. Only what
// script threads rely on is here: the id and the end callbacks, which Stop calls with the id.
#include <cstdint>

#include "meta/function/CallbackList.h"
#include "core/TypeName.h"

class DialogInstance {
public:
    // The id under which the manager holds an instance.
    struct InstanceID {
        int32_t mID = -1;
    };

    DialogInstance() = default;
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;
    // The end callbacks are deleted with the instance without being called.
    ~DialogInstance() = default;

    // Calls every end callback, in list order, with the instance id, and marks the run
    // finished. Each call calls the callbacks again.
    void Stop();

    bool mbFinished = false;
    // Owned: deleted with the instance.
    CallbackList mEndCallbacks;
    InstanceID mInstanceID;
};

QV_META_TYPE_NAME(DialogInstance, "class DialogInstance");
