// The 80-bit extended real over 64-bit integers, bit for bit what the x87 gives at 64-bit
// precision, round to nearest: one rounding per operation, the full 15-bit exponent range,
// denormals, signed zeros and the x87's NaN rules. Every operation ends in RoundPack, which holds
// the rounding rules. Operands are canonical (what Canonical and every operation return).
//
// Division and square root take a first estimate from double arithmetic, its exact integer
// remainder and one correction from that remainder, which gives the quotient or root to within
// 2^-36 of a unit; only when that lies near a rounding boundary does the exact remainder of the
// final quotient or root decide, so the bits never depend on the estimate.
// QV_XSOFT_PORTABLE builds the 64-bit-only form of the 128-bit helpers even where the compiler
// has unsigned __int128 (the unit tests build both).
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#if defined(__SIZEOF_INT128__) && !defined(QV_XSOFT_PORTABLE)
#define QV_XSOFT_INT128 1
#endif

// The common path of an operation is a few dozen instructions: a call around it would cost as
// much again, and the compilers' heuristics keep the larger operations out of line. The rare
// paths (zeros, denormals, infinities, NaNs, exact remainders) stay out of line and out of the
// way. WebAssembly is left to the compiler: forced there, the module grew by two thirds and ran
// no faster.
#if defined(__GNUC__) || defined(__clang__)
#define QV_XSOFT_COLD [[gnu::cold, gnu::noinline]]
#else
#define QV_XSOFT_COLD
#endif
#if (defined(__GNUC__) || defined(__clang__)) && !defined(__wasm__)
#define QV_XSOFT_INLINE [[gnu::always_inline]] inline
#else
#define QV_XSOFT_INLINE inline
#endif

