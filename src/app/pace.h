// The pace of a paced run: how many simulation steps are due at a moment of a monotonic clock.
//
// Steps are counted from the run's start at a fixed rate, so a paced run takes the same steps as
// an unpaced one, only at other times. Time while the picture cannot be seen does not count. When
// the steps fall behind (a slow machine, a stall), no more than CatchUpNanoseconds of lost time is
// made up in one burst; the rest is let go.
#pragma once

#include <cstdint>

class TPace {
  public:
    static constexpr std::uint32_t MinStepsPerSecond = 100;
    static constexpr std::uint32_t MaxStepsPerSecond = 1000000;
    static constexpr std::uint32_t DefaultStepsPerSecond = 10000;
    // A tenth of a second, in nanoseconds.
    static constexpr std::int64_t CatchUpNanoseconds = 100000000;

    // Times are nanoseconds of one monotonic clock. The pace starts at `now` with `taken` steps
    // already taken.
    TPace(std::uint32_t stepsPerSecond, std::int64_t now, std::uint64_t taken = 0);

    // The number of steps that should have been taken by `now`, `taken` having been; never more
    // than a catch-up's worth past `taken` (the lost time beyond it is let go), never fewer than
    // `taken`.
    std::uint64_t Due(std::int64_t now, std::uint64_t taken);
    // The moment at which step `step` (counted from the start, the first is 1) is due.
    std::int64_t DueAt(std::uint64_t step) const;

    // While paused no step is due, and the paused time is not counted.
    void Pause(std::int64_t now);
    void Resume(std::int64_t now);
    bool Paused() const { return paused_; }

    std::uint32_t StepsPerSecond() const { return rate_; }

  private:
    // The steps since the origin at `now`, without the catch-up limit.
    std::uint64_t Since(std::int64_t now) const;

    std::uint32_t rate_;
    std::int64_t origin_; // when step `base_` was due
    std::uint64_t base_;
    bool paused_ = false;
    std::int64_t pausedAt_ = 0;
};
