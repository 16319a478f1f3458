/*
 * Supplies the per-type handlers behind the reflection operations on bool, the numeric types,
 * String, DebugString and Vector3, and installs them on the type descriptions. A handler takes the
 * object as its first argument and the operation's own data as its last: a String, a CRC state, a
 * comparison record, an interpolation record or a typed source object. Each installer binds one
 * operation to a list of types, and InstallIntrinsics runs the installers in sequence. Conversion
 * goes through a neutral Number, so a source type and a destination type never need a handler
 * written for the pair. ToString enters from the caller's side and dispatches through the type's
 * description.
 */
#include "meta/MetaIntrinsics.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/math/Vector3.h"
#include "meta/DebugString.h"
#include "meta/Flags.h"
#include "meta/MetaOperations.h"
#include "meta/MetaShell.h"
#include "meta/stream/MetaSerialize.h"

namespace Meta {

namespace {

// "long" and "unsigned long" hold 32-bit values whatever the width of the C++ type.
template <class T>
int32_t AsInt32(const void* p)
{
    // Reads the whole T and then narrows, so the low 32 bits survive: an unsigned 4294967295 comes
    // out as -1, while an unsigned char 200 stays 200.
    return (int32_t)*static_cast<const T*>(p);
}

// The format must consume exactly one int; "%d" needs at most 11 characters plus the terminator,
// for -2147483648.
String Format(const char* fmt, int32_t v)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), fmt, v);
    return String(buf);
}

// ---- ToString ----
MetaOpResult ToStringBool(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = *static_cast<bool*>(p) ? "True" : "False";
    return eMetaOp_Succeed;
}
// Prints the signed 32-bit view of the value, so an unsigned int 4294967295 becomes "-1".
// FromStringInt turns that text back into the same bits.
template <class T>
MetaOpResult ToStringD(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = Format("%d", AsInt32<T>(p));
    return eMetaOp_Succeed;
}
MetaOpResult ToStringFloat(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    // "%f" writes large values out in full: the greatest float takes 39 digits before the point
    // and six after it, which is why the buffer is far larger than the one for integers.
    char buf[512];
    std::snprintf(buf, sizeof(buf), "%f", (double)*static_cast<float*>(p));
    *static_cast<String*>(u) = buf;
    return eMetaOp_Succeed;
}
MetaOpResult ToStringString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = *static_cast<String*>(p);
    return eMetaOp_Succeed;
}

// ---- FromString ----
MetaOpResult FromStringBool(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    // The match is exact and case-sensitive, and includes the "True" that ToStringBool writes.
    // Other text, such as "yes" or an empty string, stores false and still succeeds.
    const String& s = *static_cast<String*>(u);
    bool value = false;
    for (const char* t : {"true", "1", "True", "TRUE", "t", "T"})
        if (s == t) {
            value = true;
            break;
        }
    *static_cast<bool*>(p) = value;
    return eMetaOp_Succeed;
}

// The runtime's text-to-int: blanks, an optional sign, digits; saturates on overflow.
int32_t TextToInt(const char* text)
{
    // Parsing stops at the first character that is not a digit, so "12abc" gives 12 and text
    // without digits gives 0. Text beyond 64 bits comes back as the long long limit and is then
    // clamped below.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return (int32_t)v;
}

// The runtime's base-10 text-to-unsigned on 32 bits: a minus negates the result.
uint32_t TextToUnsigned32(const char* text)
{
    // Blanks and the sign are consumed by hand so that the range check sees the bare magnitude;
    // strtoull would apply the minus itself in 64 bits, and "-1" would then look too large for 32.
    const char* s = text;
    // The range from tab to carriage return also covers newline, vertical tab and form feed.
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 10);
    // strtoull accepts a sign of its own, so a second one, as in "--5", has to be turned away
    // here; it gives 0, as does text without digits.
    if (end == s || *s == '-' || *s == '+')
        return 0;
    // Saturation comes before negation: "-4294967296" gives 4294967295, not a negated value.
    if (errno == ERANGE || v > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    // Unsigned subtraction wraps, so "-1" gives 4294967295 and "-0" gives 0.
    uint32_t r = (uint32_t)v;
    return negative ? (uint32_t)(0u - r) : r;
}