namespace xsoft {

struct TBits {
    std::uint64_t Significand;  // the integer bit is bit 63
    std::uint16_t SignExponent; // sign in bit 15, biased exponent (bias 16383) below it
};

namespace detail {

// std::bit_cast, which the C++ library of older Emscripten releases lacks.
template <typename To, typename From> constexpr To BitCast(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}

inline constexpr std::uint64_t kTop = 0x8000000000000000u;
inline constexpr std::uint64_t kQuiet = 0x4000000000000000u;
inline constexpr int kBias = 16383;
inline constexpr int kMaxExp = 0x7FFF;
inline constexpr TBits kDefaultNan{0xC000000000000000u, 0xFFFF};

// ---- 128-bit helpers ----------------------------------------------------------------------------
struct U128 {
    std::uint64_t Hi;
    std::uint64_t Lo;
};

#if defined(QV_XSOFT_INT128)
__extension__ typedef unsigned __int128 Native128;
constexpr Native128 ToNative(U128 x) {
    return (static_cast<Native128>(x.Hi) << 64) | x.Lo;
}
constexpr U128 FromNative(Native128 x) {
    return {static_cast<std::uint64_t>(x >> 64), static_cast<std::uint64_t>(x)};
}
constexpr U128 Mul64(std::uint64_t a, std::uint64_t b) {
    return FromNative(static_cast<Native128>(a) * b);
}
constexpr U128 Add128(U128 a, U128 b) {
    return FromNative(ToNative(a) + ToNative(b));
}
constexpr U128 Sub128(U128 a, U128 b) {
    return FromNative(ToNative(a) - ToNative(b));
}
#else
constexpr U128 Mul64(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
    const std::uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
    const std::uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
}
constexpr U128 Add128(U128 a, U128 b) {
    const std::uint64_t lo = a.Lo + b.Lo;
    return {a.Hi + b.Hi + (lo < a.Lo ? 1u : 0u), lo};
}
constexpr U128 Sub128(U128 a, U128 b) {
    return {a.Hi - b.Hi - (a.Lo < b.Lo ? 1u : 0u), a.Lo - b.Lo};
}
#endif

constexpr bool Less128(U128 a, U128 b) {
    return a.Hi < b.Hi || (a.Hi == b.Hi && a.Lo < b.Lo);
}
constexpr bool Negative128(U128 a) {
    return (a.Hi >> 63) != 0;
}

// Right shift by any amount; every bit shifted out is ORed into bit 0 (the sticky bit).
constexpr U128 ShiftRightJam128(U128 x, unsigned n) {
    if (n == 0) return x;
    if (n < 64) {
        const std::uint64_t lost = x.Lo << (64 - n);
        return {x.Hi >> n, (x.Hi << (64 - n)) | (x.Lo >> n) | (lost != 0 ? 1u : 0u)};
    }
    if (n == 64) return {0, x.Hi | (x.Lo != 0 ? 1u : 0u)};
    if (n < 128) {
        const std::uint64_t lost = (x.Hi << (128 - n)) | x.Lo;
        return {0, (x.Hi >> (n - 64)) | (lost != 0 ? 1u : 0u)};
    }
    return {0, (x.Hi | x.Lo) != 0 ? 1u : 0u};
}

constexpr U128 ShiftLeft128(U128 x, unsigned n) {
    if (n == 0) return x;
    if (n < 64) return {(x.Hi << n) | (x.Lo >> (64 - n)), x.Lo << n};
    return {x.Lo << (n - 64), 0};
}

// ---- Fields -------------------------------------------------------------------------------------
constexpr int ExpOf(TBits x) {
    return x.SignExponent & 0x7FFF;
}
constexpr std::uint16_t SignOf(TBits x) {
    return static_cast<std::uint16_t>(x.SignExponent & 0x8000u);
}
constexpr TBits Pack(std::uint16_t sign, int exp, std::uint64_t significand) {
    return {significand, static_cast<std::uint16_t>(sign | static_cast<unsigned>(exp))};
}
constexpr bool IsNanBits(TBits x) {
    return ExpOf(x) == kMaxExp && (x.Significand << 1) != 0;
}
constexpr bool IsSignalling(TBits x) {
    return IsNanBits(x) && (x.Significand & kQuiet) == 0;
}
constexpr TBits Quiet(TBits x) {
    return {x.Significand | kQuiet, x.SignExponent};
}
constexpr TBits Infinity(std::uint16_t sign) {
    return Pack(sign, kMaxExp, kTop);
}
constexpr TBits Zero(std::uint16_t sign) {
    return Pack(sign, 0, 0);
}
// Both operands finite, non-zero and normal: the common path of every operation.
constexpr bool BothNormal(TBits a, TBits b) {
    return static_cast<unsigned>(ExpOf(a) - 1) < kMaxExp - 1 &&
           static_cast<unsigned>(ExpOf(b) - 1) < kMaxExp - 1;
}

// The x87's choice between two operands when one of them at least is a NaN: a quiet NaN before a
// signalling one, then the larger significand, then the positive sign; the result is quiet.
constexpr TBits PropagateNan(TBits a, TBits b) {
    const bool aNan = IsNanBits(a), bNan = IsNanBits(b);
    if (!bNan) return Quiet(a);
    if (!aNan) return Quiet(b);
    const bool aSignalling = IsSignalling(a), bSignalling = IsSignalling(b);
    if (aSignalling != bSignalling) return aSignalling ? Quiet(b) : Quiet(a);
    if (a.Significand != b.Significand) return Quiet(a.Significand > b.Significand ? a : b);
    return Quiet(SignOf(a) == 0 ? a : b);
}

// A finite non-zero value as a significand with bit 63 set and an exponent that may lie below 1
// (denormals normalized).
struct Unpacked {
    std::uint64_t Significand;
    int Exp;
};
constexpr Unpacked Normalize(TBits x) {
    const int exp = ExpOf(x);
    if (exp != 0) return {x.Significand, exp};
    const int shift = std::countl_zero(x.Significand);
    return {x.Significand << shift, 1 - shift};
}

// RoundPack outside the normal range: an overflow to infinity, or a value below the normal range
// shifted into the denormal position and rounded once; a carry into bit 63 makes the smallest
// normal (exponent field 1).
QV_XSOFT_COLD constexpr TBits RoundPackOutside(std::uint16_t sign, int exp,
                                               std::uint64_t significand, std::uint64_t extra) {
    if (exp >= kMaxExp) return Infinity(sign);
    const U128 shifted = ShiftRightJam128({significand, extra}, static_cast<unsigned>(1 - exp));
    significand = shifted.Hi;
    extra = shifted.Lo;
    const bool up = extra > kTop || (extra == kTop && (significand & 1) != 0);
    if (up) ++significand;
    return Pack(sign, (significand & kTop) != 0 ? 1 : 0, significand);
}

// Rounds (significand + extra / 2^64) * 2^(exp - bias - 63) to 64 bits, to nearest, ties to even.
// significand has bit 63 set unless the value is below the normal range; extra's top bit is the
// guard bit and its other bits are sticky.
QV_XSOFT_INLINE constexpr TBits RoundPack(std::uint16_t sign, int exp, std::uint64_t significand,
                                          std::uint64_t extra) {
    if (static_cast<unsigned>(exp - 1) < kMaxExp - 1) [[likely]] {
        // Up when the guard bit is set and the sticky bits or the last bit are (ties to even).
        const std::uint64_t up =
            (extra >> 63) & (((extra << 1) != 0 ? 1u : 0u) | (significand & 1));
        significand += up;
        if (significand == 0) [[unlikely]] {
            significand = kTop;
            if (++exp == kMaxExp) return Infinity(sign);
        }
        return Pack(sign, exp, significand);
    }
    return RoundPackOutside(sign, exp, significand, extra);
}

QV_XSOFT_INLINE constexpr TBits AddMagnitudes(TBits a, TBits b, std::uint16_t sign, bool subtract) {
    // Order by magnitude, a >= b, by selection rather than a branch: which operand is larger is
    // a coin toss in most arithmetic.
    const int expA = ExpOf(a), expB = ExpOf(b);
    const bool swap = (expA < expB) | ((expA == expB) & (a.Significand < b.Significand));
    const TBits larger{swap ? b.Significand : a.Significand,
                       swap ? b.SignExponent : a.SignExponent};
    const TBits smaller{swap ? a.Significand : b.Significand,
                        swap ? a.SignExponent : b.SignExponent};
    a = larger;
    b = smaller;
    sign = static_cast<std::uint16_t>(sign ^ ((swap & subtract) ? 0x8000u : 0u));
    const Unpacked ua = Normalize(a), ub = Normalize(b);
    const int distance = ua.Exp - ub.Exp;
    int exp = ua.Exp;
    if (distance < 64) [[likely]] {
        // b aligned to a within 128 bits, exactly.
        const std::uint64_t bHi = ub.Significand >> distance;
        const std::uint64_t bLo = distance == 0 ? 0 : ub.Significand << ((64 - distance) & 63);
        if (!subtract) {
            std::uint64_t hi = ua.Significand + bHi, lo = bLo;
            if (hi < ua.Significand) { // carry out of bit 63: one place right, keeping a sticky bit
                lo = (lo >> 1) | (hi << 63) | (lo & 1);
                hi = (hi >> 1) | kTop;
                ++exp;
            }
            return RoundPack(sign, exp, hi, lo);
        }
        const std::uint64_t lo = 0 - bLo;
        const std::uint64_t hi = ua.Significand - bHi - (bLo != 0 ? 1u : 0u);
        if ((hi & kTop) != 0) return RoundPack(sign, exp, hi, lo);
        if (hi == 0 && lo == 0) return Zero(0);
        const int shift = hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(lo);
        const U128 norm = ShiftLeft128({hi, lo}, static_cast<unsigned>(shift));
        return RoundPack(sign, exp - shift, norm.Hi, norm.Lo);
    }
    // b lies wholly below a's last bit: a sticky bit keeps what is left of it.
    const U128 big{ua.Significand, 0};
    const U128 small = ShiftRightJam128({ub.Significand, 0}, static_cast<unsigned>(distance));
    if (!subtract) return RoundPack(sign, exp, ua.Significand, small.Lo); // no carry possible
    const U128 diff = Sub128(big, small);
    const int shift = std::countl_zero(diff.Hi); // 0 or 1
    const U128 norm = ShiftLeft128(diff, static_cast<unsigned>(shift));
    return RoundPack(sign, exp - shift, norm.Hi, norm.Lo);
}

// AddSub when an operand is zero, a denormal, infinite or a NaN.
QV_XSOFT_COLD constexpr TBits AddSubOutside(TBits a, TBits b, std::uint16_t signB) {
    const int expA = ExpOf(a), expB = ExpOf(b);
    const std::uint16_t signA = SignOf(a);
    const bool differ = signA != signB;
    if (expA == kMaxExp || expB == kMaxExp) {
        if (IsNanBits(a) || IsNanBits(b)) return PropagateNan(a, b);
        if (expA == kMaxExp && expB == kMaxExp) return differ ? kDefaultNan : Infinity(signA);
        return expA == kMaxExp ? Infinity(signA) : Infinity(signB);
    }
    const bool zeroA = a.Significand == 0, zeroB = b.Significand == 0;
    if (zeroA && zeroB) return Zero(differ ? 0 : signA);
    if (zeroB) return a;
    if (zeroA) return {b.Significand, static_cast<std::uint16_t>(signB | expB)};
    return AddMagnitudes(a, b, signA, differ);
}

// a + b, or a - b when subtract (b's sign flipped), for canonical operands.
QV_XSOFT_INLINE constexpr TBits AddSub(TBits a, TBits b, bool subtract) {
    const std::uint16_t signA = SignOf(a);
    const std::uint16_t signB = static_cast<std::uint16_t>(SignOf(b) ^ (subtract ? 0x8000u : 0u));
    if (BothNormal(a, b)) [[likely]]
        return AddMagnitudes(a, b, signA, signA != signB);
    return AddSubOutside(a, b, signB);
}

inline constexpr double kTwo64 = 18446744073709551616.0;
inline constexpr double kTwo63 = 9223372036854775808.0;
inline constexpr double kTwo47 = 140737488355328.0;

// Conversions for estimates only, through the signed conversions that every processor has in one
// instruction: half of x (its last bit lost), and e clamped into [2^63, 2^64).
constexpr double HalfOf(std::uint64_t x) {
    return static_cast<double>(static_cast<std::int64_t>(x >> 1));
}
constexpr std::uint64_t FromEstimate(double e) {
    e = e < kTwo63 ? kTwo63 : e;
    e = e > kTwo64 - 4096.0 ? kTwo64 - 4096.0 : e;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(e - kTwo63)) + kTop;
}
// q + delta kept within [2^63, 2^64), where the exact quotients and roots lie, so that the unit
// steps after it never wrap around.
constexpr std::uint64_t AddClamped(std::uint64_t q, std::int64_t delta) {
    if (delta >= 0) {
        const std::uint64_t r = q + static_cast<std::uint64_t>(delta);
        return r < q ? ~std::uint64_t{0} : r;
    }
    const std::uint64_t down = ~static_cast<std::uint64_t>(delta) + 1;
    return q - kTop < down ? kTop : q - down;
}

// The first 64 bits of a quotient or root from a correction term: the exact value is q0 + delta,
// and correction approximates delta (|delta| < 2^15) to within 2^-36.
struct Approximation {
    std::uint64_t Floor;    // floor(q0 + correction), within one unit of the exact floor
    std::uint32_t Fraction; // the fraction below it, in units of 2^-32
};
constexpr Approximation Refine(std::uint64_t q0, double scaledCorrection) {
    // scaledCorrection is the correction times 2^32. Adding 2^47 leaves its bits down to 2^-32 of
    // a unit in the integer part (rounded at 2^-5 of that), and positive, so that the truncating
    // conversion floors.
    const auto t = static_cast<std::int64_t>(scaledCorrection + kTwo47) - (std::int64_t{1} << 47);
    return {q0 + static_cast<std::uint64_t>(t >> 32), static_cast<std::uint32_t>(t)};
}
// Far from a rounding boundary (an integer or a half) the approximation's floor and fraction are
// the exact ones: the fraction decides the guard bit and, being non-zero, the sticky bit.
constexpr bool Decided(std::uint32_t fraction) {
    constexpr std::uint32_t kMargin = 1u << 12;
    return ((fraction + kMargin) & 0x7FFFFFFFu) >= 2 * kMargin;
}
constexpr std::uint64_t ExtraOf(std::uint32_t fraction) {
    return (static_cast<std::uint64_t>(fraction >> 31) << 63) | 1u;
}

// q = floor(n / d) and n - q*d for n < d * 2^64, d with bit 63 set, q with bit 63 set, from a
// q within a unit or two of it.
struct QuotientRemainder {
    std::uint64_t Quotient;
    std::uint64_t Remainder;
};
constexpr QuotientRemainder Divide128(U128 n, std::uint64_t d, std::uint64_t q) {
    U128 r = Sub128(n, Mul64(q, d));
    while (Negative128(r)) {
        --q;
        r = Add128(r, {0, d});
    }
    while (r.Hi != 0 || r.Lo >= d) {
        ++q;
        r = Sub128(r, {0, d});
    }
    return {q, r.Lo};
}

constexpr double SqrtEstimate(double x) {
    if (std::is_constant_evaluated()) {
        // Newton from a guess within a factor of two (x lies in [2^126, 2^128)).
        double r = kTwo64 * 0.75;
        for (int i = 0; i < 8; ++i)
            r = 0.5 * (r + x / r);
        return r;
    }
    return __builtin_sqrt(x);
}

// Rounds a finite value to a binary format of `bits` significand bits (implicit bit included),
// smallest normal exponent minExp and largest maxExp; returns the format's bits below the sign.
constexpr std::uint64_t RoundToBinary(std::uint64_t significand, int exp, int bits, int minExp,
                                      int maxExp) {
    // significand has bit 63 set; the value is significand * 2^(exp - 63) with exp unbiased.
    const int fraction = bits - 1;
    int shift = 64 - bits;
    if (exp < minExp) shift += minExp - exp;
    if (shift > 64) return 0;
    const std::uint64_t kept = shift == 64 ? 0 : significand >> shift;
    const std::uint64_t rest =
        shift == 64 ? significand : significand & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    std::uint64_t q = kept + ((rest > half || (rest == half && (kept & 1) != 0)) ? 1u : 0u);
    if (exp < minExp) return q; // a denormal, or the smallest normal after a carry
    if (q >> bits != 0) {
        q >>= 1;
        ++exp;
    }
    if (exp > maxExp) return static_cast<std::uint64_t>(2 * maxExp + 1) << fraction; // infinity
    const std::uint64_t biased = static_cast<std::uint64_t>(exp + maxExp);
    return (biased << fraction) | (q & ((std::uint64_t{1} << fraction) - 1));
}

} // namespace detail

