// The script functions of 3D vectors: construction, arithmetic, lengths and distances,
// comparison, signed angles about the coordinate axes, rotation about an axis, the pitch and yaw
// of a direction, the distance of a point from a line and where a line meets a plane.
//
// Scripts hold vectors as tables with the fields x, y and z; a vector argument may also be a text
// in the Vector3 text form, and anything else reads as (0, 0, 0) after the reader's message.
// Script numbers were single precision when these functions were written, and every result
// depends on it: all arithmetic here is done on floats. The InPlace functions store their result
// into the table given as the first argument and return it; given anything else they raise the
// script error of the store.
#include <cmath>

#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "script/Lua50Compat.h"
#include "script/ScriptResults.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"

namespace {

constexpr float kMinLength = 1e-20f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
const Vector3 kAxisX(1.0f, 0.0f, 0.0f);
const Vector3 kAxisY(0.0f, 1.0f, 0.0f);
const Vector3 kAxisZ(0.0f, 0.0f, 1.0f);

Vector3 VectorArgument(lua_State* L, int index)
{
    Vector3 v;
    ScriptManager::GetVector3Parameter(L, index, v);
    return v;
}

float NumberArgument(lua_State* L, int index) { return Lua50::ToFloat(L, index); }

// Scaled to the length, unless it is too short to have a direction.
Vector3 ScaledToLength(const Vector3& v, float length)
{
    const float current = v.Length();
    if (current < kMinLength)
        return v;
    return v * (length / current);
}

// Multiplied by 1 divided by its length, unless it is too short to have a direction.
Vector3 Normalised(const Vector3& v)
{
    const float length = v.Length();
    if (length < kMinLength)
        return v;
    return v * (1.0f / length);
}

// The signed angle in radians from a to b about the axis.
float AngleAbout(const Vector3& axis, const Vector3& a, const Vector3& b)
{
    const Vector3 na = Normalised(a);
    const Vector3 nb = Normalised(b);
    return std::atan2(Dot(axis, Cross(na, nb)), Dot(na, nb));
}

int PushVectorResult(lua_State* L, const Vector3& v)
{
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, v);
    return 1;
}


// Stores x, y and z, in that order, into the first argument and returns it.
int StoreInFirstArgument(lua_State* L, const Vector3& v)
{
    lua_settop(L, 1);
    const float values[3] = {v.x, v.y, v.z};
    const ScriptManager::CachedKey keys[3] = {ScriptManager::kKeyX, ScriptManager::kKeyY, ScriptManager::kKeyZ};
    for (int i = 0; i < 3; ++i) {
        ScriptManager::PushCachedKey(L, keys[i]);
        lua_pushnumber(L, values[i]);
        lua_settable(L, 1);
    }
    return 1;
}

} // namespace

QV_SCRIPT_FUNCTION(MathVectors, MathPointLineDistance)
{
    const Vector3 p = VectorArgument(L, 1);
    const Vector3 a = VectorArgument(L, 2);
    const Vector3 b = VectorArgument(L, 3);
    const Vector3 e = b - a;
    const Vector3 c = Cross(e, a - p);
    return ReturnNumber(L, std::sqrt(Dot(c, c) / Dot(e, e)));
}

QV_SCRIPT_FUNCTION(MathVectors, MathRayPlaneIntersect)
{
    const Vector3 origin = VectorArgument(L, 1);
    const Vector3 direction = VectorArgument(L, 2);
    const Vector3 planePoint = VectorArgument(L, 3);
    const Vector3 planeNormal = VectorArgument(L, 4);
    const float d = -Dot(planeNormal, planePoint);
    const float f = Dot(planeNormal, direction);
    if (f == 0.0f)
        return PushVectorResult(L, Vector3());
    // The whole line: a plane behind the origin gives the point behind it.
    const float t = (Dot(planeNormal, origin) + d) / f;
    return PushVectorResult(L, origin - direction * t);
}

QV_SCRIPT_FUNCTION(MathVectors, MathDoRayAndPlaneIntersect)
{
    VectorArgument(L, 1);
    const Vector3 direction = VectorArgument(L, 2);
    VectorArgument(L, 3);
    const Vector3 planeNormal = VectorArgument(L, 4);
    return ReturnBoolean(L, Dot(planeNormal, direction) != 0.0f);
}

QV_SCRIPT_FUNCTION(MathVectors, MathRotateAroundAxis)
{
    const Vector3 v = VectorArgument(L, 1);
    const Vector3 axis = VectorArgument(L, 2);
    const float angle = NumberArgument(L, 3);
    // The axis is not normalised first: one whose length is not 1 changes the angle.
    const Quaternion q = Quaternion::FromAxisHalfAngle(axis, angle * kDegreesToRadians * 0.5f);
    const Vector3 u(q.x, q.y, q.z);
    const float w = q.w;
    const Vector3 rotated = v * (w * w - Dot(u, u)) + u * (2.0f * Dot(u, v)) + Cross(u, v) * (2.0f * w);
    return PushVectorResult(L, rotated);
}

