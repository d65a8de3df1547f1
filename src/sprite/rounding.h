// The sprite builder's own rounding rules, beside the run-time library's Trunc and Round.
#pragma once

#include <cstdint>

// Nearest integer, a half going up (for x >= 0; for x < 0 the result is Trunc(x)).
std::int32_t RoundHalfUp(long double x);
// The ceiling.
std::int32_t RoundUp(long double x);
