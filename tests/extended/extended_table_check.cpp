// The recorded x87 table through our software extended real, without GoogleTest: for targets
// that have no GoogleTest build (WebAssembly under node). Exit status 0 when every case matches.
//   em++ -std=c++20 -O2 -I src -I tests -c tests/extended/extended_table_check.cpp -o check.o
//   em++ -sENVIRONMENT=node check.o -o check.js && node --no-experimental-fetch check.js
// (Debian's Emscripten 3.1.6 links optimized output only with its JavaScript optimizer's
// dependencies, and uses node 20's fetch wrongly unless it is turned off.)
#include <cinttypes>
#include <cstdio>

#include "extended/extended_cases.h"
#include "extended/extended_soft.h"

namespace {

using xcases::TCase;
using xsoft::TBits;

TBits U64(std::uint64_t v) {
    return {v, 0};
}

TBits Evaluate(const TCase& c) {
    const TBits a{c.ASignificand, c.ASignExponent}, b{c.BSignificand, c.BSignExponent};
    switch (c.Operation) {
    case xcases::Add:
        return xsoft::Add(a, b);
    case xcases::Sub:
        return xsoft::Sub(a, b);
    case xcases::Mul:
        return xsoft::Mul(a, b);
    case xcases::Div:
        return xsoft::Div(a, b);
    case xcases::Sqrt:
        return xsoft::Sqrt(a);
    case xcases::TruncValue:
        return xsoft::TruncValue(a);
    case xcases::ToDouble:
        return U64(xsoft::detail::BitCast<std::uint64_t>(xsoft::ToDouble(a)));
    case xcases::ToFloat:
        return U64(xsoft::detail::BitCast<std::uint32_t>(xsoft::ToFloat(a)));
    case xcases::TruncInt64:
        return U64(static_cast<std::uint64_t>(xsoft::TruncToInt64(a)));
    case xcases::TruncInt32:
        return U64(static_cast<std::uint32_t>(xsoft::TruncToInt32(a)));
    case xcases::FromDouble:
        return xsoft::FromDouble(xsoft::detail::BitCast<double>(c.ASignificand));
    case xcases::FromInt64:
        return xsoft::FromInt64(static_cast<std::int64_t>(c.ASignificand));
    case xcases::Compare:
        return U64((xsoft::Equal(a, b) ? 1u : 0u) | (xsoft::Less(a, b) ? 2u : 0u) |
                   (xsoft::LessEqual(a, b) ? 4u : 0u) | (xsoft::IsNan(a) ? 8u : 0u) |
                   (xsoft::IsInf(a) ? 16u : 0u));
    case xcases::Canonical:
        return xsoft::Canonical(a);
    }
    return {};
}

} // namespace

int main() {
    int checked = 0, failures = 0;
    for (const TCase& c : xcases::kCases) {
        ++checked;
        const TBits r = Evaluate(c);
        if (r.Significand == c.ResultSignificand && r.SignExponent == c.ResultSignExponent)
            continue;
        if (++failures <= 20)
            std::printf("case %d (operation %d): a=%04x:%016" PRIx64 " b=%04x:%016" PRIx64
                        " gives %04x:%016" PRIx64 ", the x87 %04x:%016" PRIx64 "\n",
                        checked - 1, static_cast<int>(c.Operation), c.ASignExponent, c.ASignificand,
                        c.BSignExponent, c.BSignificand, r.SignExponent, r.Significand,
                        c.ResultSignExponent, c.ResultSignificand);
    }
    std::printf("%d cases, %d differ from the x87\n", checked, failures);
    return failures == 0 && checked > 30000 ? 0 : 1;
}
