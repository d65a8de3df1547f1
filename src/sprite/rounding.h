// The sprite builder's own rounding rules, beside the run-time library's Trunc and Round.
#pragma once

#include "extended/extended.h"

#include <cstdint>

// Nearest integer, a half going up (for x >= 0; for x < 0 the result is Trunc(x)).
std::int32_t RoundHalfUp(Extended x);
// The ceiling.
std::int32_t RoundUp(Extended x);
