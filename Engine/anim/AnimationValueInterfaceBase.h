#pragma once
// AnimationValueInterfaceBase: the base of every animated value (keyframed, compressed and
// constant tracks, mixers). It gives each value a name and a flag word, and the one table of
// virtual operations through which animations and mixers treat values of every type alike.
// The operations are declared in their slot order.
#include <cstdint>

#include "core/string/Symbol.h"
#include "core/TypeName.h"

class LinearAllocator;
class MetaClassDescription;
class PlaybackController;

class AnimationValueInterfaceBase {
public:
    AnimationValueInterfaceBase() = default;
    AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
    AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;

    // 0: name and flags need no release.
    virtual ~AnimationValueInterfaceBase() = default;
    // 1, 2: the times of the first and last key.
    virtual float GetMinTime() { return 10000.0f; }
    virtual float GetMaxTime() { return 0.0f; }
    // 3: the description of the value type.
    virtual MetaClassDescription* GetValueClassDescription() = 0;
    // 4: runs the Serialize operation of the object's own description (the default member-wise
    // one when none is installed) on the whole object, with the context's stream.
    virtual void SerializeIn(LinearAllocator* pContext);
    // 5: the current value, of the value type.
    virtual void* GetValuePtr() { return nullptr; }
    // 6: evaluates the value at a time in seconds.
    virtual void ComputeValue(float time) {}
    // 7: the contribution of the last computed value; the argument is not read here.
    virtual float GetContribution(float controllerContribution) { return 0.0f; }
    // 8, 9: mixer inputs.
    virtual void AddValue(PlaybackController* pController, AnimationValueInterfaceBase* pValue, float contribution,
                          void* pUnused)
    {
    }
    virtual void RemoveValue(PlaybackController* pController) {}
    // 10, 11
    virtual bool IsConstant() { return false; }
    virtual bool IsEmpty() { return false; }
    // 12: the object's own description.
    virtual MetaClassDescription* GetMetaClassDescription();
    // 13: the start of the whole object.
    virtual void* GetObjectPointer() { return this; }

    // Members "mName" (Symbol) and "mFlags" (int); operation 34; New answers null.
    static void InitMetaClassDescription(MetaClassDescription& d);

    Symbol mName;
    int32_t mFlags = 0;
};

QV_META_TYPE_NAME(AnimationValueInterfaceBase, "class AnimationValueInterfaceBase");