// Both int and unsigned int go through the signed parser, so its limits hold for both: as unsigned
// int, "-1" stores 4294967295 and "3000000000" stores 2147483647.
template <class T>
MetaOpResult FromStringInt(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<T*>(p) = (T)(uint32_t)TextToInt(static_cast<String*>(u)->c_str());
    return eMetaOp_Succeed;
}
// Uses the unsigned parser, so "3000000000" is stored as it stands. The 32-bit result leaves the
// upper half zero where unsigned long is 64 bits wide.
MetaOpResult FromStringULong(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<unsigned long*>(p) = TextToUnsigned32(static_cast<String*>(u)->c_str());
    return eMetaOp_Succeed;
}
MetaOpResult FromStringFloat(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<float*>(p) = (float)std::strtod(static_cast<String*>(u)->c_str(), nullptr);
    return eMetaOp_Succeed;
}
MetaOpResult FromStringString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(p) = *static_cast<String*>(u);
    return eMetaOp_Succeed;
}

// Leaves the object and the operation data untouched and reports success.
MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

// ---- ObjectState: fold the value's stored bytes into the running CRC ----
template <class T, class Stored = T>
MetaOpResult ObjectStateBytes(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    // The running CRC is both the seed and the result, so the final value depends on the order in
    // which an object's members are visited.
    auto* state = static_cast<MetaObjectState*>(u);
    // Converting to Stored first fixes how many bytes are hashed: a long given as int32_t
    // contributes four bytes on every platform, whatever sizeof(long) is.
    Stored v = (Stored)*static_cast<T*>(p);
    state->mCrc = ComputeCRC32(state->mCrc, &v, sizeof(v));
    return eMetaOp_Succeed;
}
MetaOpResult ObjectStateString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* state = static_cast<MetaObjectState*>(u);
    const String& s = *static_cast<String*>(p);
    // Just the characters are folded in, without the length or a terminator.
    state->mCrc = ComputeCRC32(state->mCrc, s.data(), (uint32_t)s.size());
    return eMetaOp_Succeed;
}

// ---- Equivalence: bit patterns, so 0.0 and -0.0 differ ----
template <class T>
MetaOpResult EquivalenceBytes(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    // The answer travels in mbEqual; the return value says only that the comparison ran. mpOther
    // must point to an object of the same T, since sizeof(T) bytes are read from it. Two NaNs with
    // identical bits count as equal.
    auto* eq = static_cast<MetaEquivalence*>(u);
    eq->mbEqual = std::memcmp(p, eq->mpOther, sizeof(T)) == 0;
    return eMetaOp_Succeed;
}
MetaOpResult EquivalenceString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* eq = static_cast<MetaEquivalence*>(u);
    eq->mbEqual = *static_cast<String*>(p) == *static_cast<const String*>(eq->mpOther);
    return eMetaOp_Succeed;
}

// ---- Interpolate ----
// Truncates toward zero; values outside the int range saturate instead of overflowing.
int32_t TruncateToInt32(float f)
{
    // Only a NaN differs from itself. It has to be caught first because it would fail both range
    // tests below and reach the cast, whose result would be undefined.
    if (!(f == f))
        return 0;
    // The bound is 2 to the 31st because INT32_MAX has no exact float; the next float below it is
    // 2147483520, which the cast can hold.
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return (int32_t)f;
}
MetaOpResult InterpolateFloat(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    // The object holds the start value and receives the result in place. mT is not clamped, so a
    // factor above 1 runs past the target. From 10 to 20 with mT 0.25 the result is 12.5.
    auto* in = static_cast<MetaInterpolate*>(u);
    float& v = *static_cast<float*>(p);
    v = v + (*static_cast<const float*>(in->mpTarget) - v) * in->mT;
    return eMetaOp_Succeed;
}
MetaOpResult InterpolateInt(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* in = static_cast<MetaInterpolate*>(u);
    int& v = *static_cast<int*>(p);
    // Subtracting as unsigned wraps where a signed difference could overflow, as from -2000000000
    // to 2000000000.
    int32_t diff = (int32_t)((uint32_t)*static_cast<const int*>(in->mpTarget) - (uint32_t)v);
    // The step, not the sum, is truncated, so movement rounds toward the start value: from 10 to
    // 20 at 0.25 the step 2.5 becomes 2 and gives 12, and from 20 to 10 it gives 18. Steps pass
    // through float, which holds integers exactly only up to 16777216.
    v = (int)((uint32_t)TruncateToInt32((float)diff * in->mT) + (uint32_t)v);
    return eMetaOp_Succeed;
}
MetaOpResult InterpolateULong(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* in = static_cast<MetaInterpolate*>(u);
    auto& v = *static_cast<unsigned long*>(p);
    uint32_t cur = (uint32_t)v;
    // Taking the difference as signed lets the value move down as well as up: from 20 to 10 it is
    // -10. It also picks the shorter way round the 32-bit circle, so from 4294967295 to 1 it is 2.
    int32_t diff = (int32_t)((uint32_t)*static_cast<const unsigned long*>(in->mpTarget) - cur);
    // The sum is cut to 32 bits before it is stored, so a wrap past zero does not spill into the
    // upper half of a 64-bit unsigned long.
    v = (uint32_t)(cur + (uint32_t)TruncateToInt32((float)diff * in->mT));
    return eMetaOp_Succeed;
}
template <class T>
MetaOpResult InterpolateStep(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* in = static_cast<MetaInterpolate*>(u);
    // Values that cannot be blended switch halfway: below 0.5 the start value stays, from 0.5 on
    // the target is copied. The negated test makes a NaN factor take the target too.
    if (!(in->mT < 0.5f))
        *static_cast<T*>(p) = *static_cast<const T*>(in->mpTarget);
    return eMetaOp_Succeed;
}