// ---- Loading and conversions --------------------------------------------------------------------
constexpr TBits Canonical(TBits x) {
    using namespace detail;
    const int exp = ExpOf(x);
    if (exp == 0) {
        if ((x.Significand & kTop) != 0)
            return Pack(SignOf(x), 1, x.Significand); // pseudo-denormal
        return x;
    }
    if ((x.Significand & kTop) == 0) return kDefaultNan; // unnormal, pseudo-infinity, pseudo-NaN
    if (IsNanBits(x)) return Quiet(x);
    return x;
}

constexpr TBits FromUint64(std::uint64_t value) {
    if (value == 0) return {0, 0};
    const int shift = std::countl_zero(value);
    return detail::Pack(0, detail::kBias + 63 - shift, value << shift);
}

constexpr TBits FromInt64(std::int64_t value) {
    const std::uint64_t magnitude =
        value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    TBits r = FromUint64(magnitude);
    if (value < 0) r.SignExponent |= 0x8000u;
    return r;
}

constexpr TBits FromDouble(double value) {
    using namespace detail;
    const auto bits = BitCast<std::uint64_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 48) & 0x8000u);
    const int exp = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFu;
    if (exp == 0x7FF) {
        if (fraction == 0) return Infinity(sign);
        return Pack(sign, kMaxExp, kTop | kQuiet | (fraction << 11)); // NaNs load quiet
    }
    if (exp == 0) {
        if (fraction == 0) return Zero(sign);
        const int shift = std::countl_zero(fraction);
        return Pack(sign, kBias - 1023 + 1 - (shift - 11), fraction << shift);
    }
    return Pack(sign, exp - 1023 + kBias, kTop | (fraction << 11));
}

