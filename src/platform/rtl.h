// The run-time library the program relies on: rounding, random numbers, number text.
// Standard library only, so that every platform shares one implementation.
#pragma once

#include "extended/extended.h"

#include <cstdint>
#include <optional>
#include <string>

// Toward zero. Saturates instead of overflowing, and gives 0 for a NaN.
std::int64_t Trunc(Extended x);
// x - Trunc(x), taken exactly.
Extended Frac(Extended x);
// To the nearest integer, a half going to the even neighbour.
std::int64_t Round(Extended x);

// Seeds the generator from the clock, or from the seed fixed by SetRandomizeSeed.
void Randomize();
// Uniform on [0, 1), 64 random bits.
Extended Random();
// Makes Randomize repeatable (tests, the snapshot tool); std::nullopt restores the clock.
void SetRandomizeSeed(std::optional<std::uint64_t> seed);
// The value that the last call of Random returned.
Extended LastRandom();

// The decimal separator used by FloatToStr; read from the user's settings once at start.
char DecimalSeparator();
void SetDecimalSeparator(char separator);
// Reads the user's regional setting; '.' when none is set or when it is not one character (on
// Windows: one ASCII character).
char ReadUserDecimalSeparator();

// 15 significant digits, plain between 1e-4 and 1e15, scientific outside; "INF", "NAN".
std::string FloatToStr(Extended value);

// The same value as the text of printf's %.{digits}Lg: the exact decimal expansion rounded to that
// many significant digits, half to even; trailing zeros dropped; scientific below 1e-4 and from
// 10^digits on. "inf", "-inf", "nan" and "-nan" as the C library writes them.
std::string ExactText(Extended value, int digits);
