// A paced run's gate: frame callbacks, and the drawing thread's wait for the next picture.
//
// Platform: a Wayland compositor (wl_surface.frame, wl_surface 1).
// Relies on: the callback's `done`, the compositor's sign that it is a good time to draw the next
// picture; a compositor sends none for a surface that it does not show.
// Paced runs (the drawing thread asks for the display's pace): each commit requests a frame
// callback and nothing is committed until its `done`; the drawing thread waits for it between
// pictures, reading the socket for both queues meanwhile (the owner thread then sleeps until
// events of its own come). No `done` in time means the window cannot be seen: the run then holds
// still.
// Does not: wait for frame callbacks outside a paced run, or commit a picture with no damage to
// make the compositor send a callback (while none is pending, the refresh is the clock's).
#include "platform/wayland/presenter.h"
#include "platform/wayland/wayland.h"

#include <cstdlib>
#include <thread>

#include <wayland-client.h>

namespace wayland {

namespace {

// A paced run's refresh while no frame callback is pending: the compositor's usual 60 Hz.
constexpr auto kRefreshPeriod = std::chrono::nanoseconds(1000000000 / 60);
// How long after the `done` foretold the drawing thread wakes: the compositor's times are whole
// milliseconds.
constexpr std::int64_t kDoneSlackNanos = 1500000;

} // namespace

FrameGate::~FrameGate() {
    DropLocked();
}

void FrameGate::PaceLocked(wl_surface* surface, QueueReader& reader) {
    paced_ = true;
    if (surface_ != nullptr || reader.Queue() == nullptr) return;
    surface_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(surface_), reader.Queue());
}

// The callback's time: the compositor's clock is taken to run at the pace of this one, with an
// offset of its own, which is at most how much later than its time each `done` was read here.
// Times that are not a refresh apart (a compositor that sends none, a refresh it skipped) foretell
// nothing.
void FrameGate::OnDone(void* data, wl_callback* callback, std::uint32_t stamp) {
    auto* self = static_cast<FrameGate*>(data);
    wl_callback_destroy(callback);
    if (self->frame_ == callback) self->frame_ = nullptr;
    self->lastDone_ = Clock::now();
    self->doneSeen_ = true;
    ++Counts().frameCallbacks;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(self->lastDone_.time_since_epoch())
            .count();
    const std::int64_t step =
        static_cast<std::int64_t>(static_cast<std::int32_t>(stamp - self->lastStamp_)) * 1000000;
    self->lastStamp_ = stamp;
    if (self->stamps_ == 0) {
        self->stampNanos_ = static_cast<std::int64_t>(stamp) * 1000000;
        self->offsetNanos_ = now - self->stampNanos_;
        self->periodNanos_ = kRefreshPeriod.count();
        self->stamps_ = 1;
        return;
    }
    self->stampNanos_ += step;
    const std::int64_t period = self->periodNanos_;
    self->plausible_ = step > period / 2 && step < period * 3 / 2;
    if (self->plausible_) {
        // The times are whole milliseconds: their mean over the last few dozen tells the period.
        self->periodNanos_ = period + (step - period) / 32;
        ++self->stamps_;
    } else if (step > 0 && std::abs(step - self->otherStepNanos_) <= step / 8) {
        // Two steps alike that the period did not foretell: a display of another refresh rate.
        self->periodNanos_ = step;
        self->stamps_ = 1;
    }
    self->otherStepNanos_ = self->plausible_ ? 0 : step;
    self->offsetNanos_ = std::min(self->offsetNanos_, now - self->stampNanos_);
}

Clock::time_point FrameGate::ExpectedDoneLocked() const {
    if (!plausible_ || stamps_ < 3 || frame_ == nullptr) return {};
    return Clock::time_point(
        std::chrono::nanoseconds(stampNanos_ + offsetNanos_ + periodNanos_ + kDoneSlackNanos));
}

namespace {
const wl_callback_listener frameListener = {FrameGate::OnDone};
} // namespace

void FrameGate::RequestLocked() {
    if (!paced_ || surface_ == nullptr) return;
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &frameListener, this);
}

Clock::time_point FrameGate::NextTickLocked(Clock::time_point now) const {
    if (!doneSeen_) return now + kRefreshPeriod;
    return lastDone_ + ((now - lastDone_) / kRefreshPeriod + 1) * kRefreshPeriod;
}

void FrameGate::DropLocked() {
    if (frame_ != nullptr) wl_callback_destroy(frame_);
    frame_ = nullptr;
    if (surface_ != nullptr) wl_proxy_wrapper_destroy(surface_);
    surface_ = nullptr;
}

// See posix::Drawing::WaitForRefresh. The first call makes the run a paced one: from then on every
// commit requests a frame callback, and the calling thread reads the socket.
posix::Drawing::Refresh Presenter::WaitForRefresh(int milliseconds) {
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + std::chrono::milliseconds(milliseconds);
    const auto hidden = [started] {
        ++Counts().hiddenWaits;
        Counts().hiddenNanos += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count());
        return posix::Drawing::Refresh::Hidden;
    };
    std::unique_lock lock(mutex_);
    ++Counts().refreshWaits;
    if (!gate_.Paced() && !retiring_) {
        gate_.PaceLocked(surface_, reader_);
        if (reader_.Queue() != nullptr) {
            reading_ = std::this_thread::get_id();
            reader_.Lend(true);
        }
    }
    if (reader_.Queue() == nullptr || reader_.Broken() || retiring_ || !reader_.DispatchPending()) {
        lock.unlock();
        std::this_thread::sleep_until(deadline);
        return hidden();
    }
    // A wait until `until` reading the socket; false once the presenter retires or the connection
    // broke.
    const auto read = [&](Clock::time_point until) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        return !retiring_ && reader_.Read(static_cast<int>(left), &lock) && !retiring_;
    };
    if (OutputCovered()) {
        // A fullscreen or maximised window hides the wallpaper's output, whatever the frame
        // callbacks say: no picture is due. The socket is still read, for the owner's events
        // that tell when the window goes.
        while (Clock::now() < deadline && OutputCovered())
            if (!read(deadline)) break;
        ++Counts().coveredWaits;
        return hidden();
    }
    // What was drawn while a callback was pending goes now, with a callback of its own.
    if (!gate_.PendingLocked() && buffers_.Taken() && !frameDamage_.empty() && shown_ && painted_)
        CommitLocked();
    if (!gate_.PendingLocked()) {
        // Nothing on the screen waits for a picture: a commit with no damage would be wasted, so
        // the next refresh is the clock's, a period after the last one the compositor gave.
        const Clock::time_point until = std::min(gate_.NextTickLocked(Clock::now()), deadline);
        while (Clock::now() < until)
            if (!read(until)) return hidden();
        return posix::Drawing::Refresh::Due;
    }
    // Asleep until just after the `done` should come, rather than reading the socket meanwhile:
    // the release of the buffer before, which comes right after the commit, and the `done` are
    // then read at one wake-up. One that comes later is read as it comes.
    const Clock::time_point expected = gate_.ExpectedDoneLocked();
    if (expected > Clock::now() && expected < deadline) {
        lock.unlock();
        reader_.Sleep(expected);
        lock.lock();
        if (retiring_) return hidden();
    }
    while (gate_.PendingLocked()) {
        if (Clock::now() >= deadline || !read(deadline)) return hidden();
    }
    return posix::Drawing::Refresh::Due;
}

} // namespace wayland