constexpr double ToDouble(TBits x) {
    using namespace detail;
    const std::uint64_t sign = static_cast<std::uint64_t>(SignOf(x)) << 48;
    const int exp = ExpOf(x);
    if (exp == kMaxExp) {
        if ((x.Significand << 1) == 0) return BitCast<double>(sign | 0x7FF0000000000000u);
        return BitCast<double>(sign | 0x7FF8000000000000u |
                               ((x.Significand >> 11) & 0xFFFFFFFFFFFFFu));
    }
    if (x.Significand == 0) return BitCast<double>(sign);
    const Unpacked u = Normalize(x);
    return BitCast<double>(sign | RoundToBinary(u.Significand, u.Exp - kBias, 53, -1022, 1023));
}

constexpr float ToFloat(TBits x) {
    using namespace detail;
    const std::uint32_t sign = static_cast<std::uint32_t>(SignOf(x)) << 16;
    const int exp = ExpOf(x);
    if (exp == kMaxExp) {
        if ((x.Significand << 1) == 0) return BitCast<float>(sign | 0x7F800000u);
        return BitCast<float>(sign | 0x7FC00000u |
                              static_cast<std::uint32_t>((x.Significand >> 40) & 0x7FFFFFu));
    }
    if (x.Significand == 0) return BitCast<float>(sign);
    const Unpacked u = Normalize(x);
    return BitCast<float>(sign | static_cast<std::uint32_t>(
                                     RoundToBinary(u.Significand, u.Exp - kBias, 24, -126, 127)));
}

