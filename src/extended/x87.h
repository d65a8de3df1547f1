// The x87 unit's control word: the precision and rounding that every thread computing with the
// extended real needs. Windows starts threads at 53-bit precision; Linux at 64-bit.
#pragma once

// Puts the x87 unit of the calling thread at 64-bit precision, round to nearest. Elsewhere the
// extended real is computed in software and needs nothing.
void UseExtendedPrecision();
// The precision field of the calling thread's x87 control word: 3 for 64-bit (and 3 where the
// extended real is software).
unsigned X87PrecisionControl();
