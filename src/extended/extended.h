// The 80-bit extended real of every world quantity, velocity and sprite formula: a sign, a 15-bit
// exponent and a 64-bit significand with an explicit integer bit; each operation rounds once to
// nearest, ties to even, as the x87 does at 64-bit precision. On x86 it is the hardware long
// double; elsewhere (or with QV_SOFT_EXTENDED) our own arithmetic over 64-bit integers, with the
// same bits for every input. Nothing below it but the standard library.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if !defined(QV_SOFT_EXTENDED) && !(defined(__i386__) || defined(__x86_64__))
#define QV_SOFT_EXTENDED 1
#endif

// The arithmetic operators: in the software form always inline, as its operations are.
#if defined(QV_SOFT_EXTENDED)
#include "extended/extended_soft.h"
#define QV_EXTENDED_OPERATOR QV_XSOFT_INLINE
#else
#define QV_EXTENDED_OPERATOR inline
#include <array>
#include <bit>
#include <cmath>
#include <limits>
static_assert(std::numeric_limits<long double>::digits == 64,
              "on x86 the extended real is the x87's long double");
#endif

// The stored form of an extended real, as the x87 keeps it in memory.
struct TExtendedBits {
    std::uint64_t Significand;  // the integer bit is bit 63
    std::uint16_t SignExponent; // sign in bit 15, biased exponent (bias 16383) below it
};

class Extended {
  public:
    constexpr Extended() = default; // +0

    // Every 8- to 64-bit integer and every float and double converts exactly.
    template <std::integral I>
    constexpr Extended(I value) : v_(FromInteger(value)) {} // NOLINT(google-explicit-constructor)
    // Explicit: a double literal such as 0.1 is not the extended real nearest to 0.1 (use 0.1_x).
    template <std::floating_point F>
    requires(sizeof(F) <= sizeof(double)) constexpr explicit Extended(F value)
        : v_(FromFloating(static_cast<double>(value))) {}

    static constexpr Extended FromBits(TExtendedBits bits);
    static constexpr Extended Infinity() { return FromBits({1ull << 63, 0x7FFF}); }
    // The x87's default NaN, the result of an invalid operation.
    static constexpr Extended DefaultNaN() { return FromBits({3ull << 62, 0xFFFF}); }
    static constexpr Extended Max() { return FromBits({~0ull, 0x7FFE}); }
    static constexpr Extended DenormMin() { return FromBits({1, 0}); }
    constexpr TExtendedBits Bits() const;

    // Rounded to nearest, ties to even, once (never through another format).
    constexpr double ToDouble() const;
    constexpr float ToFloat() const;
    constexpr explicit operator double() const { return ToDouble(); }
    constexpr explicit operator float() const { return ToFloat(); }
    // Toward zero, as the x87's truncating store: out of range or NaN gives the integer
    // indefinite (the most negative value).
    constexpr std::int64_t TruncToInt64() const;
    constexpr std::int32_t TruncToInt32() const;

    friend constexpr Extended operator+(Extended a, Extended b);
    friend constexpr Extended operator-(Extended a, Extended b);
    friend constexpr Extended operator*(Extended a, Extended b);
    friend constexpr Extended operator/(Extended a, Extended b);
    friend constexpr Extended operator-(Extended a);
    friend constexpr bool operator==(Extended a, Extended b);
    friend constexpr bool operator<(Extended a, Extended b);
    friend constexpr bool operator<=(Extended a, Extended b);
    friend constexpr bool operator>(Extended a, Extended b) { return b < a; }
    friend constexpr bool operator>=(Extended a, Extended b) { return b <= a; }
    // NaN is unequal to everything, itself included.
    friend constexpr bool operator!=(Extended a, Extended b) { return !(a == b); }

    QV_EXTENDED_OPERATOR constexpr Extended& operator+=(Extended b) { return *this = *this + b; }
    QV_EXTENDED_OPERATOR constexpr Extended& operator-=(Extended b) { return *this = *this - b; }
    QV_EXTENDED_OPERATOR constexpr Extended& operator*=(Extended b) { return *this = *this * b; }
    QV_EXTENDED_OPERATOR constexpr Extended& operator/=(Extended b) { return *this = *this / b; }

    friend constexpr Extended Sqrt(Extended x);
    // The integer part, toward zero, as an extended real (exact).
    friend constexpr Extended TruncValue(Extended x);
    friend constexpr bool IsNan(Extended x);
    friend constexpr bool IsInf(Extended x);
    friend constexpr bool SignBit(Extended x);
    friend constexpr Extended Abs(Extended x);

