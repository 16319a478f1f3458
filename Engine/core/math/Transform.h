#pragma once
// Rotation and translation: a point p maps to mRot * p + mTrans.
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

class MetaClassDescription;

struct Transform {
    Quaternion mRot;
    Vector3 mTrans;

    constexpr Transform() = default;
    constexpr Transform(const Quaternion& rot, const Vector3& trans) : mRot(rot), mTrans(trans) {}

    Vector3 Apply(const Vector3& p) const { return mRot * p + mTrans; }
    // Back into the local frame: the conjugate rotation of (p - mTrans).
    Vector3 ApplyInverse(const Vector3& p) const { return mRot.Conjugate() * (p - mTrans); }

    Transform Inverse() const
    {
        Quaternion inv = mRot.Conjugate();
        return Transform(inv, inv * -mTrans);
    }

    // parent * child: the child's transform carried into the parent's frame (the child applies
    // first), as world transforms are built from local ones.
    Transform operator*(const Transform& child) const
    {
        return Transform(mRot * child.mRot, mTrans + mRot * child.mTrans);
    }

    // Type description: members, class flags and installed operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Transform, "class Transform");
