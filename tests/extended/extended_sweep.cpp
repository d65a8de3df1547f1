// qv-extended-sweep COUNT SEED: COUNT random operations of every kind through our software
// extended real and through the x87, compared bit for bit (make soak). x86 only.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "extended/extended_operands.h"
#include "extended/extended_soft.h"
#include "extended/extended_x87.h"

namespace {

using xsoft::TBits;
using xtest::HardTrunc32;
using xtest::HardTrunc64;
using xtest::Load;
using xtest::Store;

// Compares bits, not values: +0 and -0 differ, and a NaN matches a NaN of the same sign and
// payload, which == would never allow.
bool Same(TBits a, TBits b) {
    return a.Significand == b.Significand && a.SignExponent == b.SignExponent;
}

struct Kind {
    const char* name;
    std::uint64_t count = 0;
    std::uint64_t failures = 0;
};

// Counts every failure but prints only the first eight of a kind; the summary and the exit status
// still see them all.
void Report(Kind& k, const char* what, TBits a, TBits b, TBits soft, TBits hard) {
    if (++k.failures <= 8)
        std::printf("%s %s: a=%04x:%016" PRIx64 " b=%04x:%016" PRIx64 " soft=%04x:%016" PRIx64
                    " x87=%04x:%016" PRIx64 "\n",
                    k.name, what, a.SignExponent, a.Significand, b.SignExponent, b.Significand,
                    soft.SignExponent, soft.Significand, hard.SignExponent, hard.Significand);
}

// Runs one case both ways and compares the bits. Operations of one operand come through here too:
// they pass it twice and their lambdas ignore the second.
template <typename Soft, typename Hard>
void Binary(Kind& k, TBits a, TBits b, Soft soft, Hard hard) {
    ++k.count;
    const TBits s = soft(a, b);
    const TBits h = Store(hard(Load(a), Load(b)));
    if (!Same(s, h)) Report(k, "", a, b, s, h);
}

// Puts an integer or raw floating-point bits in the significand field so that Report can print
// them; the result is no extended number to calculate with.
TBits U64(std::uint64_t v) {
    return {v, 0};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s COUNT SEED\n", argv[0]);
        return 2;
    }
    const std::uint64_t count = std::strtoull(argv[1], nullptr, 10);
    // The same seed replays a run. Each draw moves the shared sequence on, so adding or removing
    // one changes the operands of everything after it.
    xtest::Random r(std::strtoull(argv[2], nullptr, 10));
    Kind add{"add"}, sub{"sub"}, mul{"mul"}, div{"div"}, sqrt{"sqrt"}, toDouble{"to-double"},
        toFloat{"to-float"}, trunc64{"trunc-int64"}, trunc32{"trunc-int32"},
        truncValue{"trunc-value"}, fromDouble{"from-double"}, fromInt{"from-int64"},
        compare{"compare"}, canonical{"canonical"};
    for (std::uint64_t i = 0; i < count; ++i) {
        const TBits a = xtest::RandomOperand(r);
        TBits b = xtest::RandomOperand(r);
        if (r.Below(2) != 0) b = xtest::NearExponent(r, a, b);
        Binary(add, a, b, xsoft::Add, [](long double x, long double y) { return x + y; });
        Binary(sub, a, b, xsoft::Sub, [](long double x, long double y) { return x - y; });
        TBits ma = a, mb = b;
        if (r.Below(4) == 0) { // short significands: exact products and ties
            ma.Significand &= ~std::uint64_t{0} << r.Below(64);
            mb.Significand &= ~std::uint64_t{0} << r.Below(64);
            // Masking can clear a NaN's payload and leave an infinity, as kTop | 1 becomes kTop,
            // so both operands are restored when either has the top exponent.
            if ((ma.SignExponent & 0x7FFF) == 0x7FFF || (mb.SignExponent & 0x7FFF) == 0x7FFF)
                ma = a, mb = b;
        }
        Binary(mul, ma, mb, xsoft::Mul, [](long double x, long double y) { return x * y; });
        TBits da = a, db = b;
        if (r.Below(2) != 0) xtest::NearExactQuotient(r, da, db);
        Binary(div, da, db, xsoft::Div, [](long double x, long double y) { return x / y; });
        // The plain operand keeps negative numbers, zeros, infinities and NaNs in the mix;
        // NearExactSquare gives only positive normal values.
        const TBits sa = r.Below(2) != 0 ? xtest::NearExactSquare(r) : a;
        Binary(
            sqrt, sa, sa, [](TBits x, TBits) { return xsoft::Sqrt(x); },
            [](long double x, long double) { return __builtin_sqrtl(x); });
        Binary(
            truncValue, a, a, [](TBits x, TBits) { return xsoft::TruncValue(x); },
            [](long double x, long double) { return __builtin_truncl(x); });

        // Conversions to double and float: also at their own exponent ranges.
        TBits c = a;
        // Only normal values get a new exponent: an infinity or NaN would turn finite, and a
        // denormal lacks the integer bit that a nonzero exponent needs.
        if (r.Below(2) != 0 && (c.SignExponent & 0x7FFF) != 0x7FFF &&
            (c.SignExponent & 0x7FFF) != 0) {
            // The bases are the smallest normal exponents of double and float; offsets of -100 to
            // 59 reach down past their denormals. The extra 1100 tests overflow of the other type:
            // the double base then gives 2^-22 to 2^137, around float's limit of 2^128, and the
            // float base 2^874 to 2^1033, around double's 2^1024.
            const int base = r.Below(2) != 0 ? 16383 - 1022 : 16383 - 126;
            const int e =
                base + static_cast<int>(r.Below(160)) - 100 + (r.Below(3) == 0 ? 1100 : 0);
            c.SignExponent = static_cast<std::uint16_t>((c.SignExponent & 0x8000) | e);
        }
        {
            ++toDouble.count;
            const double s = xsoft::ToDouble(c), h = static_cast<double>(Load(c));
            if (std::memcmp(&s, &h, 8) != 0)
                Report(toDouble, "", c, c, xsoft::FromDouble(s),
                       U64(std::bit_cast<std::uint64_t>(h)));
            ++toFloat.count;
            const float sf = xsoft::ToFloat(c), hf = static_cast<float>(Load(c));
            if (std::memcmp(&sf, &hf, 4) != 0)
                Report(toFloat, "", c, c, U64(std::bit_cast<std::uint32_t>(sf)),
                       U64(std::bit_cast<std::uint32_t>(hf)));
        }
        {
            TBits t = a;
            // Exponents from 2^0 to 2^65 cross the limits of both int32 (2^31) and int64 (2^63),
            // so fitting and out-of-range inputs both come up.
            if (r.Below(2) != 0 && (t.SignExponent & 0x7FFF) != 0x7FFF &&
                (t.Significand & xtest::kTop) != 0)
                t.SignExponent =
                    static_cast<std::uint16_t>((t.SignExponent & 0x8000) | (16383 + r.Below(66)));
            ++trunc64.count;
            const auto s64 = xsoft::TruncToInt64(t), h64 = HardTrunc64(Load(t));
            if (s64 != h64)
                Report(trunc64, "", t, t, U64(static_cast<std::uint64_t>(s64)),
                       U64(static_cast<std::uint64_t>(h64)));
            ++trunc32.count;
            const auto s32 = xsoft::TruncToInt32(t), h32 = HardTrunc32(Load(t));
            if (s32 != h32)
                Report(trunc32, "", t, t, U64(static_cast<std::uint32_t>(s32)),
                       U64(static_cast<std::uint32_t>(h32)));
        }
        {
            const std::uint64_t bits = r();
            double d;
            std::memcpy(&d, &bits, 8);
            ++fromDouble.count;
            const TBits s = xsoft::FromDouble(d), h = Store(static_cast<long double>(d));
            if (!Same(s, h)) Report(fromDouble, "", U64(bits), U64(bits), s, h);
            // The random shift varies the length of the integer. Any int64_t fits the 64-bit
            // significand, so the conversion must be exact.
            const auto v =
                static_cast<std::int64_t>(r() >> r.Below(64)) * (r.Below(2) != 0 ? -1 : 1);
            ++fromInt.count;
            const TBits si = xsoft::FromInt64(v), hi = Store(static_cast<long double>(v));
            if (!Same(si, hi))
                Report(fromInt, "", U64(static_cast<std::uint64_t>(v)), U64(0), si, hi);
        }
        {
            ++compare.count;
            const TBits cb = r.Below(4) == 0 ? a : b;
            const long double x = Load(a), y = Load(cb);
            // Packs five answers into one number: equal finite values give 1 + 4 = 5, a finite a
            // below cb gives 2 + 4 = 6, a NaN in a gives 8.
            const unsigned s = (xsoft::Equal(a, cb) ? 1u : 0u) | (xsoft::Less(a, cb) ? 2u : 0u) |
                               (xsoft::LessEqual(a, cb) ? 4u : 0u) | (xsoft::IsNan(a) ? 8u : 0u) |
                               (xsoft::IsInf(a) ? 16u : 0u);
            const unsigned h = (x == y ? 1u : 0u) | (x < y ? 2u : 0u) | (x <= y ? 4u : 0u) |
                               (x != x ? 8u : 0u) | (__builtin_isinf(x) ? 16u : 0u);
            if (s != h) Report(compare, "", a, cb, U64(s), U64(h));
        }
        {
            // Loading any stored bits: the x87 multiplies non-canonical encodings by one as it
            // treats them everywhere (pseudo-denormals as denormals, the rest as invalid).
            TBits raw{r(), static_cast<std::uint16_t>(r())};
            // Random bits rarely give the exponents 0 and 0x7FFF, where denormals, infinities and
            // NaNs lie, so half the cases force one of them.
            if (r.Below(2) != 0)
                raw.SignExponent = static_cast<std::uint16_t>((raw.SignExponent & 0x8000) |
                                                              (r.Below(2) != 0 ? 0 : 0x7FFF));
            ++canonical.count;
            const TBits s = xsoft::Canonical(raw);
            // Volatile keeps the compiler from dropping the multiplication by one, which would
            // return the raw encoding unchanged.
            volatile long double one = 1.0L;
            const TBits h = Store(Load(raw) * one);
            if (!Same(s, h)) Report(canonical, "", raw, raw, s, h);
        }
    }
    std::uint64_t failures = 0;
    // A kind left out of this list would be neither printed nor counted in the exit status.
    for (const Kind* k : {&add, &sub, &mul, &div, &sqrt, &toDouble, &toFloat, &trunc64, &trunc32,
                          &truncValue, &fromDouble, &fromInt, &compare, &canonical}) {
        std::printf("%-12s %12" PRIu64 " operations, %" PRIu64 " differ from the x87\n", k->name,
                    k->count, k->failures);
        failures += k->failures;
    }
    return failures == 0 ? 0 : 1;
}
