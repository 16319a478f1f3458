// Type descriptions of the small value types: vectors, rotations, colours, transforms, boxes,
// spheres, ranges, rectangles and the flag word. Class flag 2 keeps a member of the type out of a
// length block; 4 carries no meaning of its own and is recorded with it.
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/math/BoundingBox.h"
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Sphere.h"
#include "core/math/Transform.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "meta/Flags.h"
#include "meta/MetaMembers.h"
#include "meta/MetaObjectFunctions.h"
#include "meta/MetaOperations.h"
#include "meta/Range.h"
#include "meta/Rect.h"
#include "meta/stream/MetaStream.h"

namespace {

constexpr uint32_t kValueFlags = 6;  // no length block, plus the recorded 4

// Installed for id 4 of Flags, where PerformOperation would otherwise find neither a function nor
// a default and answer eMetaOp_Fail.
MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// Text, stored form and equivalence of the float value types, through their own operations.
template <class T>
MetaOpResult ValueToString(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    *static_cast<String*>(pUserData) = static_cast<T*>(pObj)->ToString();
    return eMetaOp_Succeed;
}

// The user data must be a String. Success is answered for any text, so the result says nothing
// about how the text was understood.
template <class T>
MetaOpResult ValueFromString(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    static_cast<T*>(pObj)->FromString(*static_cast<const String*>(pUserData));
    return eMetaOp_Succeed;
}

// mpOther carries no type, so the caller must point it at another T. The verdict is in mbEqual,
// while the return value says that the comparison took place: success with mbEqual false means the
// values differ. A type without this operation gets the default, which answers failure instead.
template <class T>
MetaOpResult ValueEquivalence(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    auto* request = static_cast<MetaEquivalence*>(pUserData);
    request->mbEqual = static_cast<T*>(pObj)->IsEquivalent(*static_cast<const T*>(request->mpOther));
    return eMetaOp_Succeed;
}

// The little-endian floats one after the other; a short read leaves the value as it was.
template <class T>
MetaOpResult ValueSerialize(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    auto* s = static_cast<MetaStream*>(pUserData);
    auto* value = static_cast<T*>(pObj);
    // One buffer of T's stored size serves both directions, so a type used here has to supply
    // kStoredSize, WriteBytes and ReadBytes that agree with each other.
    uint8_t bytes[T::kStoredSize];
    if (s->IsWriting()) {
        value->WriteBytes(bytes);
        s->WriteData(bytes, (uint32_t)T::kStoredSize);
        return eMetaOp_Succeed;
    }
    if (s->ReadData(bytes, (uint32_t)T::kStoredSize) != T::kStoredSize)
        return eMetaOp_Fail;
    // A complete read can still fail here, if the type itself refuses the bytes.
    return value->ReadBytes(bytes, T::kStoredSize) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Float members in the order given: name and offset each.
void FloatMembers(MetaClassDescription& d, MetaMemberDescription* members,
                  std::initializer_list<std::pair<const char*, size_t>> fields)
{
    // The array passed in must have room for as many entries as there are fields. For Vector2, x
    // goes to entry 0 and y to entry 1, and the chain is then linked with a count of 2 taken from
    // the list itself.
    size_t i = 0;
    for (const auto& field : fields)
        Meta::SetMember(members[i++], d, field.first, field.second, &GetMetaClassDescription<float>);
    Meta::LinkMembers(d, members, fields.size());
}

// The descriptions point into these arrays, so they must outlive the set-up functions, and no two
// types may share one. Each size matches the count linked or installed below; a new member or
// operation has to change both.
MetaMemberDescription sVector2Members[2];
MetaMemberDescription sVector3Members[3];
MetaOperationDescription sVector3Ops[4];
MetaMemberDescription sQuaternionMembers[4];
MetaOperationDescription sQuaternionOps[4];
MetaMemberDescription sColorMembers[4];
MetaOperationDescription sColorOps[3];
MetaMemberDescription sTransformMembers[2];
MetaMemberDescription sBoxMembers[2];
MetaMemberDescription sSphereMembers[2];
MetaMemberDescription sRangeMembers[2];
MetaMemberDescription sRectMembers[4];
MetaMemberDescription sFlagsMembers[1];
MetaOperationDescription sFlagsOps[2];

// Only an int converts into a flag word; anything else leaves it as it was.
MetaOpResult FlagsConvertFrom(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    auto* source = static_cast<MetaTypedObject*>(pUserData);
    // The source type must be exactly int. An enum object is refused here even though the default
    // conversion would accept one for an int target.
    if (!source || !source->mpObject || source->mpDesc != GetMetaClassDescription<int>())
        return eMetaOp_Fail;
    // The bits are kept as they are, so -1 sets all 32 flags.
    static_cast<Flags*>(pObj)->mFlags = (uint32_t)*static_cast<const int*>(source->mpObject);
    return eMetaOp_Succeed;
}

// The object functions of int.
const MetaObjectFunctions kWordFunctions = {&Meta::NewZeroedWord, &Meta::EngineOperatorDelete,
                                            &Meta::ConstructWordZero, &Meta::CopyWord,
                                            &Meta::DestroyNothing, nullptr};

} // namespace

// Installs no operations, so requests on a Vector2 go to the defaults, which reach x and y through
// the member chain where they walk members.
void Vector2::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= kValueFlags;
    FloatMembers(d, sVector2Members, {{"x", offsetof(Vector2, x)}, {"y", offsetof(Vector2, y)}});
}

