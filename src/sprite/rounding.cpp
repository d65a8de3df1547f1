#include "sprite/rounding.h"

#include "platform/rtl.h"

std::int32_t RoundHalfUp(Extended x) {
    const auto t = static_cast<std::int32_t>(Trunc(x));
    // The first decimal digit of the fraction decides.
    const std::int64_t digit = Trunc(Frac(x) * 10);
    return digit > 4 ? t + 1 : t;
}

std::int32_t RoundUp(Extended x) {
    const auto t = static_cast<std::int32_t>(Trunc(x));
    return Frac(x) > 0 ? t + 1 : t;
}
