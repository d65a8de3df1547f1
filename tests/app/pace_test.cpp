#include "app/pace.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t Ms = 1000000; // nanoseconds
constexpr std::int64_t Start = 5000 * Ms;

struct DueCase {
    std::uint32_t rate;
    std::int64_t elapsed;
    std::uint64_t taken;
    std::uint64_t due;
};

TEST(Pace, StepsDueFollowTheClockFromTheStart) {
    for (const DueCase& c : {
             DueCase{10000, 0, 0, 0},
             DueCase{10000, -3 * Ms, 0, 0}, // a clock read before the start
             DueCase{10000, Ms / 10, 0, 1}, // the first step is due after 0.1 ms
             DueCase{10000, Ms / 10 - 1, 0, 0}, DueCase{10000, 16 * Ms, 0, 160},
             DueCase{10000, 16 * Ms, 100, 160},
             DueCase{10000, 16 * Ms, 200, 200}, // ahead of the clock: nothing more is due
             DueCase{10000, 100 * Ms, 0, 1000}, // a whole catch-up's worth
             DueCase{100, 15 * Ms, 0, 1}, DueCase{100, 9 * Ms, 0, 0},
             DueCase{1000000, 1 * Ms, 0, 1000},
             DueCase{333, 1000 * Ms, 330, 333}, // a rate that does not divide a second
         }) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " steps/s, " << c.elapsed << " ns, " << c.taken << " taken");
        TPace pace(c.rate, Start);
        EXPECT_EQ(pace.Due(Start + c.elapsed, c.taken), c.due);
    }
}

TEST(Pace, KeepsUpOverHoursWithoutDrift) {
    TPace pace(10000, Start);
    std::uint64_t taken = 0;
    // A picture every 16.667 ms for three hours, every step due taken at once.
    const std::int64_t frame = 1000 * Ms / 60;
    const std::int64_t hours = 3LL * 3600 * 1000 * Ms;
    for (std::int64_t t = frame; t <= hours; t += frame)
        taken = pace.Due(Start + t, taken);
    EXPECT_EQ(taken, pace.Due(Start + hours / frame * frame, taken));
    EXPECT_EQ(taken, static_cast<std::uint64_t>(hours / frame * frame / (Ms / 10)));
}

TEST(Pace, AStallIsMadeUpByATenthOfASecondAtMostAndTheRestIsLetGo) {
    TPace pace(10000, Start);
    std::uint64_t taken = pace.Due(Start + 10 * Ms, 0);
    ASSERT_EQ(taken, 100u);
    // Two seconds without a step: one burst of a tenth of a second is due, not 20,000 steps.
    taken = pace.Due(Start + 2010 * Ms, taken);
    EXPECT_EQ(taken, 100u + 1000u);
    // From there the clock counts on as if the stall had lasted 1.9 s less.
    EXPECT_EQ(pace.Due(Start + 2020 * Ms, taken), taken + 100);
    // A machine too slow to take what is due: the steps not taken by the next look are let go
    // beyond the burst, every time.
    std::uint64_t slow = taken;
    for (int i = 1; i <= 5; ++i) {
        const std::uint64_t due = pace.Due(Start + (2020 + 500 * i) * Ms, slow);
        EXPECT_EQ(due, slow + 1000);
        slow += 10; // it managed only ten
    }
}

TEST(Pace, NothingIsDueWhilePausedAndThePauseIsNotCounted) {
    TPace pace(10000, Start);
    std::uint64_t taken = pace.Due(Start + 50 * Ms, 0);
    ASSERT_EQ(taken, 500u);
    pace.Pause(Start + 50 * Ms);
    EXPECT_TRUE(pace.Paused());
    EXPECT_EQ(pace.Due(Start + 60 * Ms, taken), taken);
    pace.Pause(Start + 5000 * Ms); // a second pause while paused changes nothing
    EXPECT_EQ(pace.Due(Start + 100000 * Ms, taken), taken);
    pace.Resume(Start + 100000 * Ms);
    EXPECT_FALSE(pace.Paused());
    // It goes on from where it was: no burst after a pause of 99.95 s.
    EXPECT_EQ(pace.Due(Start + 100000 * Ms, taken), 500u);
    EXPECT_EQ(pace.Due(Start + 100010 * Ms, taken), 600u);
    pace.Resume(Start + 200000 * Ms); // resuming a running pace changes nothing
    EXPECT_EQ(pace.Due(Start + 100020 * Ms, 600), 700u);
}

TEST(Pace, TellsWhenAStepIsDue) {
    TPace pace(10000, Start);
    EXPECT_EQ(pace.DueAt(0), Start);
    EXPECT_EQ(pace.DueAt(1), Start + Ms / 10);
    EXPECT_EQ(pace.DueAt(10000), Start + 1000 * Ms);
    // The first moment at which each step is due, at a rate that does not divide a second.
    TPace odd(333, Start);
    for (std::uint64_t step : {1u, 2u, 332u, 333u, 334u, 100000u}) {
        const std::int64_t at = odd.DueAt(step);
        EXPECT_EQ(odd.Due(at, step - 1), step) << step;
        EXPECT_EQ(odd.Due(at - 1, step - 1), step - 1) << step;
    }
}

TEST(Pace, KeepsTheRateWithinItsBounds) {
    EXPECT_EQ(TPace(1, Start).StepsPerSecond(), TPace::MinStepsPerSecond);
    EXPECT_EQ(TPace(5000000, Start).StepsPerSecond(), TPace::MaxStepsPerSecond);
    EXPECT_EQ(TPace(10000, Start).StepsPerSecond(), 10000u);
}

} // namespace
