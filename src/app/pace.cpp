// The pace of a paced run: steps due from a monotonic clock, with the stall rule and pauses.
#include "app/pace.h"

#include <algorithm>

namespace {
constexpr std::int64_t NanosecondsPerSecond = 1000000000;
}

TPace::TPace(std::uint32_t stepsPerSecond, std::int64_t now, std::uint64_t taken)
    : rate_(std::clamp(stepsPerSecond, MinStepsPerSecond, MaxStepsPerSecond)), origin_(now),
      base_(taken) {}

std::uint64_t TPace::Since(std::int64_t now) const {
    if (now <= origin_) return 0;
    // Whole seconds and the rest apart, so that hours of nanoseconds times the rate cannot
    // overflow.
    const std::int64_t elapsed = now - origin_;
    const auto seconds = static_cast<std::uint64_t>(elapsed / NanosecondsPerSecond);
    const auto rest = static_cast<std::uint64_t>(elapsed % NanosecondsPerSecond);
    return seconds * rate_ + rest * rate_ / NanosecondsPerSecond;
}

std::uint64_t TPace::Due(std::int64_t now, std::uint64_t taken) {
    if (paused_) return taken;
    const std::uint64_t due = base_ + Since(now);
    const std::uint64_t burst =
        static_cast<std::uint64_t>(rate_) * CatchUpNanoseconds / NanosecondsPerSecond;
    if (due <= taken) return taken;
    if (due - taken <= burst) return due;
    // Behind by more than a burst: what lies beyond it is let go, and the count goes on from
    // here.
    origin_ = now;
    base_ = taken + burst;
    return base_;
}

std::int64_t TPace::DueAt(std::uint64_t step) const {
    if (step <= base_) return origin_;
    const std::uint64_t ahead = step - base_;
    const auto seconds = static_cast<std::int64_t>(ahead / rate_);
    const auto rest = static_cast<std::int64_t>(ahead % rate_);
    // The first moment at which Since() reaches `ahead`.
    return origin_ + seconds * NanosecondsPerSecond +
           (rest * NanosecondsPerSecond + rate_ - 1) / rate_;
}

void TPace::Pause(std::int64_t now) {
    if (paused_) return;
    paused_ = true;
    pausedAt_ = now;
}

void TPace::Resume(std::int64_t now) {
    if (!paused_) return;
    paused_ = false;
    if (now > pausedAt_) origin_ += now - pausedAt_;
}