void Vector3::InitMetaClassDescription(MetaClassDescription& d)
{
    // Added with |= so that flags already set on the description survive.
    d.mFlags |= kValueFlags;
    FloatMembers(d, sVector3Members,
                                 {{"x", offsetof(Vector3, x)}, {"y", offsetof(Vector3, y)}, {"z", offsetof(Vector3, z)}});
    // With its own function under this id the vector is stored as one block of bytes, and the
    // default serialization does not run for it. Operations left out here, such as object state,
    // still walk the three floats.
    sVector3Ops[0] = {eMetaOpSerialize, &ValueSerialize<Vector3>, nullptr};
    sVector3Ops[1] = {eMetaOpToString, &ValueToString<Vector3>, nullptr};
    sVector3Ops[2] = {eMetaOpFromString, &ValueFromString<Vector3>, nullptr};
    sVector3Ops[3] = {eMetaOpEquivalence, &ValueEquivalence<Vector3>, nullptr};
    Meta::InstallOperations(d, sVector3Ops, 4);
}

void Quaternion::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= kValueFlags;
    // The chain follows the order of this list, with w last, and member walks visit the floats in
    // that order.
    FloatMembers(d, sQuaternionMembers,
                                    {{"x", offsetof(Quaternion, x)},
                                     {"y", offsetof(Quaternion, y)},
                                     {"z", offsetof(Quaternion, z)},
                                     {"w", offsetof(Quaternion, w)}});
    sQuaternionOps[0] = {eMetaOpSerialize, &ValueSerialize<Quaternion>, nullptr};
    sQuaternionOps[1] = {eMetaOpToString, &ValueToString<Quaternion>, nullptr};
    sQuaternionOps[2] = {eMetaOpFromString, &ValueFromString<Quaternion>, nullptr};
    sQuaternionOps[3] = {eMetaOpEquivalence, &ValueEquivalence<Quaternion>, nullptr};
    Meta::InstallOperations(d, sQuaternionOps, 4);
}

void Color::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= kValueFlags;
    FloatMembers(d, sColorMembers,
                               {{"r", offsetof(Color, r)},
                                {"g", offsetof(Color, g)},
                                {"b", offsetof(Color, b)},
                                {"a", offsetof(Color, a)}});
    // No serialize operation is installed, unlike for Vector3 and Quaternion, so a colour is
    // stored through the default. Text and comparison do use Color's own functions.
    sColorOps[0] = {eMetaOpToString, &ValueToString<Color>, nullptr};
    sColorOps[1] = {eMetaOpFromString, &ValueFromString<Color>, nullptr};
    sColorOps[2] = {eMetaOpEquivalence, &ValueEquivalence<Color>, nullptr};
    Meta::InstallOperations(d, sColorOps, 3);
}

