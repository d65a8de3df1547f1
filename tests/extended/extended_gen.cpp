// Writes tests/extended/extended_cases.h: operands built the way floating-point test generators
// build them (boundary exponents crossed with significand patterns) plus the hard rounding cases
// built on purpose, each with the result the x87 of this machine gives. Run once on x86-64:
//   g++ -std=c++20 -O2 -I src -I tests tests/extended/extended_gen.cpp -o gen && ./gen >
//   tests/extended/extended_cases.h
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "extended/extended_operands.h"
#include "extended/extended_x87.h"

namespace {

using xsoft::TBits;
using xtest::HardTrunc32;
using xtest::HardTrunc64;
using xtest::kTop;
using xtest::Load;
using xtest::Store;
__extension__ typedef unsigned __int128 U128;
__extension__ typedef __int128 I128;

enum Op {
    Add,
    Sub,
    Mul,
    Div,
    Sqrt,
    TruncValue,
    ToDouble,
    ToFloat,
    TruncInt64,
    TruncInt32,
    FromDouble,
    FromInt64,
    Compare,
    Canonical,
    OpCount
};
const char* const kOpNames[] = {"Add",        "Sub",       "Mul",     "Div",        "Sqrt",
                                "TruncValue", "ToDouble",  "ToFloat", "TruncInt64", "TruncInt32",
                                "FromDouble", "FromInt64", "Compare", "Canonical"};

struct Row {
    Op op;
    TBits a, b, r;
};
std::vector<Row> rows;

TBits U64(std::uint64_t v) {
    return {v, 0};
}

void Emit(Op op, TBits a, TBits b = {}) {
    const long double x = Load(a), y = Load(b);
    volatile long double one = 1.0L;
    TBits r{};
    switch (op) {
    case Add:
        r = Store(x + y);
        break;
    case Sub:
        r = Store(x - y);
        break;
    case Mul:
        r = Store(x * y);
        break;
    case Div:
        r = Store(x / y);
        break;
    case Sqrt:
        r = Store(__builtin_sqrtl(x));
        break;
    case TruncValue:
        r = Store(__builtin_truncl(x));
        break;
    case ToDouble:
        r = U64(std::bit_cast<std::uint64_t>(static_cast<double>(x)));
        break;
    case ToFloat:
        r = U64(std::bit_cast<std::uint32_t>(static_cast<float>(x)));
        break;
    case TruncInt64:
        r = U64(static_cast<std::uint64_t>(HardTrunc64(x)));
        break;
    case TruncInt32:
        r = U64(static_cast<std::uint32_t>(HardTrunc32(x)));
        break;
    case FromDouble:
        r = Store(static_cast<long double>(std::bit_cast<double>(a.Significand)));
        break;
    case FromInt64:
        r = Store(static_cast<long double>(static_cast<std::int64_t>(a.Significand)));
        break;
    case Compare:
        r = U64((x == y ? 1u : 0u) | (x < y ? 2u : 0u) | (x <= y ? 4u : 0u) | (x != x ? 8u : 0u) |
                (__builtin_isinf(x) ? 16u : 0u));
        break;
    case Canonical:
        r = Store(x * one);
        break;
    default:
        break;
    }
    rows.push_back({op, a, b, r});
}

TBits Make(unsigned sign, unsigned exp, std::uint64_t significand) {
    return {significand, static_cast<std::uint16_t>((sign << 15) | exp)};
}
int ExpOf(TBits x) {
    return x.SignExponent & 0x7FFF;
}

// ---- The boundary set ---------------------------------------------------------------------------
std::vector<TBits> BoundaryValues() {
    const unsigned exps[] = {0,      1,      2,      3,      63,     64,     65,     0x3BCB,
                             0x3BCD, 0x3C00, 0x3C01, 0x3F6A, 0x3F81, 0x3FBE, 0x3FBF, 0x3FFD,
                             0x3FFE, 0x3FFF, 0x4000, 0x4001, 0x401D, 0x401E, 0x403D, 0x403E,
                             0x403F, 0x407E, 0x43FE, 0x43FF, 0x7FFD, 0x7FFE, 0x7FFF};
    std::vector<std::uint64_t> patterns = {kTop,
                                           kTop | 1,
                                           ~std::uint64_t{0},
                                           ~std::uint64_t{0} << 1,
                                           kTop | (kTop >> 1),
                                           kTop | (std::uint64_t{1} << 10),
                                           kTop | (std::uint64_t{1} << 11) |
                                               (std::uint64_t{1} << 10),
                                           kTop | (std::uint64_t{1} << 39),
                                           ~std::uint64_t{0} << 32,
                                           kTop | 0xFFFFFFFFu,
                                           ~(kTop >> 1),
                                           ~(std::uint64_t{1} << 11),
                                           kTop | (std::uint64_t{1} << 31) | 1,
                                           (~std::uint64_t{0} << 20) | 0x7FFF,
                                           0xAAAAAAAAAAAAAAAAu,
                                           0xFFFFFFFFFFFFF7FFu};
    std::vector<TBits> values;
    for (unsigned e : exps)
        for (std::uint64_t p : patterns)
            for (unsigned sign = 0; sign < 2; ++sign) {
                if (e == 0) {
                    values.push_back(Make(sign, 0, p >> 1));
                    values.push_back(Make(sign, 0, p >> 40));
                } else if (e == 0x7FFF) {
                    if (p == kTop)
                        values.push_back(Make(sign, e, p)); // infinity
                    else
                        values.push_back(Make(sign, e, p | (kTop >> 1))); // quiet NaN
                    if ((p << 2) != 0)
                        values.push_back(Make(sign, e, p & ~(kTop >> 1))); // signalling
                } else {
                    values.push_back(Make(sign, e, p));
                }
            }
    values.push_back(Make(0, 0, 0));
    values.push_back(Make(1, 0, 0));
    values.push_back(Make(0, 0, 1));
    values.push_back(Make(1, 0, 1));
    values.push_back(Make(1, 0x7FFF, 0xC000000000000000u)); // the default NaN
    return values;
}

// ---- Hard cases ---------------------------------------------------------------------------------
std::uint64_t Inverse(std::uint64_t odd) { // modulo 2^64
    std::uint64_t x = odd;
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}

// a / b with a remainder of eps: a * 2^s = q * b + eps, for s = 64 (a < b) or 63 (a >= b); with
// midpoint set, counted from the midpoint: a * 2^(s+1) = (2q + 1) * b + eps. q comes from the
// inverse of b modulo a power of two; the quotient's bits after the rounding position are then a
// long run of zeros or ones.
void QuotientCases(xtest::Random& r, int count) {
    for (int made = 0; made < count;) {
        const std::uint64_t b = kTop | r() | 1;
        const bool midpoint = r.Below(2) != 0;
        const int s = r.Below(2) != 0 ? 64 : 63;
        const int shift = s + (midpoint ? 1 : 0);
        const auto eps = static_cast<I128>(static_cast<int>(r.Below(7)) - 3);
        U128 inverse = b; // modulo 2^128
        for (int i = 0; i < 7; ++i)
            inverse *= 2 - b * inverse;
        const U128 mod = static_cast<U128>(1) << shift;
        const U128 qMin = static_cast<U128>(1) << (midpoint ? 64 : 63);
        U128 q = (static_cast<U128>(-eps) * inverse) & (mod - 1);
        while (q < qMin)
            q += mod;
        if (q >= 2 * qMin) continue;
        const U128 low =
            static_cast<U128>(static_cast<std::uint64_t>(q)) * b + static_cast<U128>(eps);
        const U128 high = (q >> 64) * b + (low >> 64); // (q * b + eps) / 2^64
        const U128 wide = shift == 63 ? (high << 1) | (static_cast<std::uint64_t>(low) >> 63)
                                      : high >> (shift - 64);
        if ((wide >> 64) != 0) continue;
        const auto a = static_cast<std::uint64_t>(wide);
        if ((a & kTop) == 0 || (s == 64) != (a < b)) continue;
        unsigned ea = 16383 - 60 + r.Below(121);
        const unsigned eb = 16383 - 60 + r.Below(121);
        if (r.Below(5) == 0) ea = 1 + r.Below(40); // quotients below the normal range
        Emit(Div, Make(r.Below(2), ea, a), Make(r.Below(2), eb, b));
        ++made;
    }
}

// Radicands whose root lies just beside a midpoint or an integer: q^2 + q + c (a quarter away
// from the midpoint's square) by Hensel lifting, and the neighbours of midpoints' squares.
void RootCases(xtest::Random& r, int count) {
    for (int made = 0; made < count;) {
        const bool oddExp = r.Below(2) != 0; // radicand = sig * 2^64, else sig * 2^63
        const int zeros = oddExp ? 64 : 63;
        U128 radicand = 0;
        if (r.Below(2) != 0) {
            const std::int64_t c = 2 * (static_cast<std::int64_t>(r.Below(4)) - 1); // -2, 0, 2, 4
            std::uint64_t q = r.Below(2); // q^2 + q + c = 0 modulo 2^zeros, bit by bit
            for (int k = 1; k < 64; ++k) {
                const U128 f =
                    static_cast<U128>(q) * q + q + static_cast<U128>(static_cast<I128>(c));
                const U128 mask = (static_cast<U128>(1) << (k + 1)) - 1;
                if ((f & mask) != 0) q += std::uint64_t{1} << k;
            }
            if ((q & kTop) == 0) continue;
            radicand = static_cast<U128>(q) * q + q + static_cast<U128>(static_cast<I128>(c));
        } else {
            const std::uint64_t q = kTop | r();
            radicand = static_cast<U128>(q) * q + q; // the midpoint's square less a quarter
            radicand += static_cast<U128>(static_cast<I128>(static_cast<int>(r.Below(5)) - 2))
                        << zeros;
        }
        if ((radicand & ((static_cast<U128>(1) << zeros) - 1)) != 0) {
            radicand &= ~((static_cast<U128>(1) << zeros) - 1); // neighbours: truncate to the grid
        }
        const U128 sig = radicand >> zeros;
        if ((sig >> 64) != 0 || (static_cast<std::uint64_t>(sig) & kTop) == 0) continue;
        // unbiased exponent odd for zeros = 64, even for 63
        const int unbiased = 2 * (static_cast<int>(r.Below(4001)) - 2000) + (oddExp ? 1 : 0);
        Emit(Sqrt,
             Make(0, static_cast<unsigned>(16383 + unbiased), static_cast<std::uint64_t>(sig)));
        ++made;
    }
    // Exact squares and their neighbours.
    for (int i = 0; i < count / 4; ++i) {
        const std::uint64_t q = (kTop | r()) & (~std::uint64_t{0} << 32);
        const U128 square = static_cast<U128>(q) * q;
        const std::uint64_t sig = static_cast<std::uint64_t>(square >> 64);
        if ((sig & kTop) == 0) continue;
        const unsigned e = 16383 + 1 + 2 * r.Below(200);
        for (int d = -1; d <= 1; ++d)
            Emit(Sqrt, Make(0, e, sig + static_cast<std::uint64_t>(d)));
    }
}

// Products whose low half is a tie or a neighbour of one: b = target / a modulo 2^64.
void ProductCases(xtest::Random& r, int count) {
    const std::uint64_t targets[] = {
        kTop, kTop - 1, kTop + 1,         kTop >> 1, (kTop >> 1) + 1, (kTop >> 1) - 1,
        0,    1,        ~std::uint64_t{0}};
    for (int made = 0; made < count;) {
        const std::uint64_t a = kTop | r() | 1;
        const std::uint64_t b = targets[r.Below(9)] * Inverse(a);
        if ((b & kTop) == 0) continue;
        unsigned ea = 16383 - 50 + r.Below(101), eb = 16383 - 50 + r.Below(101);
        if (r.Below(4) ==
            0) { // products near the bottom of the range: denormals, the carry into normal
            ea = 1 + r.Below(16383);
            eb = static_cast<unsigned>(16383 - static_cast<int>(ea) +
                                       static_cast<int>(r.Below(70)) - 66 + 0);
            if (eb < 1 || eb > 0x7FFE) continue;
        } else if (r.Below(8) == 0) { // and near the top: overflow
            ea = 0x4000 + r.Below(0x3FFE);
            eb = static_cast<unsigned>(0x7FFE + 16383 - static_cast<int>(ea) +
                                       static_cast<int>(r.Below(5)) - 2);
            if (eb < 1 || eb > 0x7FFE) continue;
        }
        Emit(Mul, Make(r.Below(2), ea, a), Make(r.Below(2), eb, b));
        ++made;
    }
}

// Sums whose aligned bits fall exactly on, just beside or far below the rounding position.
void SumCases(const std::vector<std::uint64_t>& patterns) {
    const int distances[] = {0, 1, 2, 3, 62, 63, 64, 65, 66, 126, 127, 128, 129, 130};
    const unsigned bases[] = {1, 2, 66, 0x3FFF, 0x7FFE};
    for (unsigned base : bases)
        for (int d : distances)
            for (std::size_t i = 0; i < patterns.size(); i += 3)
                for (std::size_t j = i % 2; j < patterns.size(); j += 2) {
                    const int eb = static_cast<int>(base) - d;
                    if (eb < 0) continue;
                    const TBits a = Make(0, base, patterns[i]);
                    const TBits b = eb == 0 ? Make(0, 0, patterns[j] >> 1)
                                            : Make(0, static_cast<unsigned>(eb), patterns[j]);
                    Emit(Add, a, b);
                    Emit(Sub, a, b);
                }
    // 1 + 2^-64 (1 + 2^-60): above the midpoint by 2^-124; through quad it would round to 1.
    Emit(Add, Make(0, 0x3FFF, kTop), Make(0, 0x3FFF - 64, kTop | 8));
    Emit(Add, Make(1, 0x3FFF, kTop), Make(1, 0x3FFF - 64, kTop | 8));
    // Cancellation of neighbours, to the denormals.
    for (unsigned e : {1u, 2u, 3u, 64u, 0x3FFFu, 0x7FFEu})
        for (std::uint64_t p : patterns) {
            Emit(Sub, Make(0, e, p), Make(0, e, p == kTop ? kTop | 1 : p - 1));
            if (e > 1) Emit(Sub, Make(0, e, p), Make(0, e - 1, p));
            Emit(Sub, Make(1, e, p), Make(1, e, p));
        }
}

// Conversions to double and float at their denormal boundaries, their midpoints and overflow.
void NarrowingCases() {
    struct Format {
        Op op;
        int bits, minExp, maxExp;
    };
    for (Format f : {Format{ToDouble, 53, -1022, 1023}, Format{ToFloat, 24, -126, 127}}) {
        for (int e = f.minExp - f.bits - 2; e <= f.minExp + 2; ++e) {
            int shift = 64 - f.bits + (e < f.minExp ? f.minExp - e : 0);
            if (shift > 64) shift = 64;
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            const std::uint64_t odd = shift < 64 ? std::uint64_t{1} << shift : 0;
            for (std::uint64_t s :
                 {kTop | half, kTop | odd | half, (kTop | half) + 1, (kTop | half) - 1,
                  kTop | odd | (half - 1), ~std::uint64_t{0}, kTop})
                for (unsigned sign = 0; sign < 2; ++sign)
                    Emit(f.op, Make(sign, static_cast<unsigned>(16383 + e), s | kTop));
        }
        for (int e = f.maxExp - 1; e <= f.maxExp + 1; ++e)
            for (std::uint64_t s : {~std::uint64_t{0}, kTop, ~std::uint64_t{0} << (64 - f.bits),
                                    (~std::uint64_t{0} << (64 - f.bits - 1)),
                                    (~std::uint64_t{0} << (64 - f.bits - 1)) - 1})
                Emit(f.op, Make(0, static_cast<unsigned>(16383 + e), s | kTop));
    }
    // Doubles: zeros, denormals, the normal boundary, the largest, infinities and NaN payloads.
    for (std::uint64_t d :
         {std::uint64_t{0}, std::uint64_t{0x8000000000000000u}, std::uint64_t{1},
          0x000FFFFFFFFFFFFFu, 0x0010000000000000u, 0x0008000000000000u, 0x7FEFFFFFFFFFFFFFu,
          0x3FF0000000000000u, 0x3FF0000000000001u, 0x7FF0000000000000u, 0xFFF0000000000000u,
          0x7FF8000000000000u, 0xFFF8000000000001u, 0x7FF0000000000001u, 0x7FF4000000000000u,
          0x800FFFFFFFFFFFFFu, 0x3CA0000000000000u, 0xC3E0000000000000u})
        Emit(FromDouble, U64(d));
    // The integer extremes both ways.
    for (std::int64_t v :
         {INT64_MIN, INT64_MIN + 1, INT64_MAX, INT64_MAX - 1, std::int64_t{0}, std::int64_t{1},
          std::int64_t{-1}, std::int64_t{INT32_MIN}, std::int64_t{INT32_MAX},
          std::int64_t{INT32_MIN} - 1, std::int64_t{INT32_MAX} + 1, std::int64_t{1} << 53,
          (std::int64_t{1} << 53) + 1, -(std::int64_t{1} << 62) - 1})
        Emit(FromInt64, U64(static_cast<std::uint64_t>(v)));
    for (unsigned e = 0x3FFD; e <= 0x4040; ++e)
        for (std::uint64_t s :
             {kTop, ~std::uint64_t{0}, kTop | 1, kTop | (kTop >> 1), ~std::uint64_t{0} << 1})
            for (unsigned sign = 0; sign < 2; ++sign) {
                Emit(TruncInt64, Make(sign, e, s));
                Emit(TruncInt32, Make(sign, e, s));
                Emit(TruncValue, Make(sign, e, s));
            }
}

} // namespace

