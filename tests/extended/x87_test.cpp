/*
 * Checks that UseExtendedPrecision leaves precision control at 3 and, on x86, that a division
 * keeps more bits than a double holds.
 */
#include "extended/x87.h"

#include <gtest/gtest.h>

namespace {

#if defined(__i386__) || defined(__x86_64__)
TEST(Precision, ThisThreadComputesInExtendedPrecision) {
    UseExtendedPrecision();
    EXPECT_EQ(X87PrecisionControl(), 3u);
    // Volatile forces the division to run after the control word is set.
    volatile long double numerator = 1.0L;
    const long double third = numerator / 3.0L;
    // At 53 bits the quotient would equal the double nearest to 1/3.
    EXPECT_NE(static_cast<long double>(static_cast<double>(third)), third);
}
#else
TEST(Precision, WithoutAnX87TheSoftwareFormNeedsNoControlWord) {
    UseExtendedPrecision();
    EXPECT_EQ(X87PrecisionControl(), 3u);
}
#endif

} // namespace