void Transform::InitMetaClassDescription(MetaClassDescription& d)
{
    // The getters are passed as functions and not called here, so this set-up does not itself ask
    // for the Quaternion or Vector3 description. The rotation comes before the translation in
    // member walks.
    Meta::SetMember(sTransformMembers[0], d, "mRot", offsetof(Transform, mRot), &GetMetaClassDescription<Quaternion>);
    Meta::SetMember(sTransformMembers[1], d, "mTrans", offsetof(Transform, mTrans), &GetMetaClassDescription<Vector3>);
    Meta::LinkMembers(d, sTransformMembers, 2);
}

// Member walks nest here: the state of a box is taken from mMin with its x, y and z, then from
// mMax with the same three. The address of the last float is the box address plus the offset of
// mMax plus the offset of z.
void BoundingBox::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= MetaFlag_NoLengthBlock;
    Meta::SetMember(sBoxMembers[0], d, "mMin", offsetof(BoundingBox, mMin), &GetMetaClassDescription<Vector3>);
    Meta::SetMember(sBoxMembers[1], d, "mMax", offsetof(BoundingBox, mMax), &GetMetaClassDescription<Vector3>);
    Meta::LinkMembers(d, sBoxMembers, 2);
}

// Adds no class flags, so the length-block exemption that BoundingBox sets is not set here. The
// members differ in type: a Vector3, which brings its own operations, and a plain float.
void Sphere::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sSphereMembers[0], d, "mCenter", offsetof(Sphere, mCenter), &GetMetaClassDescription<Vector3>);
    Meta::SetMember(sSphereMembers[1], d, "mRadius", offsetof(Sphere, mRadius), &GetMetaClassDescription<float>);
    Meta::LinkMembers(d, sSphereMembers, 2);
}

void Range::InitMetaClassDescription(MetaClassDescription& d)
{
    // Adds flag 2 alone, without the 4 that the vector types record with it.
    d.mFlags |= MetaFlag_NoLengthBlock;
    Meta::SetMember(sRangeMembers[0], d, "min", offsetof(Range, min), &GetMetaClassDescription<int>);
    Meta::SetMember(sRangeMembers[1], d, "max", offsetof(Range, max), &GetMetaClassDescription<int>);
    Meta::LinkMembers(d, sRangeMembers, 2);
}

void Rect::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= MetaFlag_NoLengthBlock;
    // The chain runs left, right, top, bottom. A result that depends on the order of a member
    // walk, such as a running CRC, would change if these entries were swapped.
    Meta::SetMember(sRectMembers[0], d, "left", offsetof(Rect, left), &GetMetaClassDescription<int>);
    Meta::SetMember(sRectMembers[1], d, "right", offsetof(Rect, right), &GetMetaClassDescription<int>);
    Meta::SetMember(sRectMembers[2], d, "top", offsetof(Rect, top), &GetMetaClassDescription<int>);
    Meta::SetMember(sRectMembers[3], d, "bottom", offsetof(Rect, bottom), &GetMetaClassDescription<int>);
    Meta::LinkMembers(d, sRectMembers, 4);
}

void Flags::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= MetaFlag_NoLengthBlock;
    // These functions create, clear and copy exactly 4 bytes, so Flags has to remain a single
    // 32-bit word; a further field would be neither cleared nor copied.
    d.mpObjectFunctions = &kWordFunctions;
    // The word is described as an int although it is assigned as unsigned, so member walks treat
    // it with the operations of int.
    Meta::SetMember(sFlagsMembers[0], d, "mFlags", offsetof(Flags, mFlags), &GetMetaClassDescription<int>);
    Meta::LinkMembers(d, sFlagsMembers, 1);
    // Replaces the default conversion altogether: FlagsConvertFrom does not fall back to it, as
    // the one for Symbol does.
    sFlagsOps[0] = {eMetaOpConvertFrom, &FlagsConvertFrom, nullptr};
    sFlagsOps[1] = {4, &Succeed, nullptr};
    Meta::InstallOperations(d, sFlagsOps, 2);
}