int main() {
    xtest::Random r(0x51ED2701u);
    const std::vector<TBits> values = BoundaryValues();
    std::vector<std::uint64_t> patterns;
    for (TBits v : values)
        if (ExpOf(v) == 0x3FFF && (v.SignExponent & 0x8000) == 0) patterns.push_back(v.Significand);

    for (TBits v : values) {
        for (Op op : {Sqrt, TruncValue, ToDouble, ToFloat, TruncInt64, TruncInt32})
            Emit(op, v);
        Emit(Compare, v, v);
    }
    for (int op = Add; op <= Div; ++op)
        for (int i = 0; i < 2500; ++i)
            Emit(static_cast<Op>(op), values[r.Below(static_cast<unsigned>(values.size()))],
                 values[r.Below(static_cast<unsigned>(values.size()))]);
    for (int i = 0; i < 1500; ++i)
        Emit(Compare, values[r.Below(static_cast<unsigned>(values.size()))],
             values[r.Below(static_cast<unsigned>(values.size()))]);
    for (int i = 0; i < 600; ++i) { // random operands of every shape
        const TBits a = xtest::RandomOperand(r),
                    b = xtest::NearExponent(r, a, xtest::RandomOperand(r));
        for (Op op : {Add, Sub, Mul, Div})
            Emit(op, a, b);
        Emit(Sqrt, Make(0, ExpOf(a), a.Significand));
    }
    SumCases(patterns);
    ProductCases(r, 1200);
    QuotientCases(r, 1500);
    RootCases(r, 1200);
    NarrowingCases();
    // Loading stored bits: pseudo-denormals, unnormals, pseudo-infinities, pseudo-NaNs, signalling
    // NaNs.
    for (unsigned e : {0u, 1u, 0x3FFFu, 0x7FFEu, 0x7FFFu})
        for (std::uint64_t s :
             {std::uint64_t{0}, std::uint64_t{1}, 0x4000000000000000u, 0x7FFFFFFFFFFFFFFFu,
              0x8000000000000000u, 0x8000000000000001u, 0xC000000000000000u, 0xFFFFFFFFFFFFFFFFu})
            for (unsigned sign = 0; sign < 2; ++sign)
                Emit(Canonical, Make(sign, e, s));

    std::printf(
        "// Generated by tests/extended/extended_gen.cpp on an x87: operands and the bits the\n"
        "// hardware gives. Do not edit; regenerate.\n#pragma once\n\n#include <cstdint>\n\n"
        "// clang-format off\nnamespace xcases {\n\nenum Op : std::uint8_t {");
    for (int op = 0; op < OpCount; ++op)
        std::printf("%s%s", op ? ", " : "", kOpNames[op]);
    std::printf(
        "};\n\n// Results of ToDouble, ToFloat, the truncations and Compare (bit 0 ==, 1 <, 2 <=,\n"
        "// 3 IsNan(a), 4 IsInf(a)) are in ResultSignificand.\nstruct TCase {\n"
        "    Op Operation;\n    std::uint16_t ASignExponent;\n    std::uint64_t ASignificand;\n"
        "    std::uint16_t BSignExponent;\n    std::uint64_t BSignificand;\n"
        "    std::uint16_t ResultSignExponent;\n    std::uint64_t ResultSignificand;\n};\n\n"
        "inline constexpr TCase kCases[] = {\n");
    for (const Row& row : rows)
        std::printf("{%s,0x%x,0x%" PRIx64 ",0x%x,0x%" PRIx64 ",0x%x,0x%" PRIx64 "},\n",
                    kOpNames[row.op], row.a.SignExponent, row.a.Significand, row.b.SignExponent,
                    row.b.Significand, row.r.SignExponent, row.r.Significand);
    std::printf("};\n\n} // namespace xcases\n// clang-format on\n");
    std::fprintf(stderr, "%zu cases\n", rows.size());
    return 0;
}