QV_SCRIPT_FUNCTION(MathVectors, MathGetEulars)
{
    const Vector3 spherical = Vector3::DirectionToSpherical(VectorArgument(L, 1));
    return PushVectorResult(L, Vector3(spherical.z * kRadiansToDegrees, spherical.y * kRadiansToDegrees, 0.0f));
}

QV_SCRIPT_FUNCTION(MathVectors, Vector)
{
    const int count = lua_gettop(L);
    if (count >= 4)
        return count;
    Vector3 v;
    if (count == 1)
        v = VectorArgument(L, 1);
    else if (count == 2)
        v = Vector3(NumberArgument(L, 1), NumberArgument(L, 2), 0.0f);
    else if (count == 3)
        v = Vector3(NumberArgument(L, 1), NumberArgument(L, 2), NumberArgument(L, 3));
    return PushVectorResult(L, v);
}

QV_SCRIPT_FUNCTION(MathVectors, VectorSet)
{
    const Vector3 v(NumberArgument(L, 2), NumberArgument(L, 3), NumberArgument(L, 4));
    return StoreInFirstArgument(L, v);
}

QV_SCRIPT_FUNCTION(MathVectors, VectorIsFinite)
{
    // Only NaN counts: infinite components are finite here.
    const Vector3 v = VectorArgument(L, 1);
    return ReturnBoolean(L, !std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorGetPitchDelta)
{
    return ReturnNumber(L, AngleAbout(kAxisX, VectorArgument(L, 1), VectorArgument(L, 2)));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorGetYawDelta)
{
    return ReturnNumber(L, AngleAbout(kAxisY, VectorArgument(L, 1), VectorArgument(L, 2)));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorGetRollDelta)
{
    return ReturnNumber(L, AngleAbout(kAxisZ, VectorArgument(L, 1), VectorArgument(L, 2)));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorCompare)
{
    const Vector3 d = VectorArgument(L, 1) - VectorArgument(L, 2);
    return ReturnBoolean(L, d.x * d.x + d.y * d.y + d.z * d.z < 1e-8f);
}

QV_SCRIPT_FUNCTION(MathVectors, VectorSubtract)
{
    return PushVectorResult(L, VectorArgument(L, 1) - VectorArgument(L, 2));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorSubtractInPlace)
{
    return StoreInFirstArgument(L, VectorArgument(L, 1) - VectorArgument(L, 2));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorCross)
{
    return PushVectorResult(L, Cross(VectorArgument(L, 1), VectorArgument(L, 2)));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorCrossInPlace)
{
    return StoreInFirstArgument(L, Cross(VectorArgument(L, 1), VectorArgument(L, 2)));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorDot)
{
    return ReturnNumber(L, Dot(VectorArgument(L, 1), VectorArgument(L, 2)));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorDistance)
{
    return ReturnNumber(L, (VectorArgument(L, 1) - VectorArgument(L, 2)).Length());
}

QV_SCRIPT_FUNCTION(MathVectors, VectorDistanceSq)
{
    return ReturnNumber(L, (VectorArgument(L, 1) - VectorArgument(L, 2)).LengthSquared());
}

QV_SCRIPT_FUNCTION(MathVectors, VectorLength) { return ReturnNumber(L, VectorArgument(L, 1).Length()); }

QV_SCRIPT_FUNCTION(MathVectors, VectorLengthSq) { return ReturnNumber(L, VectorArgument(L, 1).LengthSquared()); }

QV_SCRIPT_FUNCTION(MathVectors, VectorAdd)
{
    return PushVectorResult(L, VectorArgument(L, 1) + VectorArgument(L, 2));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorAddInPlace)
{
    return StoreInFirstArgument(L, VectorArgument(L, 1) + VectorArgument(L, 2));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorScale)
{
    return PushVectorResult(L, VectorArgument(L, 1) * NumberArgument(L, 2));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorScaleInPlace)
{
    return StoreInFirstArgument(L, VectorArgument(L, 1) * NumberArgument(L, 2));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorNegate) { return PushVectorResult(L, VectorArgument(L, 1) * -1.0f); }

QV_SCRIPT_FUNCTION(MathVectors, VectorNegateInPlace)
{
    return StoreInFirstArgument(L, VectorArgument(L, 1) * -1.0f);
}

QV_SCRIPT_FUNCTION(MathVectors, VectorNormalize)
{
    const float length = lua_gettop(L) >= 2 ? NumberArgument(L, 2) : 1.0f;
    return PushVectorResult(L, ScaledToLength(VectorArgument(L, 1), length));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorNormalizeInPlace)
{
    return StoreInFirstArgument(L, ScaledToLength(VectorArgument(L, 1), 1.0f));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorSetLength)
{
    return PushVectorResult(L, ScaledToLength(VectorArgument(L, 1), NumberArgument(L, 2)));
}

QV_SCRIPT_FUNCTION(MathVectors, VectorSetLengthInPlace)
{
    return StoreInFirstArgument(L, ScaledToLength(VectorArgument(L, 1), NumberArgument(L, 2)));
}
