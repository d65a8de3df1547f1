// The run-time library the program relies on: rounding, random numbers, number text.
// Standard library only, so that every platform shares one implementation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Toward zero. Saturates instead of overflowing, and gives 0 for a NaN.
std::int64_t Trunc(long double x);
// x - Trunc(x), taken exactly.
long double Frac(long double x);
// To the nearest integer, a half going to the even neighbour.
std::int64_t Round(long double x);

// Seeds the generator from the clock, or from the seed fixed by SetRandomizeSeed.
void Randomize();
// Uniform on [0, 1), 64 random bits.
long double Random();
// Makes Randomize repeatable (tests, the snapshot tool); std::nullopt restores the clock.
void SetRandomizeSeed(std::optional<std::uint64_t> seed);
// The value that the last call of Random returned.
long double LastRandom();

// The decimal separator used by FloatToStr; read from the user's settings once at start.
char DecimalSeparator();
void SetDecimalSeparator(char separator);
// Reads the user's regional setting; '.' when none is set or when it is not one character (on
// Windows: one ASCII character).
char ReadUserDecimalSeparator();

// 15 significant digits, plain between 1e-4 and 1e15, scientific outside; "INF", "NAN".
std::string FloatToStr(long double value);

// Puts the x87 unit of the calling thread at 64-bit precision, round to nearest.
void UseExtendedPrecision();
// The precision field of the calling thread's x87 control word: 3 for 64-bit.
unsigned X87PrecisionControl();
