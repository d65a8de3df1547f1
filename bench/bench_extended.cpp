// Each operation of the extended real in our software form (xsoft) beside the x87's long double,
// in one run: BM_Soft<Op> against BM_X87<Op>, nanoseconds per operation. BM_*StepMix is the
// arithmetic of one simulation step (a square root, three divisions, thirty additions and
// multiplications) as one dependent chain.
#include "extended/extended_soft.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

using xsoft::TBits;

// Times each soft-float operation and its x87 counterpart over the same pregenerated operands, so
// that the two rows of a pair differ in the arithmetic alone. Data builds one shared Operands
// table on first use, before a timing loop starts, and Binary and Unary walk through its arrays
// one call per iteration. The two macros turn an operation into a pair of registered benchmarks.
// StepMix is written once against a form type, and RunStepMix times it with SoftForm or X87Form.
constexpr std::size_t kCount = 1024;

// Operands spread over a few binades around 1, of both signs, with full significands.
struct Operands {
    std::array<TBits, kCount> softA{}, softB{};
    std::array<long double, kCount> hardA{}, hardB{};
    std::array<double, kCount> doubles{};
    std::array<std::int64_t, kCount> integers{};
    Operands() {
        // Xorshift needs a state that isn't zero, since zero would map to itself. The fixed seed
        // gives the same operands on every run.
        std::uint64_t state = 0x2545F4914F6CDD1Du;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (std::size_t i = 0; i < kCount; ++i) {
            const std::uint64_t r = next();
            // Setting the top bit supplies the explicit leading 1 that the x87 format stores, so
            // each value is normal. The exponent field runs from 16375 to 16390, which is 2^-8 to
            // 2^7, and bit 23 of r, shifted down to bit 15, becomes the sign.
            softA[i] = {next() | 0x8000000000000000u,
                        static_cast<std::uint16_t>(16383 - 8 + (r & 15) + ((r >> 8) & 0x8000))};
            // No sign bit is added here, so softB and hardB hold positive values only. Sqrt takes
            // its operands from them, and the step chain divides by one of them.
            softB[i] = {next() | 0x8000000000000000u,
                        static_cast<std::uint16_t>(16383 - 8 + ((r >> 4) & 15))};
            std::memcpy(&hardA[i], &softA[i].Significand, 8);
            // An x87 value in memory is eight bytes of significand followed by two of sign and
            // exponent, so both forms hold the same bits.
            std::memcpy(reinterpret_cast<char*>(&hardA[i]) + 8, &softA[i].SignExponent, 2);
            std::memcpy(&hardB[i], &softB[i].Significand, 8);
            std::memcpy(reinterpret_cast<char*>(&hardB[i]) + 8, &softB[i].SignExponent, 2);
            doubles[i] = static_cast<double>(hardA[i]);
            integers[i] = static_cast<std::int64_t>(next());
        }
    }
};
const Operands& Data() {
    static const Operands data;
    return data;
}

template <typename Op> void Binary(benchmark::State& state, const auto& a, const auto& b, Op op) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(a[i], b[i]));
        // The mask wraps the index only because kCount is a power of two: 1023 + 1 = 1024, and
        // 1024 & 1023 is 0.
        i = (i + 1) & (kCount - 1);
    }
}
template <typename Op> void Unary(benchmark::State& state, const auto& a, Op op) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(a[i]));
        i = (i + 1) & (kCount - 1);
    }
}

