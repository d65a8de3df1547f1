// The x87 as the oracle of the software extended real's tests (x86 only): a stored value in and
// out of the hardware's long double, and its truncating stores, which C++'s out-of-range
// conversion leaves undefined.
#pragma once

#include "extended/extended_soft.h"

#include <cstdint>
#include <cstring>

namespace xtest {

inline long double Load(xsoft::TBits x) {
    long double v = 0;
    std::memcpy(&v, &x.Significand, 8);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &x.SignExponent, 2);
    return v;
}
inline xsoft::TBits Store(long double v) {
    xsoft::TBits x{};
    std::memcpy(&x.Significand, &v, 8);
    std::memcpy(&x.SignExponent, reinterpret_cast<const char*>(&v) + 8, 2);
    return x;
}
inline std::int64_t HardTrunc64(long double v) {
    std::int64_t r;
    asm("fisttpll %0" : "=m"(r) : "t"(v) : "st");
    return r;
}
inline std::int32_t HardTrunc32(long double v) {
    std::int32_t r;
    asm("fisttpl %0" : "=m"(r) : "t"(v) : "st");
    return r;
}

} // namespace xtest