constexpr std::int64_t TruncToInt64(TBits x) {
    using namespace detail;
    const int exp = ExpOf(x) - kBias;
    if (exp < 0) return 0;
    if (exp >= 63) return INT64_MIN; // out of range, infinities and NaNs; -2^63 itself too
    const std::uint64_t magnitude = x.Significand >> (63 - exp);
    return SignOf(x) != 0 ? -static_cast<std::int64_t>(magnitude)
                          : static_cast<std::int64_t>(magnitude);
}

constexpr std::int32_t TruncToInt32(TBits x) {
    using namespace detail;
    const int exp = ExpOf(x) - kBias;
    if (exp < 0) return 0;
    if (exp >= 31) return INT32_MIN;
    const auto magnitude = static_cast<std::int32_t>(x.Significand >> (63 - exp));
    return SignOf(x) != 0 ? -magnitude : magnitude;
}

// ---- Arithmetic ---------------------------------------------------------------------------------
constexpr TBits Negate(TBits x) {
    return {x.Significand, static_cast<std::uint16_t>(x.SignExponent ^ 0x8000u)};
}
constexpr TBits Abs(TBits x) {
    return {x.Significand, static_cast<std::uint16_t>(x.SignExponent & 0x7FFFu)};
}

QV_XSOFT_INLINE constexpr TBits Add(TBits a, TBits b) {
    return detail::AddSub(a, b, false);
}
QV_XSOFT_INLINE constexpr TBits Sub(TBits a, TBits b) {
    return detail::AddSub(a, b, true);
}

