/*
 * Checks the number texts, decimal constants, decimal separator and random numbers of the runtime
 * layer against fixed expectations. FloatToStr rounds to 15 significant digits and follows the
 * separator, while ExactText takes a digit count and matches the C library's format. Where
 * Extended has the hardware's layout, its bits are also cast to long double and compared with the
 * C library and the compiler. The separator and the random seed are global state, so the tests
 * that change them put them back.
 */
#include "platform/rtl.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Resets the separator on both sides, so neither an earlier test nor a failed one can change the
// texts expected here.
class FloatToStrTest : public ::testing::Test {
  protected:
    void SetUp() override { SetDecimalSeparator('.'); }
    void TearDown() override { SetDecimalSeparator('.'); }
};

// Negative zero loses its sign here, unlike in ExactText. The choice of notation follows the
// rounded value: 999999999999999.5 rounds to 1E15 and is then too large for plain digits.
TEST_F(FloatToStrTest, KnownTexts) {
    struct Case {
        Extended value;
        const char* text;
    };
    const Extended inf = Extended::Infinity();
    const Case cases[] = {
        {99.99999999999996_x, "100"},
        {0.0500149437463949_x, "0.0500149437463949"},
        {99.9812345678901_x, "99.9812345678901"},
        {100.019995491_x, "100.019995491"},
        {0.0_x, "0"},
        {-0.0_x, "0"},
        {1.0_x, "1"},
        {-2.5_x, "-2.5"},
        {100.0_x, "100"},
        {0.1_x, "0.1"},
        {1.0_x / 3.0_x, "0.333333333333333"},
        {2.0_x / 3.0_x, "0.666666666666667"},
        {-2.0_x / 3.0_x, "-0.666666666666667"},
        // The limits of plain notation.
        {1e-4_x, "0.0001"},
        {0.00012345_x, "0.00012345"},
        {9.99e-5_x, "9.99E-5"},
        {2.5e-6_x, "2.5E-6"},
        {1.5e20_x, "1.5E20"},
        {1e15_x, "1E15"},
        {999999999999999.0_x, "999999999999999"},
        {123456789012345.6_x, "123456789012346"},
        // Rounding up into the next power of ten changes the notation.
        {999999999999999.5_x, "1E15"},
        {0.00009999999999999996_x, "0.0001"},
        {-1.5e20_x, "-1.5E20"},
        {inf, "INF"},
        {-inf, "-INF"},
        {Extended::DefaultNaN(), "NAN"},
        {Extended::Max(), "1.18973149535723E4932"},
        {Extended::DenormMin(), "3.64519953188247E-4951"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStr(c.value), c.text);
}

TEST_F(FloatToStrTest, TheSixteenthDigitDecidesHalfUp) {
    // Exactly representable, a 5 in the 16th place: round-half-even would keep ...344.
    EXPECT_EQ(FloatToStr(123456789012344.5_x), "123456789012345");
    // The rounding works on the magnitude, so a negative half moves away from zero.
    EXPECT_EQ(FloatToStr(-123456789012344.5_x), "-123456789012345");
    // A 4 in the 16th place followed by more digits still rounds down.
    EXPECT_EQ(FloatToStr(123456789012344.4999_x), "123456789012344");
    EXPECT_EQ(FloatToStr(1.25_x), "1.25");
    // The 4 lies beyond the fifteenth digit and is dropped, and the trailing zeros go with it.
    EXPECT_EQ(FloatToStr(0.30000000000000004_x), "0.3");
}

TEST_F(FloatToStrTest, UsesTheDecimalSeparator) {
    SetDecimalSeparator(',');
    EXPECT_EQ(FloatToStr(99.98_x), "99,98");
    EXPECT_EQ(FloatToStr(2.5e-6_x), "2,5E-6");
    // Without a fraction no separator is written.
    EXPECT_EQ(FloatToStr(100.0_x), "100");
}

// The state dumps print world quantities as the C library's %.21Lg does on the x87; the texts
// below are what it printed there, so every platform must give them.
TEST(ExactText, MatchesTheCLibrarysGeneralFormat) {
    struct Case {
        Extended value;
        // Counts significant digits, not decimals: 2.5 with one digit is a tie and gives 2.
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {1.0_x / 3, 21, "0.333333333333333333342"},
        {100, 21, "100"},
        {0, 21, "0"},
        {-Extended(0), 21, "-0"},
        {1e-5_x, 21, "9.99999999999999999995e-06"},
        {1234567890123456789_x * 100000, 21, "1.23456789012345678897e+23"},
        {0.125_x, 21, "0.125"},
        {Extended::Max(), 21, "1.18973149535723176502e+4932"},
        {Extended::DenormMin(), 21, "3.64519953188247460253e-4951"},
        {-1.0_x / 7, 21, "-0.142857142857142857141"},
        {1e21_x, 21, "1e+21"},
        {1e20_x, 21, "100000000000000000000"},
        {0.0001_x, 21, "0.000100000000000000000001"},
        // Exact ties go to the even digit.
        {2.5_x, 1, "2"},
        {3.5_x, 1, "4"},
        {0.25_x, 1, "0.2"},
        {2.5_x, 3, "2.5"},
        {Extended::Infinity(), 21, "inf"},
        {-Extended::Infinity(), 21, "-inf"},
        {Extended::DefaultNaN(), 21, "-nan"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExactText(c.value, c.digits), c.text) << c.text;
#if !defined(QV_SOFT_EXTENDED)
    // Checks the table itself: the C library must print the same texts from the same bits.
    for (const Case& c : cases) {
        char text[80];
        std::snprintf(text, sizeof text, "%.*Lg", c.digits, std::bit_cast<long double>(c.value));
        EXPECT_STREQ(text, c.text);
    }
#endif
}

// A decimal constant is the extended real nearest to it, one rounding, as the compiler's own
// long double literals are.
TEST(DecimalConstant, IsTheNearestExtendedReal) {
    // The exponent 0x3FFD less the bias 0x3FFF is -2, and the significand is about 1.16, which
    // gives 1.16 / 4 = 0.29. The next hexadecimal digit would be 4, so it rounds down.
    EXPECT_EQ((0.29_x).Bits().Significand, 0x947AE147AE147AE1ull);
    EXPECT_EQ((0.29_x).Bits().SignExponent, 0x3FFD);
    // The digit C repeats without end, so the last place rounds up to D.
    EXPECT_EQ((0.1_x).Bits().Significand, 0xCCCCCCCCCCCCCCCDull);
    // Both operands are exact, so the division rounds just once and must agree with the constant.
    EXPECT_EQ(2.5e-6_x, 25 / 10000000_x);
    // 1.5e20 fits a double exactly, so going through one loses nothing.
    EXPECT_EQ(1.5e20_x, Extended(1.5e20));
#if !defined(QV_SOFT_EXTENDED)
    const long double literals[] = {
        0.29L,  0.9L, 0.03L, 0.123456789L, 99.9812345678901L, 2.5e-6L, 0.00009999999999999996L,
        1.5e20L};
    const Extended constants[] = {0.29_x,
                                  0.9_x,
                                  0.03_x,
                                  0.123456789_x,
                                  99.9812345678901_x,
                                  2.5e-6_x,
                                  0.00009999999999999996_x,
                                  1.5e20_x};
    for (std::size_t i = 0; i < std::size(literals); ++i)
        EXPECT_EQ(std::bit_cast<long double>(constants[i]), literals[i]) << i;
#endif
}

TEST(DecimalSeparator, FromTheEnvironmentWithoutChangingTheProcessLocale) {
    // The C locale and an unknown one both give '.'.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(ReadUserDecimalSeparator(), '.');
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(ReadUserDecimalSeparator(), '.');
    unsetenv("LC_ALL");
    // A null argument only asks for the current locale, which must still be the one a program
    // starts with.
    EXPECT_EQ(std::string(setlocale(LC_NUMERIC, nullptr)), "C");
}

TEST(Random, SeededRunsRepeatAndStayInRange) {
    SetRandomizeSeed(42);
    Randomize();
    const Extended first = Random();
    // Seeding again with the same value restarts the sequence, so the first draw repeats.
    Randomize();
    EXPECT_EQ(Random(), first);
    EXPECT_EQ(LastRandom(), first);

    for (int i = 0; i < 1000; ++i) {
        const Extended r = Random();
        ASSERT_GE(r, 0.0_x);
        // The upper bound is excluded: a draw may be 0 but not 1.
        ASSERT_LT(r, 1.0_x);
    }
    // Gives up the fixed seed, so later tests are not tied to it.
    SetRandomizeSeed(std::nullopt);
}

// The two seeds are taken almost at once and must still lead to different draws.
TEST(Random, TheClockSeedsDiffer) {
    SetRandomizeSeed(std::nullopt);
    Randomize();
    const Extended a = Random();
    Randomize();
    const Extended b = Random();
    EXPECT_NE(a, b);
}

} // namespace
