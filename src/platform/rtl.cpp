#include "platform/rtl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

std::int64_t Trunc(long double x) {
    if (std::isnan(x)) return 0;
    constexpr long double limit = 9223372036854775808.0L; // 2^63
    if (x >= limit) return std::numeric_limits<std::int64_t>::max();
    if (x < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

long double Frac(long double x) {
    return x - std::trunc(x);
}

std::int64_t Round(long double x) {
    long double t = std::trunc(x);
    const long double f = x - t; // exact: x and t share their exponent range
    const bool tOdd = std::fmod(t, 2.0L) != 0.0L;
    if (f > 0.5L || (f == 0.5L && tOdd)) t += 1.0L;
    if (f < -0.5L || (f == -0.5L && tOdd)) t -= 1.0L;
    return Trunc(t);
}

// ---------------------------------------------------------------------------------------------
// Random numbers: xoshiro256**, seeded through splitmix64.

namespace {

struct Generator {
    std::uint64_t s[4] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 1};

    void Seed(std::uint64_t seed) {
        for (auto& word : s) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t Next() {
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
long double lastRandom = 0.0L;

} // namespace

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
    generator.Seed(ticks ^ (wall * 0x9E3779B97F4A7C15ull));
}

long double Random() {
    // 64 bits fill the extended significand exactly; the largest value is 1 - 2^-64.
    lastRandom = std::ldexp(static_cast<long double>(generator.Next()), -64);
    return lastRandom;
}

long double LastRandom() {
    return lastRandom;
}

// ---------------------------------------------------------------------------------------------
// Decimal separator

namespace {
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
// The digits come from the exact binary value: a long double is m * 2^e with a 64-bit m, so its
// decimal expansion is finite. Only the first 16 significant digits are needed; the 16th decides
// the rounding to 15.

namespace {

// A non-negative integer in base 10^9, least significant limb first.
class BigDecimal {
  public:
    explicit BigDecimal(std::uint64_t value) {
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
        while (carry != 0) {
            limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }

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
            text.append(9 - part.size(), '0');
            text += part;
        }
        return text;
    }

  private:
    static constexpr std::uint32_t kBase = 1000000000u;
    std::vector<std::uint32_t> limbs_;
};

// Significant digits of a finite positive value and the power of ten of the first one.
void ExactDigits(long double value, std::string& digits, int& exponent10) {
    int binaryExponent = 0;
    const long double fraction = std::frexp(value, &binaryExponent); // value = fraction * 2^e
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    binaryExponent -= 64; // value = mantissa * 2^binaryExponent, exactly
    BigDecimal number(mantissa);
    int decimalShift = 0; // value = number * 10^decimalShift
    if (binaryExponent >= 0) {
        number.MultiplyPower(2, 29, 1u << 29, binaryExponent);
    } else {
        // m / 2^k = m * 5^k / 10^k
        number.MultiplyPower(5, 13, 1220703125u, -binaryExponent);
        decimalShift = binaryExponent;
    }
    digits = number.Digits();
    exponent10 = static_cast<int>(digits.size()) - 1 + decimalShift;
}

} // namespace

std::string FloatToStr(long double value) {
    if (std::isnan(value)) return "NAN";
    std::string text;
    if (std::signbit(value) && value != 0.0L) text.push_back('-');
    if (std::isinf(value)) return text + "INF";
    if (value == 0.0L) return "0";

    std::string digits;
    int exponent10 = 0;
    ExactDigits(std::fabs(value), digits, exponent10);

    // Round to 15 significant digits, the 16th deciding, half up.
    digits.resize(16, '0');
    const bool up = digits[15] >= '5';
    digits.resize(15);
    if (up) {
        int i = 14;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            // 999... rounded up to the next power of ten
            digits.assign(15, '0');
            digits[0] = '1';
            ++exponent10;
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const char separator = DecimalSeparator();
    if (exponent10 >= -4 && exponent10 < 15) {
        if (exponent10 < 0) {
            text += '0';
            text += separator;
            text.append(static_cast<std::size_t>(-exponent10 - 1), '0');
            text += digits;
        } else {
            const auto integerDigits = static_cast<std::size_t>(exponent10) + 1;
            if (digits.size() <= integerDigits) {
                text += digits;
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

// ---------------------------------------------------------------------------------------------
// x87 control word

#if defined(__i386__) || defined(__x86_64__)
void UseExtendedPrecision() {
    std::uint16_t control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    control = static_cast<std::uint16_t>((control & ~0x0F00u) | 0x0300u); // PC=64 bit, RC=nearest
    __asm__ __volatile__("fldcw %0" : : "m"(control));
}

unsigned X87PrecisionControl() {
    std::uint16_t control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return (control >> 8) & 3u;
}
#else
#error "this program computes in x87 extended precision"
#endif
