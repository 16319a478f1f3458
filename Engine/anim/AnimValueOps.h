#pragma once
// What the animated-value templates need to know of each value type: the value a track gives
// when it has no keys, whether compressed tracks keep their values in the animation's memory
// block, Interpolate<T> between two values, and the four-point Catmull-Rom segment
// (CatmullRomSetup, then CatmullRomEvaluate at u in [0, 1]; u = 0 gives P1 and u = 1 gives P2).
//
// Numeric types interpolate and follow the curve; bool switches and follows the curve as 0/1;
// texts and AnimOrChore switch at 0.5; handles take the later key, and P3 on curves; PhonemeKey
// holds the earlier key and gives the default key on curves.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "anim/AnimOrChore.h"
#include "anim/PhonemeKey.h"
#include "anim/ScriptEnum.h"
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "resources/cache/Handle.h"

template <class T>
struct AnimValueTraits {
    // Plain values sit in the animation's memory block; the others own heap memory.
    static constexpr bool kBlockStored = std::is_same_v<T, bool> || std::is_same_v<T, int> ||
                                         std::is_same_v<T, float> || std::is_same_v<T, Color> ||
                                         std::is_same_v<T, Vector3> || std::is_same_v<T, Quaternion>;

    static T NoKeysValue()
    {
        if constexpr (std::is_same_v<T, Quaternion>)
            return Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
        else if constexpr (std::is_same_v<T, Color>)
            return Color(0.0f, 0.0f, 0.0f, 0.0f);
        else
            return T{};
    }
};

namespace AnimCurve {
// A float truncated toward zero to an int. Key values and times come from files, so a result
// beyond the int range stops at its end and a NaN gives 0, where a plain conversion is undefined.
inline int TruncateToInt(float v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return (int)v;
}
} // namespace AnimCurve

// ---- Interpolate<T>(a, b, t): a at t = 0, b at t = 1; t may lie outside [0, 1]. ----

// Texts and references: a copy of a below 0.5, else of b.
template <class T>
struct InterpolateRule {
    static T Apply(const T& a, const T& b, float t) { return t < 0.5f ? a : b; }
};

template <>
struct InterpolateRule<float> {
    static float Apply(float a, float b, float t) { return a + (b - a) * t; }
};

// The integer difference scaled in floating point, plus a, truncated toward zero.
template <>
struct InterpolateRule<int> {
    static int Apply(int a, int b, float t)
    {
        return AnimCurve::TruncateToInt((float)((int64_t)b - a) * t + (float)a);
    }
};

template <>
struct InterpolateRule<Vector3> {
    static Vector3 Apply(const Vector3& a, const Vector3& b, float t)
    {
        using F = InterpolateRule<float>;
        return Vector3(F::Apply(a.x, b.x, t), F::Apply(a.y, b.y, t), F::Apply(a.z, b.z, t));
    }
};

template <>
struct InterpolateRule<Color> {
    static Color Apply(const Color& a, const Color& b, float t)
    {
        using F = InterpolateRule<float>;
        return Color(F::Apply(a.r, b.r, t), F::Apply(a.g, b.g, t), F::Apply(a.b, b.b, t), F::Apply(a.a, b.a, t));
    }
};

// Spherical, not renormalised.
template <>
struct InterpolateRule<Quaternion> {
    static Quaternion Apply(const Quaternion& a, const Quaternion& b, float t)
    {
        Quaternion out;
        a.Slerp(b, t, out);
        return out;
    }
};

template <>
struct InterpolateRule<PhonemeKey> {
    static PhonemeKey Apply(const PhonemeKey& a, const PhonemeKey&, float) { return a; }
};

// Handles take the later value whatever t is.
template <class X>
struct InterpolateRule<Handle<X>> {
    static Handle<X> Apply(const Handle<X>&, const Handle<X>& b, float) { return b; }
};

template <class T>
inline T Interpolate(const T& a, const T& b, float t)
{
    return InterpolateRule<T>::Apply(a, b, t);
}

// ---- Catmull-Rom segments ----

namespace AnimCurve {
inline float ClampUnit(float u) { return u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u); }

struct Cubic {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    void Setup(float p0, float p1, float p2, float p3)
    {
        a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
        b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
        c = -0.5f * p0 + 0.5f * p2;
        d = p1;
    }
    float Evaluate(float u) const { return ((a * u + b) * u + c) * u + d; }
};
} // namespace AnimCurve

// Texts: P1 below u = 0.5, else P2 (u unclamped).
template <class T>
struct CatmullRomSegment {
    void CatmullRomSetup(const T&, const T& p1, const T& p2, const T&)
    {
        mP1 = p1;
        mP2 = p2;
    }
    T CatmullRomEvaluate(float u) const { return u < 0.5f ? mP1 : mP2; }
    T mP1{}, mP2{};
};

template <>
struct CatmullRomSegment<float> {
    void CatmullRomSetup(float p0, float p1, float p2, float p3) { mCurve.Setup(p0, p1, p2, p3); }
    float CatmullRomEvaluate(float u) const { return mCurve.Evaluate(AnimCurve::ClampUnit(u)); }
    AnimCurve::Cubic mCurve;
};