MetaOpResult InterpolateVector3(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    auto* in = static_cast<MetaInterpolate*>(u);
    Vector3& v = *static_cast<Vector3*>(p);
    const Vector3& target = *static_cast<const Vector3*>(in->mpTarget);
    v.x = v.x + (target.x - v.x) * in->mT;
    v.y = v.y + (target.y - v.y) * in->mT;
    v.z = v.z + (target.z - v.z) * in->mT;
    return eMetaOp_Succeed;
}

// ---- ConvertFrom: the numeric types convert into each other by value ----
// A number read from any intrinsic numeric type: integers keep their two's-complement bits and
// their signedness, floating values their double value. "long" and "unsigned long" are 32-bit.
struct Number {
    // Selects the live field: mFloating when true, mBits when false.
    bool mbFloating = false;
    // Matters when mBits is turned into a double; narrowing to an integer works on the bits alone.
    bool mbSigned = false;
    // Widened to 64 bits, by sign extension for signed sources and with zeros for unsigned ones.
    uint64_t mBits = 0;
    double mFloating = 0.0;
};

template <class T>
Number IntegerNumber(T v)
{
    Number n;
    n.mbSigned = std::is_signed_v<T>;
    // Going through int64_t spreads the sign: a short -1 fills all 64 bits, while an unsigned
    // short 65535 stays 65535. Any narrower integer can then be cut from the low bits.
    n.mBits = std::is_signed_v<T> ? (uint64_t)(int64_t)v : (uint64_t)v;
    return n;
}

// Recognises the source type by the identity of its description pointer. Returns false, leaving
// out untouched, for a null object, a null description or a type that is not listed, which lets
// the caller try other conversions.
bool ReadNumber(const void* p, MetaClassDescription* d, Number& out)
{
    if (!p || !d)
        return false;
    // A bool is normalised to an unsigned 0 or 1.
    if (d == GetMetaClassDescription<bool>())
        out = IntegerNumber<uint8_t>(*static_cast<const bool*>(p) ? 1 : 0);
    else if (d == GetMetaClassDescription<char>())
        out = IntegerNumber(*static_cast<const char*>(p));
    else if (d == GetMetaClassDescription<unsigned char>())
        out = IntegerNumber(*static_cast<const unsigned char*>(p));
    else if (d == GetMetaClassDescription<short>())
        out = IntegerNumber(*static_cast<const short*>(p));
    else if (d == GetMetaClassDescription<unsigned short>())
        out = IntegerNumber(*static_cast<const unsigned short*>(p));
    else if (d == GetMetaClassDescription<int>())
        out = IntegerNumber(*static_cast<const int*>(p));
    else if (d == GetMetaClassDescription<unsigned int>())
        out = IntegerNumber(*static_cast<const unsigned int*>(p));
    else if (d == GetMetaClassDescription<long>())
        out = IntegerNumber(AsInt32<long>(p));
    else if (d == GetMetaClassDescription<unsigned long>())
        out = IntegerNumber((uint32_t)*static_cast<const unsigned long*>(p));
    else if (d == GetMetaClassDescription<unsigned long long>())
        out = IntegerNumber(*static_cast<const unsigned long long*>(p));
    else if (d == GetMetaClassDescription<float>()) {
        // Clears whatever the caller's Number held before, so no integer fields linger beside the
        // floating value.
        out = Number{};
        out.mbFloating = true;
        out.mFloating = *static_cast<const float*>(p);
    } else if (d == GetMetaClassDescription<double>()) {
        out = Number{};
        out.mbFloating = true;
        out.mFloating = *static_cast<const double*>(p);
    } else {
        return false;
    }
    return true;
}

