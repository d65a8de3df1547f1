// Operands for the extended real's checks against the x87: random values shaped like the hard
// cases (boundary exponents, significand patterns, NaNs of both kinds, denormals) and operand
// pairs whose exact result lies near a rounding boundary. Shared by the random sweep and the
// generator of the recorded table.
#pragma once

#include <cstdint>

#include "extended/extended_soft.h"

namespace xtest {

// splitmix64: small, fast and the same sequence everywhere.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t operator()() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    unsigned Below(unsigned n) { return static_cast<unsigned>((*this)() % n); }

  private:
    std::uint64_t state_;
};

inline constexpr std::uint64_t kTop = 0x8000000000000000u;

// A significand pattern of the kind standard generators use, integer bit set.
inline std::uint64_t PatternSignificand(Random& r) {
    const unsigned k = r.Below(64);
    const unsigned j = r.Below(64);
    switch (r.Below(9)) {
    case 0:
        return kTop | (std::uint64_t{1} << k); // one bit
    case 1:
        return ~std::uint64_t{0} << k; // ones from the top
    case 2:
        return kTop | ((std::uint64_t{1} << k) - 1); // ones from the bottom
    case 3:
        return ~(std::uint64_t{1} << k) | kTop; // all but one bit
    case 4:
        return kTop | (std::uint64_t{1} << k) | (std::uint64_t{1} << j); // two bits
    case 5:
        return kTop | ((r() >> 1) >> k); // short random
    case 6:
        return kTop | ((r() >> 1) & (~std::uint64_t{0} << k)); // few low zeros
    case 7:
        return kTop | ((std::uint64_t{1} << k) + ((~std::uint64_t{0} >> 1) >> j)); // sum
    default:
        return kTop | r();
    }
}

inline std::uint16_t RandomExponent(Random& r) {
    switch (r.Below(10)) {
    case 0:
        return static_cast<std::uint16_t>(r.Below(0x7FFF)); // anywhere finite
    case 1:
        return static_cast<std::uint16_t>(r.Below(80)); // near the bottom
    case 2:
        return static_cast<std::uint16_t>(0x7FFF - 1 - r.Below(80)); // near the top
    default:
        return static_cast<std::uint16_t>(16383 - 70 + r.Below(141)); // around 1
    }
}

// Any canonical value, weighted toward finite normals; signalling NaNs included.
inline xsoft::TBits RandomOperand(Random& r) {
    const auto sign = static_cast<std::uint16_t>(r.Below(2) << 15);
    const unsigned kind = r.Below(64);
    if (kind == 0) return {0, sign};
    if (kind == 1) return {kTop, static_cast<std::uint16_t>(sign | 0x7FFF)};
    if (kind == 2) { // NaN: quiet or signalling, any payload
        std::uint64_t s = PatternSignificand(r);
        if (r.Below(2) != 0) s &= ~(kTop >> 1);
        if ((s << 1) == 0) s |= 1;
        return {s, static_cast<std::uint16_t>(sign | 0x7FFF)};
    }
    std::uint64_t s = (kind & 1) != 0 ? PatternSignificand(r) : (kTop | r());
    std::uint16_t e = RandomExponent(r);
    if (kind < 8) e = static_cast<std::uint16_t>(r.Below(3)); // denormals and the smallest normals
    if (e == 0) s >>= 1 + r.Below(63);
    return {s, static_cast<std::uint16_t>(sign | e)};
}

// b with an exponent near a's, so that the addition aligns them in every way.
inline xsoft::TBits NearExponent(Random& r, xsoft::TBits a, xsoft::TBits b) {
    const int ea = a.SignExponent & 0x7FFF, eb = b.SignExponent & 0x7FFF;
    if (ea == 0 || ea == 0x7FFF || eb == 0 || eb == 0x7FFF) return b;
    int e = ea + static_cast<int>(r.Below(135)) - 67;
    if (e < 1) e = 1;
    if (e > 0x7FFE) e = 0x7FFE;
    return {b.Significand, static_cast<std::uint16_t>((b.SignExponent & 0x8000) | e)};
}

// One unit in the last place up or down (stays canonical for normal values).
inline xsoft::TBits Nudge(xsoft::TBits x, int units) {
    const int e = x.SignExponent & 0x7FFF;
    if (e == 0 || e == 0x7FFF) return x;
    const std::uint64_t s =
        x.Significand + static_cast<std::uint64_t>(static_cast<std::int64_t>(units));
    if ((s & kTop) == 0) return x;
    return {s, x.SignExponent};
}

// a / b whose exact quotient lies within a few units of a short value q (or of a midpoint).
inline void NearExactQuotient(Random& r, xsoft::TBits& a, xsoft::TBits& b) {
    b = {PatternSignificand(r), static_cast<std::uint16_t>(16383 - 40 + r.Below(81))};
    const xsoft::TBits q{kTop | (r() >> 1 & (~std::uint64_t{0} << r.Below(64))),
                         static_cast<std::uint16_t>(16383 - 40 + r.Below(81))};
    a = Nudge(xsoft::Mul(q, b), static_cast<int>(r.Below(5)) - 2);
    if (r.Below(4) == 0) // quotients below the normal range
        a.SignExponent = static_cast<std::uint16_t>((a.SignExponent & 0x8000) | (1 + r.Below(100)));
}

// x whose square root lies within a few units of a short value or of a midpoint.
inline xsoft::TBits NearExactSquare(Random& r) {
    const xsoft::TBits q{kTop | (r() >> 1 & (~std::uint64_t{0} << r.Below(34))),
                         static_cast<std::uint16_t>(16383 - 4000 + r.Below(8001))};
    return Nudge(xsoft::Mul(q, q), static_cast<int>(r.Below(5)) - 2);
}

} // namespace xtest