  private:
#if defined(QV_SOFT_EXTENDED)
    using Value = xsoft::TBits;
    template <typename I> static constexpr Value FromInteger(I value) {
        if constexpr (std::is_signed_v<I>)
            return xsoft::FromInt64(static_cast<std::int64_t>(value));
        else
            return xsoft::FromUint64(static_cast<std::uint64_t>(value));
    }
    static constexpr Value FromFloating(double value) {
        return xsoft::FromDouble(value);
    }
#else
    using Value = long double;
    template <typename I> static constexpr Value FromInteger(I value) {
        return static_cast<long double>(value);
    }
    static constexpr Value FromFloating(double value) {
        return value;
    }
#endif
    struct Raw {};
    constexpr Extended(Raw, Value value) : v_(value) {}
    Value v_{};
};

// ---- Hardware form ------------------------------------------------------------------------------
#if !defined(QV_SOFT_EXTENDED)

// The x87 stores the significand in the first 8 bytes and the sign and exponent in the next 2, both
// little-endian; the rest of the long double's size is padding.
using TLongDoubleImage = std::array<std::uint8_t, sizeof(long double)>;

constexpr Extended Extended::FromBits(TExtendedBits bits) {
    TLongDoubleImage image{};
    for (std::size_t i = 0; i < 8; ++i)
        image[i] = static_cast<std::uint8_t>(bits.Significand >> (8 * i));
    image[8] = static_cast<std::uint8_t>(bits.SignExponent);
    image[9] = static_cast<std::uint8_t>(bits.SignExponent >> 8);
    return {Raw{}, std::bit_cast<long double>(image)};
}
constexpr TExtendedBits Extended::Bits() const {
    const auto image = std::bit_cast<TLongDoubleImage>(v_);
    std::uint64_t significand = 0;
    for (std::size_t i = 8; i-- > 0;)
        significand = (significand << 8) | image[i];
    return {significand, static_cast<std::uint16_t>(image[8] | (image[9] << 8))};
}
constexpr double Extended::ToDouble() const {
    return static_cast<double>(v_);
}
constexpr float Extended::ToFloat() const {
    return static_cast<float>(v_);
}
constexpr std::int64_t Extended::TruncToInt64() const {
    // A C++ cast out of range is undefined; the x87 store gives the indefinite value, and so do we.
    if (!(v_ > -9223372036854775809.0L && v_ < 9223372036854775808.0L)) return INT64_MIN;
    return static_cast<std::int64_t>(v_);
}
constexpr std::int32_t Extended::TruncToInt32() const {
    if (!(v_ > -2147483649.0L && v_ < 2147483648.0L)) return INT32_MIN;
    return static_cast<std::int32_t>(v_);
}
constexpr Extended operator+(Extended a, Extended b) {
    return {Extended::Raw{}, a.v_ + b.v_};
}
constexpr Extended operator-(Extended a, Extended b) {
    return {Extended::Raw{}, a.v_ - b.v_};
}
constexpr Extended operator*(Extended a, Extended b) {
    return {Extended::Raw{}, a.v_ * b.v_};
}
constexpr Extended operator/(Extended a, Extended b) {
    return {Extended::Raw{}, a.v_ / b.v_};
}
constexpr Extended operator-(Extended a) {
    return {Extended::Raw{}, -a.v_};
}
constexpr bool operator==(Extended a, Extended b) {
    return a.v_ == b.v_;
}
constexpr bool operator<(Extended a, Extended b) {
    return a.v_ < b.v_;
}
constexpr bool operator<=(Extended a, Extended b) {
    return a.v_ <= b.v_;
}
// clang folds neither builtin at compile time, and says so unless told; GCC folds both.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-constexpr"
#endif
constexpr Extended Sqrt(Extended x) {
    return {Extended::Raw{}, __builtin_sqrtl(x.v_)};
}
constexpr Extended TruncValue(Extended x) {
    return {Extended::Raw{}, __builtin_truncl(x.v_)};
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
constexpr bool IsNan(Extended x) {
    return x.v_ != x.v_;
}
constexpr bool IsInf(Extended x) {
    return x.v_ == std::numeric_limits<long double>::infinity() ||
           x.v_ == -std::numeric_limits<long double>::infinity();
}
constexpr bool SignBit(Extended x) {
    return (x.Bits().SignExponent & 0x8000u) != 0;
}
constexpr Extended Abs(Extended x) {
    return SignBit(x) ? -x : x;
}

// ---- Software form ------------------------------------------------------------------------------
#else

constexpr Extended Extended::FromBits(TExtendedBits bits) {
    return {Raw{}, xsoft::Canonical({bits.Significand, bits.SignExponent})};
}
constexpr TExtendedBits Extended::Bits() const {
    return {v_.Significand, v_.SignExponent};
}
constexpr double Extended::ToDouble() const {
    return xsoft::ToDouble(v_);
}
constexpr float Extended::ToFloat() const {
    return xsoft::ToFloat(v_);
}
constexpr std::int64_t Extended::TruncToInt64() const {
    return xsoft::TruncToInt64(v_);
}
constexpr std::int32_t Extended::TruncToInt32() const {
    return xsoft::TruncToInt32(v_);
}
QV_EXTENDED_OPERATOR constexpr Extended operator+(Extended a, Extended b) {
    return {Extended::Raw{}, xsoft::Add(a.v_, b.v_)};
}
QV_EXTENDED_OPERATOR constexpr Extended operator-(Extended a, Extended b) {
    return {Extended::Raw{}, xsoft::Sub(a.v_, b.v_)};
}
QV_EXTENDED_OPERATOR constexpr Extended operator*(Extended a, Extended b) {
    return {Extended::Raw{}, xsoft::Mul(a.v_, b.v_)};
}
QV_EXTENDED_OPERATOR constexpr Extended operator/(Extended a, Extended b) {
    return {Extended::Raw{}, xsoft::Div(a.v_, b.v_)};
}
constexpr Extended operator-(Extended a) {
    return {Extended::Raw{}, xsoft::Negate(a.v_)};
}
constexpr bool operator==(Extended a, Extended b) {
    return xsoft::Equal(a.v_, b.v_);
}
constexpr bool operator<(Extended a, Extended b) {
    return xsoft::Less(a.v_, b.v_);
}
constexpr bool operator<=(Extended a, Extended b) {
    return xsoft::LessEqual(a.v_, b.v_);
}
constexpr Extended Sqrt(Extended x) {
    return {Extended::Raw{}, xsoft::Sqrt(x.v_)};
}
constexpr Extended TruncValue(Extended x) {
    return {Extended::Raw{}, xsoft::TruncValue(x.v_)};
}
constexpr bool IsNan(Extended x) {
    return xsoft::IsNan(x.v_);
}
constexpr bool IsInf(Extended x) {
    return xsoft::IsInf(x.v_);
}
constexpr bool SignBit(Extended x) {
    return (x.v_.SignExponent & 0x8000u) != 0;
}
constexpr Extended Abs(Extended x) {
    return {Extended::Raw{}, xsoft::Abs(x.v_)};
}

#endif

// ---- Decimal constants --------------------------------------------------------------------------
// 0.29_x is the extended real nearest to 0.29, as the literal 0.29L is on the x87: up to 19
// significant digits times or over a power of ten up to 10^27 (5^27 still fits 64 bits, so the
// power is exact), one multiplication or division, so one rounding. 2.5e-6_x works too. Evaluated
// by the compiler, on every platform.
namespace extended_literal {
consteval Extended Parse(const char* text) {
    std::uint64_t digits = 0;
    int significant = 0;
    int exponent = 0;
    bool afterPoint = false;
    const char* c = text;
    for (; *c != '\0' && *c != 'e' && *c != 'E'; ++c) {
        if (*c == '\'') continue;
        if (*c == '.') {
            afterPoint = true;
            continue;
        }
        if (*c < '0' || *c > '9') throw "only plain decimal digits, a point and an exponent";
        if (digits != 0 || *c != '0') ++significant;
        if (significant > 19) throw "at most 19 significant digits";
        digits = digits * 10 + static_cast<std::uint64_t>(*c - '0');
        if (afterPoint) --exponent;
    }
    if (*c != '\0') {
        ++c;
        const bool negative = *c == '-';
        if (*c == '-' || *c == '+') ++c;
        int written = 0;
        for (; *c != '\0'; ++c) {
            if (*c < '0' || *c > '9') throw "a bad exponent";
            written = written * 10 + (*c - '0');
            if (written > 1000) throw "a bad exponent";
        }
        exponent += negative ? -written : written;
    }
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude > 27) throw "the power of ten must lie within 10^-27 .. 10^27";
    Extended power = 1;
    for (int i = 0; i < magnitude; ++i)
        power *= 10;
    return exponent < 0 ? Extended(digits) / power : Extended(digits) * power;
}
} // namespace extended_literal

consteval Extended operator""_x(const char* text) {
    return extended_literal::Parse(text);
}