double AsDouble(const Number& n)
{
    if (n.mbFloating)
        return n.mFloating;
    // The signed route is needed for negative sources: the bits of an int -1 read as unsigned
    // would give about 1.8e19 instead of -1.0.
    return n.mbSigned ? (double)(int64_t)n.mBits : (double)n.mBits;
}

// An integer of the stored width W: integers wrap to the width, floating values truncate toward
// zero and saturate at the ends of the range (a NaN gives 0).
template <class W>
W ToInteger(const Number& n)
{
    // Keeps the low bits: 300 into an unsigned char gives 44, and -1 into an unsigned short gives
    // 65535.
    if (!n.mbFloating)
        return (W)n.mBits;
    double f = n.mFloating;
    if (std::isnan(f))
        return 0;
    // Both limits are tested before the cast because converting an out-of-range floating value to
    // an integer is undefined. For an unsigned W every negative value ends here as 0.
    if (f <= (double)std::numeric_limits<W>::min())
        return std::numeric_limits<W>::min();
    // For 64-bit unsigned the limit rounds up to 2 to the 64th as a double; testing with >= keeps
    // that value, which does not fit, away from the cast.
    if (f >= (double)std::numeric_limits<W>::max())
        return std::numeric_limits<W>::max();
    // Only values strictly inside the range arrive here: -3.9 into an int gives -3.
    return (W)f;
}

// Writes the Number as a T. The long types go through their 32-bit forms, so an unsigned long long
// 5000000000 stored into a long becomes 705032704.
template <class T>
void StoreNumber(void* p, const Number& n)
{
    // Tests against zero rather than narrowing, so 0.25 and 256 both become true; a NaN is unequal
    // to zero and becomes true as well.
    if constexpr (std::is_same_v<T, bool>) {
        *static_cast<bool*>(p) = n.mbFloating ? n.mFloating != 0.0 : n.mBits != 0;
    } else if constexpr (std::is_same_v<T, float>) {
        // A NaN fails both range comparisons and passes through the plain cast as a NaN.
        double f = AsDouble(n);
        // Beyond the float range the value becomes the infinity of its sign.
        if (f > (double)FLT_MAX)
            *static_cast<float*>(p) = std::numeric_limits<float>::infinity();
        else if (f < -(double)FLT_MAX)
            *static_cast<float*>(p) = -std::numeric_limits<float>::infinity();
        else
            *static_cast<float*>(p) = (float)f;
    } else if constexpr (std::is_same_v<T, double>) {
        *static_cast<double*>(p) = AsDouble(n);
    } else if constexpr (std::is_same_v<T, long>) {
        *static_cast<long*>(p) = ToInteger<int32_t>(n);
    } else if constexpr (std::is_same_v<T, unsigned long>) {
        *static_cast<unsigned long*>(p) = ToInteger<uint32_t>(n);
    } else {
        *static_cast<T*>(p) = ToInteger<T>(n);
    }
}

// Any intrinsic number converts by value; int also takes the word of a Flags. Other sources go to
// the default conversion (an enum's value into int), which reports what it cannot convert.
template <class T>
MetaOpResult ConvertFromNumber(void* p, MetaClassDescription* d, MetaMemberDescription* m, void* u)
{
    auto* src = static_cast<MetaTypedObject*>(u);
    if (!src)
        return eMetaOp_Fail;
    Number n;
    // Numbers are tried first; only when the source is not one does control go on to the Flags
    // case and then the default conversion.
    if (ReadNumber(src->mpObject, src->mpDesc, n)) {
        StoreNumber<T>(p, n);
        return eMetaOp_Succeed;
    }
    // Compiled for int destinations alone, so a Flags converted to any other numeric type goes to
    // the default conversion.
    if constexpr (std::is_same_v<T, int>) {
        if (src->mpObject && src->mpDesc == GetMetaClassDescription<Flags>()) {
            // Copying bytes reads the word without treating the Flags object as an integer type.
            uint32_t word;
            std::memcpy(&word, src->mpObject, 4);
            *static_cast<int*>(p) = (int)word;
            return eMetaOp_Succeed;
        }
    }
    // The original arguments are passed on unchanged, and nothing has been written to the
    // destination by then.
    return MetaOperation_ConvertFrom(p, d, m, u);
}

} // namespace

