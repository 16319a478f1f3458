#pragma once
// The compressed tracks whose key values are packed bit by bit: Vector3, Quaternion and phoneme
// keys. Each holds the key-time stream, the packed key block (a view into the animation's
// memory block) and the current value. Stored form, read by SerializeIn: a length byte (255: a
// 16-bit length follows), that many bytes of key block, then the time stream. Decoding the key
// block belongs to the animation player.
#include "anim/AnimationValueInterfaceBase.h"
#include "anim/CompressedTimeStream.h"
#include "anim/PhonemeKey.h"
#include "core/bits/BitBuffer.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

// The shared part of the three classes.
template <class T>
class CompressedPackedKeys : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueClassDescription() override;
    void SerializeIn(LinearAllocator* pContext) override;
    void* GetValuePtr() override { return &mCurrentValue; }
    // 1.0 when the key count in the first 14 bits of the key block is not 0.
    float GetContribution(float) override;

    CompressedTimeStream mTimes;
    BitBuffer mKeyBlock;
    T mCurrentValue{};
};

class CompressedVector3Keys2 : public CompressedPackedKeys<Vector3> {
public:
    MetaClassDescription* GetMetaClassDescription() override;
    // One member, "Baseclass_AnimationValueInterfaceBase"; no operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

class CompressedQuaternionKeys2 : public CompressedPackedKeys<Quaternion> {
public:
    MetaClassDescription* GetMetaClassDescription() override;
    static void InitMetaClassDescription(MetaClassDescription& d);
};

class CompressedPhonemeKeys : public CompressedPackedKeys<PhonemeKey> {
public:
    MetaClassDescription* GetMetaClassDescription() override;
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(CompressedVector3Keys2, "class CompressedVector3Keys2");
QV_META_TYPE_NAME(CompressedQuaternionKeys2, "class CompressedQuaternionKeys2");
QV_META_TYPE_NAME(CompressedPhonemeKeys, "class CompressedPhonemeKeys");