// Coefficients and result truncated toward zero.
template <>
struct CatmullRomSegment<int> {
    void CatmullRomSetup(int p0, int p1, int p2, int p3)
    {
        a = AnimCurve::TruncateToInt(-0.5f * (float)p0 + 1.5f * (float)p1 - 1.5f * (float)p2 + 0.5f * (float)p3);
        b = AnimCurve::TruncateToInt((float)p0 - 2.5f * (float)p1 + 2.0f * (float)p2 - 0.5f * (float)p3);
        c = AnimCurve::TruncateToInt(-0.5f * (float)p0 + 0.5f * (float)p2);
        d = p1;
    }
    int CatmullRomEvaluate(float u) const
    {
        u = AnimCurve::ClampUnit(u);
        return AnimCurve::TruncateToInt((((float)a * u + (float)b) * u + (float)c) * u + (float)d);
    }
    int a = 0, b = 0, c = 0, d = 0;
};

// Coefficients of 0/1 values reduced to bool; true where the cubic is not zero.
template <>
struct CatmullRomSegment<bool> {
    void CatmullRomSetup(bool p0, bool p1, bool p2, bool p3)
    {
        float f0 = p0 ? 1.0f : 0.0f, f1 = p1 ? 1.0f : 0.0f, f2 = p2 ? 1.0f : 0.0f, f3 = p3 ? 1.0f : 0.0f;
        a = (-0.5f * f0 + 1.5f * f1 - 1.5f * f2 + 0.5f * f3) != 0.0f;
        b = (f0 - 2.5f * f1 + 2.0f * f2 - 0.5f * f3) != 0.0f;
        c = (-0.5f * f0 + 0.5f * f2) != 0.0f;
        d = p1;
    }
    bool CatmullRomEvaluate(float u) const
    {
        u = AnimCurve::ClampUnit(u);
        float fa = a ? 1.0f : 0.0f, fb = b ? 1.0f : 0.0f, fc = c ? 1.0f : 0.0f, fd = d ? 1.0f : 0.0f;
        return (((fa * u + fb) * u + fc) * u + fd) != 0.0f;
    }
    bool a = false, b = false, c = false, d = false;
};

template <>
struct CatmullRomSegment<Vector3> {
    void CatmullRomSetup(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3)
    {
        mX.Setup(p0.x, p1.x, p2.x, p3.x);
        mY.Setup(p0.y, p1.y, p2.y, p3.y);
        mZ.Setup(p0.z, p1.z, p2.z, p3.z);
    }
    Vector3 CatmullRomEvaluate(float u) const
    {
        u = AnimCurve::ClampUnit(u);
        return Vector3(mX.Evaluate(u), mY.Evaluate(u), mZ.Evaluate(u));
    }
    AnimCurve::Cubic mX, mY, mZ;
};

template <>
struct CatmullRomSegment<Color> {
    void CatmullRomSetup(const Color& p0, const Color& p1, const Color& p2, const Color& p3)
    {
        mR.Setup(p0.r, p1.r, p2.r, p3.r);
        mG.Setup(p0.g, p1.g, p2.g, p3.g);
        mB.Setup(p0.b, p1.b, p2.b, p3.b);
        mA.Setup(p0.a, p1.a, p2.a, p3.a);
    }
    Color CatmullRomEvaluate(float u) const
    {
        u = AnimCurve::ClampUnit(u);
        return Color(mR.Evaluate(u), mG.Evaluate(u), mB.Evaluate(u), mA.Evaluate(u));
    }
    AnimCurve::Cubic mR, mG, mB, mA;
};

// The recursive form of the same segment with slerps at every level, then normalised.
template <>
struct CatmullRomSegment<Quaternion> {
    void CatmullRomSetup(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3)
    {
        mP[0] = p0;
        mP[1] = p1;
        mP[2] = p2;
        mP[3] = p3;
    }
    Quaternion CatmullRomEvaluate(float u) const
    {
        u = AnimCurve::ClampUnit(u);
        Quaternion a1, a2, a3, b1, b2, q;
        mP[0].Slerp(mP[1], u + 1.0f, a1);
        mP[1].Slerp(mP[2], u, a2);
        mP[2].Slerp(mP[3], u - 1.0f, a3);
        a1.Slerp(a2, (u + 1.0f) * 0.5f, b1);
        a2.Slerp(a3, u * 0.5f, b2);
        b1.Slerp(b2, u, q);
        q.Normalize();
        return q;
    }
    Quaternion mP[4];
};

template <>
struct CatmullRomSegment<PhonemeKey> {
    void CatmullRomSetup(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&) {}
    PhonemeKey CatmullRomEvaluate(float) const { return PhonemeKey(); }
};

template <class X>
struct CatmullRomSegment<Handle<X>> {
    void CatmullRomSetup(const Handle<X>&, const Handle<X>&, const Handle<X>&, const Handle<X>& p3) { mP3 = p3; }
    Handle<X> CatmullRomEvaluate(float) const { return mP3; }
    Handle<X> mP3;
};
