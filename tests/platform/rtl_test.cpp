#include "platform/rtl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

class FloatToStrTest : public ::testing::Test {
  protected:
    void SetUp() override { SetDecimalSeparator('.'); }
    void TearDown() override { SetDecimalSeparator('.'); }
};

TEST_F(FloatToStrTest, KnownTexts) {
    struct Case {
        long double value;
        const char* text;
    };
    const long double inf = std::numeric_limits<long double>::infinity();
    const Case cases[] = {
        {99.99999999999996L, "100"},
        {0.0500149437463949L, "0.0500149437463949"},
        {99.9812345678901L, "99.9812345678901"},
        {100.019995491L, "100.019995491"},
        {0.0L, "0"},
        {-0.0L, "0"},
        {1.0L, "1"},
        {-2.5L, "-2.5"},
        {100.0L, "100"},
        {0.1L, "0.1"},
        {1.0L / 3.0L, "0.333333333333333"},
        {2.0L / 3.0L, "0.666666666666667"},
        {-2.0L / 3.0L, "-0.666666666666667"},
        // The limits of plain notation.
        {1e-4L, "0.0001"},
        {0.00012345L, "0.00012345"},
        {9.99e-5L, "9.99E-5"},
        {2.5e-6L, "2.5E-6"},
        {1.5e20L, "1.5E20"},
        {1e15L, "1E15"},
        {999999999999999.0L, "999999999999999"},
        {123456789012345.6L, "123456789012346"},
        // Rounding up into the next power of ten changes the notation.
        {999999999999999.5L, "1E15"},
        {0.00009999999999999996L, "0.0001"},
        {-1.5e20L, "-1.5E20"},
        {inf, "INF"},
        {-inf, "-INF"},
        {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<long double>::max(), "1.18973149535723E4932"},
        {std::numeric_limits<long double>::denorm_min(), "3.64519953188247E-4951"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStr(c.value), c.text);
}

TEST_F(FloatToStrTest, TheSixteenthDigitDecidesHalfUp) {
    // Exactly representable, a 5 in the 16th place: round-half-even would keep ...344.
    EXPECT_EQ(FloatToStr(123456789012344.5L), "123456789012345");
    EXPECT_EQ(FloatToStr(-123456789012344.5L), "-123456789012345");
    // A 4 in the 16th place followed by more digits still rounds down.
    EXPECT_EQ(FloatToStr(123456789012344.4999L), "123456789012344");
    EXPECT_EQ(FloatToStr(1.25L), "1.25");
    EXPECT_EQ(FloatToStr(0.30000000000000004L), "0.3");
}

TEST_F(FloatToStrTest, UsesTheDecimalSeparator) {
    SetDecimalSeparator(',');
    EXPECT_EQ(FloatToStr(99.98L), "99,98");
    EXPECT_EQ(FloatToStr(2.5e-6L), "2,5E-6");
    EXPECT_EQ(FloatToStr(100.0L), "100");
}

TEST(DecimalSeparator, FromTheEnvironmentWithoutChangingTheProcessLocale) {
    // The C locale and an unknown one both give '.'.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(ReadUserDecimalSeparator(), '.');
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(ReadUserDecimalSeparator(), '.');
    unsetenv("LC_ALL");
    EXPECT_EQ(std::string(setlocale(LC_NUMERIC, nullptr)), "C");
}

TEST(Random, SeededRunsRepeatAndStayInRange) {
    SetRandomizeSeed(42);
    Randomize();
    const long double first = Random();
    Randomize();
    EXPECT_EQ(Random(), first);
    EXPECT_EQ(LastRandom(), first);

    for (int i = 0; i < 1000; ++i) {
        const long double r = Random();
        ASSERT_GE(r, 0.0L);
        ASSERT_LT(r, 1.0L);
    }
    SetRandomizeSeed(std::nullopt);
}

TEST(Random, TheClockSeedsDiffer) {
    SetRandomizeSeed(std::nullopt);
    Randomize();
    const long double a = Random();
    Randomize();
    const long double b = Random();
    EXPECT_NE(a, b);
}

TEST(Precision, ThisThreadComputesInExtendedPrecision) {
    UseExtendedPrecision();
    EXPECT_EQ(X87PrecisionControl(), 3u);
    volatile long double third = 1.0L;
    third = third / 3.0L;
    // At 53 bits the quotient would equal the double nearest to 1/3.
    EXPECT_NE(static_cast<long double>(static_cast<double>(third)), third);
}

} // namespace
