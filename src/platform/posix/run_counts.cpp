// What a run did so far, for the drivers' counters: the program's steps as the process entry
// tells them, the pictures shown, and the seconds since the platform started.
//
// Platforms: Linux (any POSIX system).
// Relies on: the window's device contexts (window_dc.cpp) for the pictures.
#include "platform/posix/platform.h"

#include <atomic>
#include <chrono>

namespace posix {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t (*)()> stepCounter{nullptr};
std::atomic<Clock::rep> started{0};

} // namespace

void CountStepsWith(std::uint64_t (*steps)()) {
    stepCounter = steps;
}

void NoteRunStart() {
    started = Clock::now().time_since_epoch().count();
}

RunCounts CountsSoFar() {
    RunCounts counts;
    if (auto steps = stepCounter.load()) counts.steps = steps();
    counts.pictures = PicturesShown();
    const Clock::duration since = Clock::now().time_since_epoch() - Clock::duration(started.load());
    counts.seconds = started.load() != 0 ? std::chrono::duration<double>(since).count() : 0.0;
    return counts;
}

} // namespace posix
