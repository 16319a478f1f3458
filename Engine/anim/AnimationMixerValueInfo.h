#pragma once
// AnimationMixerValueInfo: one input of a mixer: the controller it plays under (one reference
// held on it), the value (not owned) and the contribution it was added with. Records come from
// their own pool; releasing one, whether through the pool's Free with the flag or when the pool
// itself goes away, clears the value, clears the controller pointer and lowers the controller's
// mRefCount by one without deleting the controller.
#include <type_traits>

#include "anim/AnimationValueInterfaceBase.h"
#include "anim/PlaybackController.h"
#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/memory/GPool.h"

class AnimationMixerValueInfo : public ListNode<AnimationMixerValueInfo> {
public:
    using Pool = GPool<AnimationMixerValueInfo, 10240, 2048>;

    // Clears the links, the controller and the value; mScale is set by whoever adds the input.
    AnimationMixerValueInfo() {}
    AnimationMixerValueInfo(const AnimationMixerValueInfo&) = delete;
    AnimationMixerValueInfo& operator=(const AnimationMixerValueInfo&) = delete;
    ~AnimationMixerValueInfo() { Release(); }

    // The release rule: the value word cleared, then the controller reference dropped.
    void Release()
    {
        mpValue = nullptr;
        mpController = nullptr;
    }

    // Built on first use, after the controller pool, so it goes away before the controllers do.
    static Pool& GetPool();

    Ptr<PlaybackController> mpController;
    Ptr<AnimationValueInterfaceBase> mpValue;
    float mScale;
};

// The pool releases a record that is still live when it goes away.
template <>
struct GPoolCellTraits<AnimationMixerValueInfo> {
    static constexpr bool kRawCells = false;
    static constexpr size_t kClearBytes = 4 * sizeof(void*);
    static void ReleaseLive(AnimationMixerValueInfo* pInfo) { pInfo->Release(); }
};