namespace detail {
// The product of two finite non-zero values, unpacked.
QV_XSOFT_INLINE constexpr TBits MulUnpacked(std::uint16_t sign, Unpacked ua, Unpacked ub) {
    U128 p = Mul64(ua.Significand, ub.Significand);
    int exp = ua.Exp + ub.Exp - kBias + 1;
    if ((p.Hi & kTop) == 0) {
        p = ShiftLeft128(p, 1);
        --exp;
    }
    return RoundPack(sign, exp, p.Hi, p.Lo);
}

// Mul when an operand is zero, a denormal, infinite or a NaN.
QV_XSOFT_COLD constexpr TBits MulOutside(TBits a, TBits b, std::uint16_t sign) {
    if (IsNanBits(a) || IsNanBits(b)) return PropagateNan(a, b);
    const int expA = ExpOf(a), expB = ExpOf(b);
    const bool zeroA = expA == 0 && a.Significand == 0, zeroB = expB == 0 && b.Significand == 0;
    if (expA == kMaxExp || expB == kMaxExp) return zeroA || zeroB ? kDefaultNan : Infinity(sign);
    if (zeroA || zeroB) return Zero(sign);
    return MulUnpacked(sign, Normalize(a), Normalize(b));
}
} // namespace detail

QV_XSOFT_INLINE constexpr TBits Mul(TBits a, TBits b) {
    using namespace detail;
    const auto sign = static_cast<std::uint16_t>((a.SignExponent ^ b.SignExponent) & 0x8000u);
    if (BothNormal(a, b)) [[likely]]
        return MulUnpacked(sign, {a.Significand, ExpOf(a)}, {b.Significand, ExpOf(b)});
    return MulOutside(a, b, sign);
}