// A type gets a handler only from the installers that name it, so supporting another intrinsic
// type means going through each list, not just one.
void InstallIntrinsics()
{
    InstallIntrinsicSerialize();
    InstallIntrinsicToString();
    InstallIntrinsicFromString();
    InstallIntrinsicOp14();
    InstallIntrinsicObjectState();
    InstallIntrinsicEquivalence();
    InstallIntrinsicInterpolate();
    InstallIntrinsicConvertFrom();
}

// The integer entries share one template that prints 32 bits. char, short, double and unsigned
// long long have no entry here.
void InstallIntrinsicToString()
{
    InstallOperation<bool, eMetaOpToString>(&ToStringBool);
    InstallOperation<int, eMetaOpToString>(&ToStringD<int>);
    InstallOperation<unsigned int, eMetaOpToString>(&ToStringD<unsigned int>);
    InstallOperation<unsigned char, eMetaOpToString>(&ToStringD<unsigned char>);
    InstallOperation<unsigned short, eMetaOpToString>(&ToStringD<unsigned short>);
    InstallOperation<long, eMetaOpToString>(&ToStringD<long>);
    InstallOperation<unsigned long, eMetaOpToString>(&ToStringD<unsigned long>);
    InstallOperation<float, eMetaOpToString>(&ToStringFloat);
    InstallOperation<String, eMetaOpToString>(&ToStringString);

    // DebugString is described twice; each description links a record of its own. A record
    // already linked keeps its link, so a second run changes nothing.
    static MetaOperationDescription sDebugStringToString[2];
    // ToStringString reads the object as a String, so a DebugString has to remain usable as one.
    // The records are static because the descriptions keep links to them after this function
    // returns.
    MetaClassDescription* debugStrings[2] = {GetMetaClassDescription<DebugString>(),
                                             GetSecondDebugStringDescription()};
    for (int i = 0; i < 2; ++i)
        InstallOperation(*debugStrings[i], sDebugStringToString[i], eMetaOpToString, &ToStringString);
}

// The list is shorter than the one for ToString: unsigned char, unsigned short and long can be
// printed by a handler from this code but have no parsing counterpart here.
void InstallIntrinsicFromString()
{
    InstallOperation<bool, eMetaOpFromString>(&FromStringBool);
    InstallOperation<int, eMetaOpFromString>(&FromStringInt<int>);
    InstallOperation<unsigned int, eMetaOpFromString>(&FromStringInt<unsigned int>);
    InstallOperation<unsigned long, eMetaOpFromString>(&FromStringULong);
    InstallOperation<float, eMetaOpFromString>(&FromStringFloat);
    InstallOperation<String, eMetaOpFromString>(&FromStringString);
    InstallOperation<DebugString, eMetaOpFromString>(&FromStringString);
}

// Gives int and float a handler for operation 14 that does nothing but succeed.
void InstallIntrinsicOp14()
{
    InstallOperation<int, 14>(&Succeed);
    InstallOperation<float, 14>(&Succeed);
}

// The two long types name a 32-bit stored type, which keeps their contribution to the CRC at four
// bytes.
void InstallIntrinsicObjectState()
{
    InstallOperation<bool, eMetaOpObjectState>(&ObjectStateBytes<bool>);
    InstallOperation<char, eMetaOpObjectState>(&ObjectStateBytes<char>);
    InstallOperation<unsigned char, eMetaOpObjectState>(&ObjectStateBytes<unsigned char>);
    InstallOperation<short, eMetaOpObjectState>(&ObjectStateBytes<short>);
    InstallOperation<unsigned short, eMetaOpObjectState>(&ObjectStateBytes<unsigned short>);
    InstallOperation<int, eMetaOpObjectState>(&ObjectStateBytes<int>);
    InstallOperation<long, eMetaOpObjectState>(&ObjectStateBytes<long, int32_t>);
    InstallOperation<unsigned long, eMetaOpObjectState>(&ObjectStateBytes<unsigned long, uint32_t>);
    InstallOperation<float, eMetaOpObjectState>(&ObjectStateBytes<float>);
    InstallOperation<double, eMetaOpObjectState>(&ObjectStateBytes<double>);
    InstallOperation<unsigned long long, eMetaOpObjectState>(&ObjectStateBytes<unsigned long long>);
    InstallOperation<String, eMetaOpObjectState>(&ObjectStateString);
}

