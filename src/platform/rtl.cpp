/*
 * Converts Extended reals to 64-bit integers and decimal text, and draws random Extended values.
 * Rounding and text conversion read the significand and exponent directly, so they work from the
 * exact binary value. FloatToStr and ExactText share one path, ExactDigits and then RoundDigits,
 * but differ in how they break ties and lay out the result. The random functions share one
 * generator and the last value drawn; these are plain globals without a lock, so callers must not
 * overlap those calls across threads. The decimal separator is atomic.
 */
#include "platform/rtl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

// Saturates instead of overflowing. The upper test includes 2^63 because the largest int64 is one
// less; the lower test excludes -2^63, which still fits.
std::int64_t Trunc(Extended x) {
    if (IsNan(x)) return 0;
    constexpr Extended limit = Extended::FromBits({1ull << 63, 16383 + 63}); // 2^63
    if (x >= limit) return std::numeric_limits<std::int64_t>::max();
    if (x < -limit) return std::numeric_limits<std::int64_t>::min();
    return x.TruncToInt64();
}

Extended Frac(Extended x) {
    return x - TruncValue(x);
}

namespace {

// Whether an integral value is odd: its units bit, read off the significand.
bool IsOdd(Extended integral) {
    const TExtendedBits bits = integral.Bits();
    const int exponent = (bits.SignExponent & 0x7FFF) - 16383;
    if (exponent < 0 || exponent > 63) return false; // zero, or a multiple of 2 at least
    // The top significand bit weighs 2^exponent, so the units bit sits 63 - exponent places up.
    // For 5 the exponent is 2, and shifting right by 61 leaves binary 101, which is odd.
    return ((bits.Significand >> (63 - exponent)) & 1u) != 0;
}

} // namespace

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -3.5 gives -4. Oddness is taken
// before t is adjusted, so both tests judge the truncated value. The final Trunc saturates results
// beyond int64.
std::int64_t Round(Extended x) {
    Extended t = TruncValue(x);
    const Extended f = x - t; // exact: x and t share their exponent range
    const bool tOdd = IsOdd(t);
    const Extended half = 0.5_x;
    if (f > half || (f == half && tOdd)) t += 1;
    if (f < -half || (f == -half && tOdd)) t -= 1;
    return Trunc(t);
}

// ---------------------------------------------------------------------------------------------
// Random numbers: xoshiro256**, seeded through splitmix64.

namespace {

// The state must never be all zero, since the generator would then return zero for ever. The
// initial words let Random work before any seeding, with the same sequence in each run.
struct Generator {
    std::uint64_t s[4] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 1};

    // The seed advances before each word and the mixing is one-to-one, so the four words differ.
    // At most one can be zero, and any seed, 0 included, gives a usable state.
    void Seed(std::uint64_t seed) {
        for (auto& word : s) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    // Needs k from 1 to 63; a k of 0 would shift by 64, which is undefined.
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t Next() {
        // The result and t must both be taken from s[1] before the steps below change it; the
        // order of those steps is part of the algorithm.
        const std::uint64_t result = Rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl(s[3], 45);
        return result;
    }
};

Generator generator;
std::optional<std::uint64_t> fixedSeed;
Extended lastRandom;

} // namespace

// Takes effect at the next Randomize, not at once. While a seed is set, each Randomize restarts
// the same sequence; an empty value goes back to the clocks.
void SetRandomizeSeed(std::optional<std::uint64_t> seed) {
    fixedSeed = seed;
}

void Randomize() {
    if (fixedSeed) {
        generator.Seed(*fixedSeed);
        return;
    }
    const auto ticks = static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const auto wall =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    // The multiplication keeps the two readings from cancelling where both clocks are the same
    // one.
    generator.Seed(ticks ^ (wall * 0x9E3779B97F4A7C15ull));
}

Extended Random() {
    // 64 bits fill the extended significand exactly; the largest value is 1 - 2^-64.
    constexpr Extended twoToMinus64 = Extended::FromBits({1ull << 63, 16383 - 64});
    // Scaling by a power of two loses no bits, so the result can be 0 but never 1.
    lastRandom = Extended(generator.Next()) * twoToMinus64;
    return lastRandom;
}