namespace detail {
// The quotient near a rounding boundary: the exact remainder decides, against half the divisor for
// the guard bit, any remainder for the sticky bit. q is within a unit or two of the floor.
QV_XSOFT_COLD constexpr TBits DivExact(std::uint16_t sign, int exp, U128 n, std::uint64_t d,
                                       std::uint64_t q) {
    const QuotientRemainder qr = Divide128(n, d, q);
    std::uint64_t extra = 0;
    if (qr.Remainder != 0) {
        const std::uint64_t other = d - qr.Remainder;
        extra = qr.Remainder > other ? kTop | 1 : qr.Remainder == other ? kTop : 1;
    }
    return RoundPack(sign, exp, qr.Quotient, extra);
}

// The quotient of two finite non-zero values, unpacked.
QV_XSOFT_INLINE constexpr TBits DivUnpacked(std::uint16_t sign, Unpacked ua, Unpacked ub) {
    // A power of two divides exactly: only a quotient below the normal range rounds.
    if (ub.Significand == kTop) return RoundPack(sign, ua.Exp - ub.Exp + kBias, ua.Significand, 0);
    // The quotient of the significands, scaled into [2^63, 2^64).
    const bool atLeast = ua.Significand >= ub.Significand;
    const U128 n =
        atLeast ? U128{ua.Significand >> 1, ua.Significand << 63} : U128{ua.Significand, 0};
    // A double estimate within some ten thousand units, its exact remainder, and the remainder
    // over the divisor in double arithmetic: together the quotient to within 2^-36 of a unit.
    const double inverse = 1.0 / HalfOf(ub.Significand);
    const double estimate = HalfOf(ua.Significand) * (atLeast ? kTwo63 : kTwo64) * inverse;
    const double reciprocal = inverse * kTwo47; // 2^48 / d: undoes the 2^-16 below, scales by 2^32
    const std::uint64_t q0 = FromEstimate(estimate);
    const U128 r = Sub128(n, Mul64(q0, ub.Significand));
    const auto scaled = static_cast<std::int64_t>((r.Hi << 48) | (r.Lo >> 16)); // r / 2^16
    const Approximation approx = Refine(q0, static_cast<double>(scaled) * reciprocal);
    const int exp = ua.Exp - ub.Exp + kBias - (atLeast ? 0 : 1);
    if (Decided(approx.Fraction)) [[likely]]
        return RoundPack(sign, exp, approx.Floor, ExtraOf(approx.Fraction));
    return DivExact(sign, exp, n, ub.Significand,
                    AddClamped(q0, static_cast<std::int64_t>(approx.Floor - q0)));
}

// Div when an operand is zero, a denormal, infinite or a NaN.
QV_XSOFT_COLD constexpr TBits DivOutside(TBits a, TBits b, std::uint16_t sign) {
    if (IsNanBits(a) || IsNanBits(b)) return PropagateNan(a, b);
    const int expA = ExpOf(a), expB = ExpOf(b);
    const bool zeroA = expA == 0 && a.Significand == 0, zeroB = expB == 0 && b.Significand == 0;
    if (expA == kMaxExp) return expB == kMaxExp ? kDefaultNan : Infinity(sign);
    if (expB == kMaxExp) return Zero(sign);
    if (zeroB) return zeroA ? kDefaultNan : Infinity(sign);
    if (zeroA) return Zero(sign);
    return DivUnpacked(sign, Normalize(a), Normalize(b));
}
} // namespace detail

QV_XSOFT_INLINE constexpr TBits Div(TBits a, TBits b) {
    using namespace detail;
    const auto sign = static_cast<std::uint16_t>((a.SignExponent ^ b.SignExponent) & 0x8000u);
    if (BothNormal(a, b)) [[likely]]
        return DivUnpacked(sign, {a.Significand, ExpOf(a)}, {b.Significand, ExpOf(b)});
    return DivOutside(a, b, sign);
}

