#pragma once
// KeyframedValueInterface: access to the keys of any keyframed value without knowing its value
// type. The interface answers the empty defaults itself; KeyframedValue<T> gives the real ones.
// It has no virtual destructor: keyframed values are destroyed through their
// AnimationValueInterfaceBase part. The operations are declared in their slot order.
#include <cstdint>

#include "core/string/Symbol.h"
#include "core/TypeName.h"

class MetaClassDescription;

class KeyframedValueInterface {
public:
    virtual Symbol GetName() { return Symbol(); }                                      // 0
    virtual int32_t GetNumKeys() { return 0; }                                         // 1
    virtual void* GetSample(int32_t index) { return nullptr; }                         // 2
    virtual MetaClassDescription* GetSampleClassDescription() { return nullptr; }      // 3
    virtual void* GetSampleValuePtr(int32_t index) { return nullptr; }                 // 4
    virtual MetaClassDescription* GetValueClassDescription() { return nullptr; }       // 5
    virtual bool TestFlags(uint32_t mask) { return false; }                            // 6
    // The top byte of the flag word (bits 24 to 31), sign-extended.
    virtual int32_t GetFlagByte() { return 0; }                                        // 7
    virtual MetaClassDescription* GetMetaClassDescription();                           // 8
    virtual void* GetObjectPointer() { return this; }                                  // 9

    // Class flag 1 (never serialised), no members.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(KeyframedValueInterface, "class KeyframedValueInterface");