// The hard argument is a lambda, whose commas must stay inside parentheses, since braces don't
// shield a comma from the preprocessor. The last BENCHMARK has no semicolon because the use
// supplies it.
#define QV_BINARY(name, soft, hard)                                                                \
    void BM_Soft##name(benchmark::State& state) {                                                  \
        Binary(state, Data().softA, Data().softB, soft);                                           \
    }                                                                                              \
    void BM_X87##name(benchmark::State& state) {                                                   \
        Binary(state, Data().hardA, Data().hardB, hard);                                           \
    }                                                                                              \
    BENCHMARK(BM_Soft##name);                                                                      \
    BENCHMARK(BM_X87##name)
// softData and hardData are names of Operands members, pasted after Data(), so a conversion can
// read the same array on both sides.
#define QV_UNARY(name, softData, soft, hardData, hard)                                             \
    void BM_Soft##name(benchmark::State& state) {                                                  \
        Unary(state, Data().softData, soft);                                                       \
    }                                                                                              \
    void BM_X87##name(benchmark::State& state) {                                                   \
        Unary(state, Data().hardData, hard);                                                       \
    }                                                                                              \
    BENCHMARK(BM_Soft##name);                                                                      \
    BENCHMARK(BM_X87##name)

QV_BINARY(Add, xsoft::Add, [](long double x, long double y) { return x + y; });
QV_BINARY(Sub, xsoft::Sub, [](long double x, long double y) { return x - y; });
QV_BINARY(Mul, xsoft::Mul, [](long double x, long double y) { return x * y; });
QV_BINARY(Div, xsoft::Div, [](long double x, long double y) { return x / y; });
QV_BINARY(Less, xsoft::Less, [](long double x, long double y) { return x < y; });
QV_UNARY(Sqrt, softB, xsoft::Sqrt, hardB, [](long double x) { return __builtin_sqrtl(x); });
QV_UNARY(ToDouble, softA, xsoft::ToDouble, hardA,
         [](long double x) { return static_cast<double>(x); });
QV_UNARY(FromDouble, doubles, xsoft::FromDouble, doubles,
         [](double x) { return static_cast<long double>(x); });
QV_UNARY(FromInt64, integers, xsoft::FromInt64, integers,
         [](std::int64_t x) { return static_cast<long double>(x); });
// The operands stay below 2^8 in magnitude, so the truncated value fits 64 bits on both sides.
QV_UNARY(TruncToInt64, softA, xsoft::TruncToInt64, hardA,
         [](long double x) { return static_cast<std::int64_t>(x); });

// One step's worth of arithmetic as a dependent chain: positions, velocities and a rod length.
struct SoftForm {
    using V = TBits;
    static V Add(V a, V b) { return xsoft::Add(a, b); }
    static V Sub(V a, V b) { return xsoft::Sub(a, b); }
    static V Mul(V a, V b) { return xsoft::Mul(a, b); }
    static V Div(V a, V b) { return xsoft::Div(a, b); }
    static V Sqrt(V a) { return xsoft::Sqrt(a); }
};
struct X87Form {
    using V = long double;
    static V Add(V a, V b) { return a + b; }
    static V Sub(V a, V b) { return a - b; }
    static V Mul(V a, V b) { return a * b; }
    static V Div(V a, V b) { return a / b; }
    static V Sqrt(V a) { return __builtin_sqrtl(a); }
};

// Reads ten consecutive values from in. The final velocities all flow into the returned value, so
// none of the chain can be dropped as dead code.
template <typename F> typename F::V StepMix(const typename F::V* in) {
    using V = typename F::V;
    const V x0 = in[0], y0 = in[1], x1 = in[2], y1 = in[3], g = in[4], k = in[5];
    V dx = F::Sub(x1, x0), dy = F::Sub(y1, y0);
    const V length = F::Sqrt(F::Add(F::Mul(dx, dx), F::Mul(dy, dy)));
    const V ux = F::Div(dx, length), uy = F::Div(dy, length);
    const V stretch = F::Mul(F::Sub(length, k), g);
    V vx0 = F::Add(F::Mul(ux, stretch), in[6]), vy0 = F::Add(F::Mul(uy, stretch), in[7]);
    V vx1 = F::Sub(in[8], F::Mul(ux, stretch)), vy1 = F::Sub(in[9], F::Mul(uy, stretch));
    vy0 = F::Add(vy0, g);
    vy1 = F::Add(vy1, g);
    const V e = F::Div(F::Add(F::Mul(vx0, vx0), F::Mul(vy0, vy0)), k);
    vx0 = F::Mul(vx0, e);
    vx1 = F::Mul(vx1, e);
    dx = F::Add(F::Add(x0, vx0), F::Add(x1, vx1));
    dy = F::Add(F::Add(y0, vy0), F::Add(y1, vy1));
    return F::Add(F::Mul(dx, g), F::Mul(dy, F::Add(vx1, vy1)));
}

template <typename F, typename Data> void RunStepMix(benchmark::State& state, const Data& data) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StepMix<F>(&data[i]));
        // Ten values are used per pass. Masking to 511 keeps the start at 510 or below, so the
        // last read is index 519, inside the 1024 entries; 510 + 10 = 520 wraps to 8.
        i = (i + 10) & (kCount / 2 - 1);
    }
}
void BM_SoftStepMix(benchmark::State& state) {
    RunStepMix<SoftForm>(state, Data().softB);
}
void BM_X87StepMix(benchmark::State& state) {
    RunStepMix<X87Form>(state, Data().hardB);
}
BENCHMARK(BM_SoftStepMix);
BENCHMARK(BM_X87StepMix);

} // namespace

BENCHMARK_MAIN();