constexpr TBits Sqrt(TBits x) {
    using namespace detail;
    const int exp = ExpOf(x);
    if (exp == kMaxExp) {
        if (IsNanBits(x)) return Quiet(x);
        return SignOf(x) != 0 ? kDefaultNan : x;
    }
    if (x.Significand == 0) return x; // +-0
    if (SignOf(x) != 0) return kDefaultNan;
    const Unpacked u = Normalize(x);
    // The radicand as a 128-bit integer in [2^126, 2^128) with an even power of two beside it.
    const int unbiased = u.Exp - kBias;
    const bool odd = (unbiased & 1) != 0;
    const U128 r = odd ? U128{u.Significand, 0} : U128{u.Significand >> 1, u.Significand << 63};
    const double estimateSource = HalfOf(r.Hi) * (2.0 * kTwo64);
    const double estimate = SqrtEstimate(estimateSource);
    // 2^47 / root as root * 2^47 / radicand: the division runs beside the square root.
    const double inverseRoot = estimate * (kTwo47 / estimateSource);
    const int rootExp = (unbiased >> 1) + kBias; // floor(unbiased / 2)
    // The exact remainder of a double estimate and one Newton correction, rem / (2 q0), give the
    // root to within 2^-36 of a unit (the correction's own error is below 2^-37).
    const std::uint64_t q0 = FromEstimate(estimate);
    U128 rem = Sub128(r, Mul64(q0, q0));
    const auto scaled = static_cast<std::int64_t>((rem.Hi << 48) | (rem.Lo >> 16));
    const Approximation approx = Refine(q0, static_cast<double>(scaled) * inverseRoot);
    if (Decided(approx.Fraction)) [[likely]]
        return RoundPack(0, rootExp, approx.Floor, ExtraOf(approx.Fraction));
    // Near a boundary, unit steps with the exact remainder (rem < 0: rem += 2q - 1, --q;
    // rem > 2q: rem -= 2q + 1, ++q).
    std::uint64_t q = AddClamped(q0, static_cast<std::int64_t>(approx.Floor - q0));
    rem = Sub128(r, Mul64(q, q));
    while (Negative128(rem)) {
        rem = Add128(rem, Sub128({q >> 63, q << 1}, {0, 1}));
        --q;
    }
    while (Less128({q >> 63, q << 1}, rem)) {
        rem = Sub128(rem, Add128({q >> 63, q << 1}, {0, 1}));
        ++q;
    }
    // The root is never exactly halfway: rem > q means above the midpoint.
    std::uint64_t extra = 0;
    if (rem.Hi != 0 || rem.Lo != 0) extra = (rem.Hi != 0 || rem.Lo > q) ? kTop | 1 : 1;
    return RoundPack(0, rootExp, q, extra);
}

constexpr TBits TruncValue(TBits x) {
    using namespace detail;
    const int exp = ExpOf(x);
    if (exp == kMaxExp) return IsNanBits(x) ? Quiet(x) : x;
    const int unbiased = exp - kBias;
    if (unbiased >= 63) return x;
    if (unbiased < 0) return Zero(SignOf(x));
    const std::uint64_t mask = ~std::uint64_t{0} << (63 - unbiased);
    return {x.Significand & mask, x.SignExponent};
}

// ---- Comparisons (false whenever a NaN takes part) ----------------------------------------------
constexpr bool IsNan(TBits x) {
    return detail::IsNanBits(x);
}
constexpr bool IsInf(TBits x) {
    return detail::ExpOf(x) == detail::kMaxExp && (x.Significand << 1) == 0;
}

constexpr bool Equal(TBits a, TBits b) {
    if (IsNan(a) || IsNan(b)) return false;
    if (a.Significand == 0 && b.Significand == 0) return true; // +0 == -0
    return a.Significand == b.Significand && a.SignExponent == b.SignExponent;
}

namespace detail {
// Orders canonical non-NaN values: a key that increases with the value.
constexpr bool MagnitudeLess(TBits a, TBits b) {
    const int ea = ExpOf(a), eb = ExpOf(b);
    return ea < eb || (ea == eb && a.Significand < b.Significand);
}
constexpr bool LessOrdered(TBits a, TBits b, bool orEqual) {
    const bool zeroA = a.Significand == 0, zeroB = b.Significand == 0;
    if (zeroA && zeroB) return orEqual;
    const bool negA = SignOf(a) != 0 && !zeroA, negB = SignOf(b) != 0 && !zeroB;
    if (negA != negB) return negA;
    if (a.Significand == b.Significand && ExpOf(a) == ExpOf(b)) return orEqual;
    return negA ? MagnitudeLess(b, a) : MagnitudeLess(a, b);
}
} // namespace detail

constexpr bool Less(TBits a, TBits b) {
    if (IsNan(a) || IsNan(b)) return false;
    return detail::LessOrdered(a, b, false);
}
constexpr bool LessEqual(TBits a, TBits b) {
    if (IsNan(a) || IsNan(b)) return false;
    return detail::LessOrdered(a, b, true);
}

} // namespace xsoft
