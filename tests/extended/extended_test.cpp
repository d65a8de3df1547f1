// The extended real against the bits the x87 gave for a table of boundary and hard rounding
// cases (extended_cases.h, written by extended_gen.cpp). Every form runs the same table: our
// software arithmetic (xsoft) always, the Extended class in the form this build uses, and on x86
// the hardware itself, so that the table cannot drift from the x87.
#include <gtest/gtest.h>

#include <cstring>

#include "extended/extended.h"
#include "extended/extended_cases.h"
#include "extended/extended_soft.h"

namespace {

using xcases::TCase;
using xsoft::TBits;

// The integer bit, which this format stores explicitly: 1.0 is kTop with exponent 0x3FFF.
constexpr std::uint64_t kTop = 0x8000000000000000u;

// Bits, not values: the sign of a zero and the payload of a NaN must match too.
constexpr bool Same(TBits a, TBits b) {
    return a.Significand == b.Significand && a.SignExponent == b.SignExponent;
}
// The table keeps integer, double, float and comparison results as plain bits in the significand
// with a zero exponent field; this gives computed results the same layout.
constexpr TBits U64(std::uint64_t v) {
    return {v, 0};
}
// For FromDouble and FromInt64 the significand holds the raw bits of the input, so Evaluate reads
// it directly for those two.
constexpr TBits OperandA(const TCase& c) {
    return {c.ASignificand, c.ASignExponent};
}
constexpr TBits OperandB(const TCase& c) {
    return {c.BSignificand, c.BSignExponent};
}
constexpr TBits Expected(const TCase& c) {
    return {c.ResultSignificand, c.ResultSignExponent};
}
// An exponent of all ones means infinity or NaN. The shift drops the integer bit, so a nonzero
// rest means NaN, and a clear bit 62 means signalling: kTop | 1 is signalling, 0xC000000000000000
// is quiet and kTop alone is infinity.
constexpr bool IsSignalling(TBits x) {
    return (x.SignExponent & 0x7FFF) == 0x7FFF && (x.Significand << 1) != 0 &&
           (x.Significand & (kTop >> 1)) == 0;
}

// One case through an arithmetic form F (a type with static members over its value type).
template <typename F> constexpr TBits Evaluate(const TCase& c) {
    using V = typename F::Value;
    // Both operands are loaded whatever the operation, so F::Load has to accept any bits the table
    // holds, raw doubles and integers included.
    const V a = F::Load(OperandA(c)), b = F::Load(OperandB(c));
    switch (c.Operation) {
    case xcases::Add:
        return F::Bits(F::Add(a, b));
    case xcases::Sub:
        return F::Bits(F::Sub(a, b));
    case xcases::Mul:
        return F::Bits(F::Mul(a, b));
    case xcases::Div:
        return F::Bits(F::Div(a, b));
    case xcases::Sqrt:
        return F::Bits(F::Sqrt(a));
    case xcases::TruncValue:
        return F::Bits(F::TruncValue(a));
    case xcases::ToDouble:
        return U64(std::bit_cast<std::uint64_t>(F::ToDouble(a)));
    case xcases::ToFloat:
        return U64(std::bit_cast<std::uint32_t>(F::ToFloat(a)));
    case xcases::TruncInt64:
        return U64(static_cast<std::uint64_t>(F::TruncToInt64(a)));
    case xcases::TruncInt32:
        return U64(static_cast<std::uint32_t>(F::TruncToInt32(a)));
    case xcases::FromDouble:
        return F::Bits(F::FromDouble(std::bit_cast<double>(c.ASignificand)));
    case xcases::FromInt64:
        return F::Bits(F::FromInt64(static_cast<std::int64_t>(c.ASignificand)));
    case xcases::Compare:
        return U64((F::Equal(a, b) ? 1u : 0u) | (F::Less(a, b) ? 2u : 0u) |
                   (F::LessEqual(a, b) ? 4u : 0u) | (F::IsNan(a) ? 8u : 0u) |
                   (F::IsInf(a) ? 16u : 0u));
    case xcases::Canonical:
        // Takes the stored bits and not a, since each form decides for itself how loading and
        // canonicalizing meet.
        return F::Bits(F::Canonical(OperandA(c)));
    }
    return {};
}

// The value is the bits themselves and Load changes nothing, so a signalling NaN reaches the
// arithmetic as stored. Every member is constexpr, which ConstantEvaluatedMismatches needs.
struct Soft {
    using Value = TBits;
    static constexpr Value Load(TBits x) { return x; }
    static constexpr TBits Bits(Value v) { return v; }
    static constexpr Value Add(Value a, Value b) { return xsoft::Add(a, b); }
    static constexpr Value Sub(Value a, Value b) { return xsoft::Sub(a, b); }
    static constexpr Value Mul(Value a, Value b) { return xsoft::Mul(a, b); }
    static constexpr Value Div(Value a, Value b) { return xsoft::Div(a, b); }
    static constexpr Value Sqrt(Value a) { return xsoft::Sqrt(a); }
    static constexpr Value TruncValue(Value a) { return xsoft::TruncValue(a); }
    static constexpr double ToDouble(Value a) { return xsoft::ToDouble(a); }
    static constexpr float ToFloat(Value a) { return xsoft::ToFloat(a); }
    static constexpr std::int64_t TruncToInt64(Value a) { return xsoft::TruncToInt64(a); }
    static constexpr std::int32_t TruncToInt32(Value a) { return xsoft::TruncToInt32(a); }
    static constexpr Value FromDouble(double d) { return xsoft::FromDouble(d); }
    static constexpr Value FromInt64(std::int64_t i) { return xsoft::FromInt64(i); }
    static constexpr bool Equal(Value a, Value b) { return xsoft::Equal(a, b); }
    static constexpr bool Less(Value a, Value b) { return xsoft::Less(a, b); }
    static constexpr bool LessEqual(Value a, Value b) { return xsoft::LessEqual(a, b); }
    static constexpr bool IsNan(Value a) { return xsoft::IsNan(a); }
    static constexpr bool IsInf(Value a) { return xsoft::IsInf(a); }
    static constexpr Value Canonical(TBits x) { return xsoft::Canonical(x); }
};

// The class the program uses, in whichever form this build gives it.
struct Class {
    using Value = Extended;
    static Value Load(TBits x) { return Extended::FromBits({x.Significand, x.SignExponent}); }
    static TBits Bits(Value v) { return {v.Bits().Significand, v.Bits().SignExponent}; }
    static Value Add(Value a, Value b) { return a + b; }
    static Value Sub(Value a, Value b) { return a - b; }
    static Value Mul(Value a, Value b) { return a * b; }
    static Value Div(Value a, Value b) { return a / b; }
    // The :: is needed: without it the name finds this member, which would call itself without
    // end. The same holds for TruncValue, IsNan and IsInf.
    static Value Sqrt(Value a) { return ::Sqrt(a); }
    static Value TruncValue(Value a) { return ::TruncValue(a); }
    static double ToDouble(Value a) { return a.ToDouble(); }
    static float ToFloat(Value a) { return a.ToFloat(); }
    static std::int64_t TruncToInt64(Value a) { return a.TruncToInt64(); }
    static std::int32_t TruncToInt32(Value a) { return a.TruncToInt32(); }
    static Value FromDouble(double d) { return Extended(d); }
    static Value FromInt64(std::int64_t i) { return i; }
    static bool Equal(Value a, Value b) { return a == b; }
    static bool Less(Value a, Value b) { return a < b; }
    static bool LessEqual(Value a, Value b) { return a <= b; }
    static bool IsNan(Value a) { return ::IsNan(a); }
    static bool IsInf(Value a) { return ::IsInf(a); }
    // Loaded bits meet the arithmetic: the hardware form canonicalizes only there (a one the
    // compiler cannot see, or it would drop the multiplication).
    static Value Canonical(TBits x) {
        volatile int one = 1;
        return Load(x) * Extended(one);
    }
};

#if defined(__x86_64__) || defined(__i386__)
// The x87 itself, as extended_gen.cpp used it.
struct X87 {
    using Value = long double;
    // The x87 format is 8 bytes of significand, then 2 of sign and exponent; the rest of a long
    // double is padding. Copying bytes, not converting, keeps non-canonical encodings as they are.
    static Value Load(TBits x) {
        long double v = 0;
        std::memcpy(&v, &x.Significand, 8);
        std::memcpy(reinterpret_cast<char*>(&v) + 8, &x.SignExponent, 2);
        return v;
    }
    static TBits Bits(Value v) {
        TBits x{};
        std::memcpy(&x.Significand, &v, 8);
        std::memcpy(&x.SignExponent, reinterpret_cast<const char*>(&v) + 8, 2);
        return x;
    }
    static Value Add(Value a, Value b) { return a + b; }
    static Value Sub(Value a, Value b) { return a - b; }
    static Value Mul(Value a, Value b) { return a * b; }
    static Value Div(Value a, Value b) { return a / b; }
    static Value Sqrt(Value a) { return __builtin_sqrtl(a); }
    static Value TruncValue(Value a) { return __builtin_truncl(a); }
    static double ToDouble(Value a) { return static_cast<double>(a); }
    static float ToFloat(Value a) { return static_cast<float>(a); }
    // fisttp truncates whatever the rounding mode and stores the indefinite, INT64_MIN, for input
    // that does not fit. It takes its operand from the top of the x87 stack and pops it, which the
    // "st" clobber tells the compiler.
    static std::int64_t TruncToInt64(Value a) {
        std::int64_t r;
        asm("fisttpll %0" : "=m"(r) : "t"(a) : "st");
        return r;
    }
    // Stores 32 bits directly. Truncating to 64 bits and narrowing would turn 2^32 into 0, where
    // this gives INT32_MIN.
    static std::int32_t TruncToInt32(Value a) {
        std::int32_t r;
        asm("fisttpl %0" : "=m"(r) : "t"(a) : "st");
        return r;
    }
    static Value FromDouble(double d) { return d; }
    static Value FromInt64(std::int64_t i) { return static_cast<long double>(i); }
    static bool Equal(Value a, Value b) { return a == b; }
    static bool Less(Value a, Value b) { return a < b; }
    static bool LessEqual(Value a, Value b) { return a <= b; }
    static bool IsNan(Value a) { return a != a; }
    static bool IsInf(Value a) { return __builtin_isinf(a) != 0; }
    static Value Canonical(TBits x) {
        volatile long double one = 1.0L;
        return Load(x) * one;
    }
};
#endif

// Indexed by the operation number, so the order must follow the enumerators in extended_cases.h.
constexpr const char* kOpNames[] = {
    "Add",     "Sub",        "Mul",        "Div",        "Sqrt",      "TruncValue", "ToDouble",
    "ToFloat", "TruncInt64", "TruncInt32", "FromDouble", "FromInt64", "Compare",    "Canonical"};

template <typename F> void CheckTable(bool skipSignalling) {
    int failures = 0, checked = 0;
    for (const TCase& c : xcases::kCases) {
        // A stored signalling NaN is quieted when the software class loads it; the x87 quiets it
        // only in the operation, where a quiet NaN beside it would win.
        if (skipSignalling && c.Operation != xcases::Canonical &&
            (IsSignalling(OperandA(c)) || IsSignalling(OperandB(c))))
            continue;
        ++checked;
        const TBits r = Evaluate<F>(c);
        if (Same(r, Expected(c))) continue;
        ADD_FAILURE() << std::hex << kOpNames[c.Operation] << " a=" << c.ASignExponent << ":"
                      << c.ASignificand << " b=" << c.BSignExponent << ":" << c.BSignificand
                      << " gives " << r.SignExponent << ":" << r.Significand << ", the x87 "
                      << c.ResultSignExponent << ":" << c.ResultSignificand;
        if (++failures == 20) break;
    }
    // Keeps a short table, or a filter that skips too much, from passing unnoticed. A run stopped
    // after 20 failures may fail here as well.
    EXPECT_GT(checked, 30000);
}

TEST(ExtendedTable, SoftwareGivesTheX87Bits) {
    CheckTable<Soft>(false);
}

TEST(ExtendedTable, ExtendedClassGivesTheX87Bits) {
#if defined(QV_SOFT_EXTENDED)
    CheckTable<Class>(true);
#else
    CheckTable<Class>(false);
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// Tests the table and not the software: a failure here means the recorded bits and this machine's
// x87 disagree, so look at it before the other two tests.
TEST(ExtendedTable, X87StillGivesTheRecordedBits) {
    CheckTable<X87>(false);
}
#endif

// ---- Named facts, through the class
// ---------------------------------------------------------------
TBits BitsOf(Extended x) {
    return Class::Bits(x);
}
// Exponent first, the way failures are printed; FromBits takes the significand first.
Extended Make(std::uint16_t signExponent, std::uint64_t significand) {
    return Extended::FromBits({significand, signExponent});
}
// What the x87 gives for an invalid operation: sign set, quiet bit set, no other payload.
constexpr TBits kDefaultNan{0xC000000000000000u, 0xFFFF};

TEST(ExtendedFacts, OneRoundingNotTwo) {
    // 1 + 2^-64 (1 + 2^-60) lies just above the midpoint between 1 and 1 + 2^-63.
    const Extended sum = Extended(1) + Make(0x3FFF - 64, kTop | 8);
    EXPECT_TRUE(Same(BitsOf(sum), {kTop | 1, 0x3FFF}));
    // The midpoint itself goes to even.
    EXPECT_TRUE(Same(BitsOf(Extended(1) + Make(0x3FFF - 64, kTop)), {kTop, 0x3FFF}));
    // The same half unit rounds up here, because the lower neighbour, kTop | 1, is odd.
    EXPECT_TRUE(Same(BitsOf(Make(0x3FFF, kTop | 1) + Make(0x3FFF - 64, kTop)), {kTop | 2, 0x3FFF}));
}

TEST(ExtendedFacts, SignedZeros) {
    // The last two are the smallest denormal and the largest finite value. x - x is +0 when
    // rounding to nearest, for negative x too.
    for (const Extended x : {Extended(3), Extended(-7.5), Make(0x0000, 1), Make(0x7FFE, ~0ull)}) {
        EXPECT_TRUE(Same(BitsOf(x - x), {0, 0x0000}));
        EXPECT_TRUE(Same(BitsOf(x + (-x)), {0, 0x0000}));
    }
    const Extended minusZero = Make(0x8000, 0);
    EXPECT_TRUE(Same(BitsOf(minusZero + minusZero), {0, 0x8000}));
    EXPECT_TRUE(Same(BitsOf(Sqrt(minusZero)), {0, 0x8000}));
    EXPECT_TRUE(minusZero == Extended(0));
    EXPECT_FALSE(minusZero < Extended(0));
}

TEST(ExtendedFacts, InvalidOperationsGiveTheDefaultNan) {
    const Extended inf = Make(0x7FFF, kTop), zero = Extended(0);
    for (const Extended r : {inf - inf, zero * inf, zero / zero, inf / inf, Sqrt(Extended(-1)),
                             Sqrt(-inf), -inf + inf}) {
        EXPECT_TRUE(Same(BitsOf(r), kDefaultNan));
        EXPECT_TRUE(IsNan(r));
        EXPECT_FALSE(r == r);
    }
    // A nonzero finite number over zero is no invalid operation: it gives an infinity whose sign
    // comes from both operands.
    EXPECT_TRUE(Same(BitsOf(Extended(1) / zero), {kTop, 0x7FFF}));
    EXPECT_TRUE(Same(BitsOf(Extended(-1) / zero), {kTop, 0xFFFF}));
    EXPECT_TRUE(Same(BitsOf(Extended(1) / Make(0x8000, 0)), {kTop, 0xFFFF}));
}

TEST(ExtendedFacts, OutOfRangeIntegersAreTheIndefinite) {
    const Extended nan = Make(0xFFFF, 0xC000000000000000u), inf = Make(0x7FFF, kTop);
    // 0x403E with kTop is 2^63, one past INT64_MAX, and the last value is -(2^63 + 1), one past
    // INT64_MIN.
    for (const Extended x : {nan, inf, -inf, Make(0x403E, kTop), Make(0xC03E, kTop | 1)})
        EXPECT_EQ(x.TruncToInt64(), INT64_MIN);
    // In range, yet its result has the same bits as the indefinite.
    EXPECT_EQ(Make(0xC03E, kTop).TruncToInt64(), INT64_MIN); // -2^63 itself
    // All ones at 2^62 is 2^63 - 0.5, which truncates to 2^63 - 1.
    EXPECT_EQ(Make(0x403D, ~0ull).TruncToInt64(), INT64_MAX);
    for (const Extended x : {nan, inf, Extended(2147483648.0), Extended(-2147483649.0)})
        EXPECT_EQ(x.TruncToInt32(), INT32_MIN);
    // The range applies after truncation: 2147483647.75 lies above INT32_MAX but truncates to it.
    EXPECT_EQ(Extended(2147483647.75).TruncToInt32(), INT32_MAX);
    EXPECT_EQ(Extended(-2147483648.75).TruncToInt32(), INT32_MIN);
    EXPECT_EQ(Extended(-2.75).TruncToInt32(), -2);
}

// ---- At compile time
// ------------------------------------------------------------------------------
static_assert(Same(xsoft::Div(xsoft::FromInt64(29), xsoft::FromInt64(100)),
                   {0x947AE147AE147AE1u, 0x3FFD})); // 0.29L
static_assert(Same(xsoft::Sqrt(xsoft::FromInt64(2)), {0xB504F333F9DE6484u, 0x3FFF}));
static_assert(Same(xsoft::Add(xsoft::FromInt64(1), {kTop | 8, 0x3FFF - 64}), {kTop | 1, 0x3FFF}));
// The extended quotient ends in AAAB; its low 11 bits, 0x2AB, lie below the half, 0x400, so
// rounding to double goes down and matches 1.0 / 3.0, rounded once.
static_assert(xsoft::ToDouble(xsoft::Div(xsoft::FromInt64(1), xsoft::FromInt64(3))) == 1.0 / 3.0);
#if defined(QV_SOFT_EXTENDED)
static_assert(Same({(Extended(29) / 100).Bits().Significand,
                    (Extended(29) / 100).Bits().SignExponent},
                   {0x947AE147AE147AE1u, 0x3FFD}));
// 1/3 rounds up to a significand of 0xAAAAAAAAAAAAAAAB; three times that is 2^65 + 1, whose last
// bit rounds away and leaves exactly 1.
static_assert(Extended(1) / 3 * 3 == Extended(1));
#endif

// Compile-time evaluation (where the square root's first estimate comes another way) gives the
// recorded bits too: every 16th division and square root of the table.
constexpr int ConstantEvaluatedMismatches() {
    int mismatches = 0, seen = 0;
    for (const TCase& c : xcases::kCases) {
        if (c.Operation != xcases::Div && c.Operation != xcases::Sqrt) continue;
        // seen counts only divisions and square roots, so this takes numbers 0, 16, 32 and so on
        // of those. Compilers limit the steps of a constant evaluation, which a denser sample
        // could exceed.
        if (seen++ % 16 != 0) continue;
        if (!Same(Evaluate<Soft>(c), Expected(c))) ++mismatches;
    }
    return mismatches;
}
static_assert(ConstantEvaluatedMismatches() == 0);

} // namespace