void InstallIntrinsicEquivalence()
{
    InstallOperation<bool, eMetaOpEquivalence>(&EquivalenceBytes<bool>);
    InstallOperation<char, eMetaOpEquivalence>(&EquivalenceBytes<char>);
    InstallOperation<unsigned char, eMetaOpEquivalence>(&EquivalenceBytes<unsigned char>);
    InstallOperation<short, eMetaOpEquivalence>(&EquivalenceBytes<short>);
    InstallOperation<unsigned short, eMetaOpEquivalence>(&EquivalenceBytes<unsigned short>);
    InstallOperation<int, eMetaOpEquivalence>(&EquivalenceBytes<int>);
    InstallOperation<long, eMetaOpEquivalence>(&EquivalenceBytes<long>);
    InstallOperation<unsigned long, eMetaOpEquivalence>(&EquivalenceBytes<unsigned long>);
    InstallOperation<float, eMetaOpEquivalence>(&EquivalenceBytes<float>);
    InstallOperation<double, eMetaOpEquivalence>(&EquivalenceBytes<double>);
    InstallOperation<String, eMetaOpEquivalence>(&EquivalenceString);
}

// Numbers and vectors blend, whereas bool and String switch at the halfway point.
void InstallIntrinsicInterpolate()
{
    InstallOperation<float, eMetaOpInterpolate>(&InterpolateFloat);
    InstallOperation<int, eMetaOpInterpolate>(&InterpolateInt);
    InstallOperation<unsigned long, eMetaOpInterpolate>(&InterpolateULong);
    InstallOperation<bool, eMetaOpInterpolate>(&InterpolateStep<bool>);
    InstallOperation<String, eMetaOpInterpolate>(&InterpolateStep<String>);
    InstallOperation<Vector3, eMetaOpInterpolate>(&InterpolateVector3);
}

// These are the same twelve types that ReadNumber recognises. A new numeric type needs a branch
// there to serve as a source and an entry here to serve as a destination.
void InstallIntrinsicConvertFrom()
{
    InstallOperation<bool, eMetaOpConvertFrom>(&ConvertFromNumber<bool>);
    InstallOperation<char, eMetaOpConvertFrom>(&ConvertFromNumber<char>);
    InstallOperation<unsigned char, eMetaOpConvertFrom>(&ConvertFromNumber<unsigned char>);
    InstallOperation<short, eMetaOpConvertFrom>(&ConvertFromNumber<short>);
    InstallOperation<unsigned short, eMetaOpConvertFrom>(&ConvertFromNumber<unsigned short>);
    InstallOperation<int, eMetaOpConvertFrom>(&ConvertFromNumber<int>);
    InstallOperation<unsigned int, eMetaOpConvertFrom>(&ConvertFromNumber<unsigned int>);
    InstallOperation<long, eMetaOpConvertFrom>(&ConvertFromNumber<long>);
    InstallOperation<unsigned long, eMetaOpConvertFrom>(&ConvertFromNumber<unsigned long>);
    InstallOperation<float, eMetaOpConvertFrom>(&ConvertFromNumber<float>);
    InstallOperation<double, eMetaOpConvertFrom>(&ConvertFromNumber<double>);
    InstallOperation<unsigned long long, eMetaOpConvertFrom>(&ConvertFromNumber<unsigned long long>);
}

// The const_cast is needed because operations take a mutable object pointer; the ToString handlers
// above only read through it.
template <class T>
MetaOpResult ToString(String& out, const T& value)
{
    return PerformOperation(const_cast<T*>(&value), GetMetaClassDescription<T>(), nullptr, eMetaOpToString, &out);
}
// The template body is visible only in this source file, so callers elsewhere can link just these
// three instantiations; another type needs its own line here.
template MetaOpResult ToString<int>(String&, const int&);
template MetaOpResult ToString<float>(String&, const float&);
template MetaOpResult ToString<unsigned long long>(String&, const unsigned long long&);

} // namespace Meta
