// When a drawing reaches the compositor: the commits of the window's surface.
//
// Platform: a Wayland compositor (wl_surface attach, buffer damage, commit).
// Relies on: buffer damage (wl_compositor 4); the buffers (buffers.cpp) and, in a paced run, the
// gate of frame callbacks (frame_gate.cpp).
// Commits: a drawing that presented rectangles is held back until the next drawing ends (the
// program draws its readout right after each frame: both reach the compositor in one commit), and
// while the compositor holds every other buffer (the frames after it go into the same buffer), for
// kCommitDeadline at most, after which a thread of the presenter's own commits it: the last
// picture always reaches the compositor. A paced run draws each picture, its frame and its
// readout, in one drawing: that goes at once when the gate is open, and with the next refresh
// otherwise; no thread commits late there.
// Does not: commit before the whole window has been presented once (the window appears with its
// whole first picture), or before the window is shown; wait for the compositor here (a drawing
// thread waits only while the compositor holds every buffer: a slow compositor costs frames, not
// correctness).
#include "platform/wayland/presenter.h"

#include "platform/posix/process_clock.h"

#include <system_error>

#include <wayland-client.h>

namespace wayland {

namespace {

// How long a presented frame may wait for the drawing that follows it (the readout).
constexpr auto kCommitDeadline = std::chrono::milliseconds(2);

} // namespace

bool Presenter::MayCommitLocked() const {
    return buffers_.Taken() && !frameDamage_.empty() && shown_ && painted_;
}

void Presenter::Start() {
    std::lock_guard lock(mutex_);
    shown_ = true;
    if (MayCommitLocked() && gate_.OpenLocked()) CommitLocked();
}

// A frame (`presented`) waits for the drawing after it; anything else is committed with what
// waited, unless the compositor holds every other buffer: then the next frames go into the same
// buffer until one comes back. `timedNanos`: how long a timed frame took from its GetDC; the frames
// of a commit share its time.
void Presenter::EndDrawing(bool presented, std::int64_t timedNanos) {
    std::lock_guard lock(mutex_);
    if (timedNanos >= 0) {
        passNanos_ += timedNanos;
        ++passFrames_;
    }
    if (!MayCommitLocked()) return;
    if (!gate_.OpenLocked()) {
        held_ = false; // it goes with the picture after the pending callback's done
        return;
    }
    const bool hold = !gate_.Paced() && !wholeWindow_ && !retiring_ &&
                      (presented || (reader_.DispatchPending() && !buffers_.SpareLocked()));
    if (hold && StartFlusherLocked()) {
        if (!held_) {
            held_ = true;
            heldAt_ = Clock::now();
            wake_.notify_all();
        }
        return;
    }
    CommitLocked();
}

// Without the thread that commits late, nothing waits.
bool Presenter::StartFlusherLocked() {
    if (flusher_.joinable()) return true;
    try {
        flusher_ = std::thread([this] { FlushLate(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Commits a frame that waited past the deadline for the drawing after it.
void Presenter::FlushLate() {
    std::unique_lock lock(mutex_);
    while (!retiring_) {
        if (!held_) {
            wake_.wait(lock);
        } else if (Clock::now() < heldAt_ + kCommitDeadline) {
            wake_.wait_until(lock, heldAt_ + kCommitDeadline);
        } else if (buffers_.Taken() && !reader_.Broken() && gate_.OpenLocked()) {
            CommitLocked();
        } else {
            held_ = false;
        }
    }
}

void Presenter::CommitLocked() {
    const Clock::time_point started = Clock::now();
    wl_surface_attach(surface_, buffers_.TakenProxy(), 0, 0);
    for (const Rect& r : frameDamage_)
        wl_surface_damage_buffer(surface_, r.x, r.y, r.width, r.height);
    gate_.RequestLocked();
    wl_surface_commit(surface_);
    buffers_.CommittedLocked(frameDamage_);
    frameDamage_.clear();
    held_ = false;
    reader_.Flush(retiring_);
    Statistics& counts = Counts();
    ++counts.commits;
    if (wholeWindow_ && counts.firstPictureMicros.load() == 0)
        counts.firstPictureMicros = posix::MicrosSinceProcessStart();
    wholeWindow_ = false;
    if (passFrames_ > 0) {
        counts.presentingNanos += static_cast<std::uint64_t>(
            passNanos_ +
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count());
        counts.presentingPasses += passFrames_;
        passFrames_ = 0;
        passNanos_ = 0;
    }
}

} // namespace wayland