Extended LastRandom() {
    return lastRandom;
}

// ---------------------------------------------------------------------------------------------
// Decimal separator

namespace {
// Relaxed order is enough: no other data is published through this character.
std::atomic<char> decimalSeparator{'.'};
}

char DecimalSeparator() {
    return decimalSeparator.load(std::memory_order_relaxed);
}
void SetDecimalSeparator(char separator) {
    decimalSeparator.store(separator, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// FloatToStr
//
// The digits come from the exact binary value: an extended real is m * 2^e with a 64-bit m, so its
// decimal expansion is finite. Only the first 16 significant digits are needed; the 16th decides
// the rounding to 15.

namespace {

// A non-negative integer in base 10^9, least significant limb first.
class BigDecimal {
  public:
    explicit BigDecimal(std::uint64_t value) {
        // Runs at least once, so even zero has a limb for Digits to read.
        do {
            limbs_.push_back(static_cast<std::uint32_t>(value % kBase));
            value /= kBase;
        } while (value != 0);
    }

    void MultiplySmall(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (auto& limb : limbs_) {
            const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
            limb = static_cast<std::uint32_t>(product % kBase);
            carry = product / kBase;
        }
        // The carry can itself reach the base when the factor is larger than it, so this may add
        // more than one limb.
        while (carry != 0) {
            limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }

    // The caller must pass chunkFactor equal to base to the power chunkPower. The chunks only save
    // passes over the limbs: 2^30 takes one multiplication by 2^29 and one by 2.
    void MultiplyPower(std::uint32_t base, std::uint32_t chunkPower, std::uint32_t chunkFactor,
                       int exponent) {
        while (exponent >= static_cast<int>(chunkPower)) {
            MultiplySmall(chunkFactor);
            exponent -= static_cast<int>(chunkPower);
        }
        while (exponent-- > 0)
            MultiplySmall(base);
    }

    std::string Digits() const {
        std::string text = std::to_string(limbs_.back());
        for (auto it = limbs_.rbegin() + 1; it != limbs_.rend(); ++it) {
            std::string part = std::to_string(*it);
            // Every limb but the top one stands for nine digits, so its leading zeros must be
            // restored: limbs 5 and 1 read as 1000000005.
            text.append(9 - part.size(), '0');
            text += part;
        }
        return text;
    }

  private:
    static constexpr std::uint32_t kBase = 1000000000u;
    std::vector<std::uint32_t> limbs_;
};

// Significant digits of a finite non-zero value and the power of ten of the first one; the sign
// is not looked at.
void ExactDigits(Extended value, std::string& digits, int& exponent10) {
    const TExtendedBits bits = value.Bits();
    const int biased = bits.SignExponent & 0x7FFF;
    // value = significand * 2^binaryExponent, exactly; a denormal has the smallest exponent.
    const int binaryExponent = (biased == 0 ? 1 : biased) - 16383 - 63;
    BigDecimal number(bits.Significand);
    int decimalShift = 0; // value = number * 10^decimalShift
    if (binaryExponent >= 0) {
        number.MultiplyPower(2, 29, 1u << 29, binaryExponent);
    } else {
        // m / 2^k = m * 5^k / 10^k
        number.MultiplyPower(5, 13, 1220703125u, -binaryExponent);
        decimalShift = binaryExponent;
    }
    digits = number.Digits();
    // For 0.5 the significand is 2^63 and the binary exponent -64. Multiplying by 5^64 gives a 5
    // and 63 zeros, so the first digit's power is 63 - 64 = -1.
    exponent10 = static_cast<int>(digits.size()) - 1 + decimalShift;
}

// Rounds a digit string to its first `keep` digits; true when it carried into a new first digit
// (the string is then "1000..." and the power of ten grows by one).
bool RoundDigits(std::string& digits, std::size_t keep, bool halfToEven) {
    if (digits.size() <= keep) {
        digits.resize(keep, '0');
        return false;
    }
    const char next = digits[keep];
    bool up = next > '5' || (next == '5' && !halfToEven);
    if (next == '5' && halfToEven) {
        // A 5 is a true tie only if nothing but zeros follows. Keeping two digits, 125 gives 12,
        // 135 gives 14 and 1251 gives 13.
        const bool beyond = digits.find_first_not_of('0', keep + 1) != std::string::npos;
        up = beyond || (keep > 0 && (digits[keep - 1] - '0') % 2 == 1);
    }
    digits.resize(keep);
    if (!up) return false;
    std::size_t i = keep;
    // Carries through trailing nines: 1996 cut to three digits becomes 200, while 9996 runs out of
    // digits and becomes 100 with a true result.
    while (i > 0 && digits[i - 1] == '9')
        digits[--i] = '0';
    if (i > 0) {
        ++digits[i - 1];
        return false;
    }
    digits.assign(keep, '0');
    digits[0] = '1';
    return true;
}

} // namespace

std::string FloatToStr(Extended value) {
    if (IsNan(value)) return "NAN";
    std::string text;
    // Negative zero gets no sign here, unlike in ExactText.
    if (SignBit(value) && value != 0) text.push_back('-');
    if (IsInf(value)) return text + "INF";
    if (value == 0) return "0";

    std::string digits;
    int exponent10 = 0;
    ExactDigits(value, digits, exponent10);

    // Round to 15 significant digits, the 16th deciding, half up.
    digits.resize(16, '0');
    if (RoundDigits(digits, 15, false)) ++exponent10;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const char separator = DecimalSeparator();
    if (exponent10 >= -4 && exponent10 < 15) {
        if (exponent10 < 0) {
            text += '0';
            text += separator;
            // For 0.00123 the digits are 123 and the power is -3, so two zeros follow the
            // separator.
            text.append(static_cast<std::size_t>(-exponent10 - 1), '0');
            text += digits;
        } else {
            const auto integerDigits = static_cast<std::size_t>(exponent10) + 1;
            if (digits.size() <= integerDigits) {
                text += digits;
                // Puts back integer zeros stripped above: 1200 arrives as 12 with power 3 and
                // needs two.
                text.append(integerDigits - digits.size(), '0');
            } else {
                text.append(digits, 0, integerDigits);
                text += separator;
                text.append(digits, integerDigits, std::string::npos);
            }
        }
    } else {
        text += digits[0];
        if (digits.size() > 1) {
            text += separator;
            text.append(digits, 1, std::string::npos);
        }
        text += 'E';
        text += std::to_string(exponent10);
    }
    return text;
}

// Lays the value out as C's %g does, with a point whatever separator is set. Ties go to even, and
// zero and NaN keep their sign. A digit count below 1 is taken as 1.
std::string ExactText(Extended value, int digits) {
    const bool negative = SignBit(value);
    if (IsNan(value)) return negative ? "-nan" : "nan";
    std::string text = negative ? "-" : "";
    if (IsInf(value)) return text + "inf";
    const auto precision = static_cast<std::size_t>(digits < 1 ? 1 : digits);
    std::string significant(precision, '0');
    int exponent10 = 0;
    if (value != 0) {
        ExactDigits(value, significant, exponent10);
        if (RoundDigits(significant, precision, true)) ++exponent10;
    }
    // Decided after rounding, since a carry can change the layout: 999.5 to three digits becomes
    // 100 with power 3, printed as 1e+03.
    const bool fixed = exponent10 >= -4 && exponent10 < static_cast<int>(precision);
    std::string body;
    if (fixed) {
        if (exponent10 < 0) {
            body = "0." + std::string(static_cast<std::size_t>(-exponent10 - 1), '0') + significant;
        } else {
            const auto integerDigits = static_cast<std::size_t>(exponent10) + 1;
            body = significant.substr(0, integerDigits) + '.' + significant.substr(integerDigits);
        }
    } else {
        body = significant.substr(0, 1) + '.' + significant.substr(1);
    }
    // The body holds a point in every layout, so stripping stops there and 100 keeps its zeros.
    while (body.back() == '0')
        body.pop_back();
    if (body.back() == '.') body.pop_back();
    text += body;
    if (!fixed) {
        const int magnitude = exponent10 < 0 ? -exponent10 : exponent10;
        text += exponent10 < 0 ? "e-" : "e+";
        if (magnitude < 10) text += '0';
        text += std::to_string(magnitude);
    }
    return text;
}
