// Presenting: the window's presenter, its queue and the socket as it reads it, and each drawing
// thread's drawing.
//
// Platform: a Wayland compositor with wl_shm.
// Relies on: a queue of the presenter's own for the buffers' releases and the frame callbacks, so
// a drawing thread never waits on the owner thread's events; libwayland's prepare-read protocol,
// under which any thread may read the socket for every queue; the shared client-side text for the
// readout. Its parts: buffers.cpp (the wl_shm buffers), commit.cpp (when a drawing is committed),
// frame_gate.cpp (a paced run's frame callbacks).
// A paced run's drawing thread reads the socket at every picture anyway: while it does, the owner
// thread leaves the socket to it and sleeps until that thread tells it that events of the owner's
// queue came, so that one thread, not two, wakes for each of the compositor's messages.
// Does not: present on a connection that broke (the owner thread ends the program when it sees
// that), or keep the socket from the owner thread once the drawing thread that read it ends.
// A new size (a saver's layer surface told a new one): nothing is committed until the whole window
// has been presented at the new size.
#include "platform/posix/memory_gdi.h"
#include "platform/posix/platform.h"
#include "platform/posix/text.h"
#include "platform/wayland/presenter.h"
#include "platform/wayland/wayland.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <wayland-client.h>

namespace wayland {

namespace {

std::atomic<bool> statistics{false}; // QV_WAYLAND_STATS=1
std::thread::id ownerThread;

// An eventfd's count; one that is full (it never is) wakes its reader all the same.
void Signal(int fd) {
    const std::uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) return;
}

void Drain(int fd) {
    std::uint64_t count = 0;
    if (fd >= 0 && read(fd, &count, sizeof count) < 0) return;
}

} // namespace

Statistics& Counts() {
    static Statistics counts;
    return counts;
}

QueueReader::QueueReader(wl_display* display, int ownerWakeFd)
    : display_(display), queue_(wl_display_create_queue(display)), ownerWakeFd_(ownerWakeFd),
      interruptFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

QueueReader::~QueueReader() {
    Close();
    if (interruptFd_ >= 0) close(interruptFd_);
}

void QueueReader::Close() {
    Lend(false);
    if (queue_ != nullptr) wl_event_queue_destroy(queue_);
    queue_ = nullptr;
}

bool QueueReader::Fail() {
    broken_ = true;
    return false;
}

bool QueueReader::DispatchPending() {
    if (queue_ == nullptr || broken_) return false;
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return Fail();
    return true;
}

bool QueueReader::Read(int milliseconds, std::unique_lock<std::mutex>* unlocked) {
    if (queue_ == nullptr || broken_) return false;
    while (wl_display_prepare_read_queue(display_, queue_) != 0) {
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return Fail();
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        return Fail();
    }
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {interruptFd_, POLLIN, 0}};
    if (unlocked != nullptr) unlocked->unlock();
    const int ready = poll(fds, interruptFd_ >= 0 ? 2 : 1, milliseconds);
    bool read = true;
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        read = wl_display_read_events(display_) == 0;
    } else {
        wl_display_cancel_read(display_);
    }
    if ((fds[1].revents & POLLIN) != 0) Drain(interruptFd_);
    if (unlocked != nullptr) unlocked->lock();
    if (!read) return Fail();
    if (lent_) WakeOwnerIfItHasEvents();
    return DispatchPending();
}

// The owner's queue holds events when it cannot be prepared for a read.
void QueueReader::WakeOwnerIfItHasEvents() {
    if (wl_display_prepare_read(display_) != 0)
        Signal(ownerWakeFd_);
    else
        wl_display_cancel_read(display_);
}

void QueueReader::Lend(bool lent) {
    if (lent_.exchange(lent) != lent) Signal(ownerWakeFd_);
}

void QueueReader::Interrupt() {
    Signal(interruptFd_);
}

void QueueReader::Sleep(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    if (interruptFd_ < 0) {
        std::this_thread::sleep_until(until);
        return;
    }
    pollfd p{interruptFd_, POLLIN, 0};
    const timespec wait{static_cast<time_t>(left / 1000000),
                        static_cast<long>(left % 1000000) * 1000};
    if (ppoll(&p, 1, &wait, nullptr) > 0) Drain(interruptFd_);
}

bool QueueReader::Flush(const std::atomic<bool>& giveUp) {
    while (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) return Fail();
        pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
        if (poll(&p, 1, kWaitSliceMs) < 0 && errno != EINTR) return Fail();
        if (giveUp.load()) return true;
    }
    return true;
}

Presenter::Presenter(wl_display* display, wl_shm* shm, wl_surface* surface, int ownerWakeFd,
                     int width, int height, double scale)
    : surface_(surface), scale_(scale), reader_(display, ownerWakeFd),
      buffers_(shm, reader_.Queue(), width, height) {}

Presenter::~Presenter() {
    Retire();
}

// The window or the connection goes: nothing is drawn any more.
void Presenter::Retire() {
    retiring_ = true;
    reader_.Interrupt();
    {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
    if (flusher_.joinable()) flusher_.join();
    std::lock_guard lock(mutex_);
    if (retired_) return;
    retired_ = true;
    buffers_.DestroyAllLocked();
    gate_.DropLocked();
    reader_.Close();
}

// The window's new size in physical pixels.
void Presenter::Resize(int width, int height) {
    std::lock_guard lock(mutex_);
    if (retired_ || (width == buffers_.Width() && height == buffers_.Height())) return;
    buffers_.ResizeLocked(width, height);
    frameDamage_.clear();
    wholeWindow_ = painted_ = held_ = false;
}

void Presenter::Copy(const posix::Surface& from, int sourceX, int sourceY, int x, int y, int width,
                     int height) {
    // The subset clipped against the window; the buffer is the window's size, but a source bitmap
    // may be larger than both.
    std::lock_guard lock(mutex_);
    const int windowWidth = buffers_.Width(), windowHeight = buffers_.Height();
    width = std::min({width, windowWidth - x, from.width - sourceX});
    height = std::min({height, windowHeight - y, from.height - sourceY});
    if (x < 0 || y < 0 || sourceX < 0 || sourceY < 0 || width <= 0 || height <= 0) return;
    const bool whole = x == 0 && y == 0 && width == windowWidth && height == windowHeight;
    if (retired_ || !buffers_.TakeLocked(whole, reader_, retiring_)) return;
    buffers_.CopyLocked(from, sourceX, sourceY, x, y, width, height);
    if (whole) wholeWindow_ = painted_ = true;
    AddRect(frameDamage_, Rect{x, y, width, height});
}

void Presenter::ThreadEnds(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    if (reading_ != thread) return;
    reading_ = {};
    reader_.Lend(false);
}

namespace {

// A thread's drawing: the window's presenter, and the time of the frame it draws.
class ShmDrawing final : public posix::Drawing {
  public:
    explicit ShmDrawing(std::shared_ptr<Presenter> presenter)
        : presenter_(std::move(presenter)), thread_(std::this_thread::get_id()),
          timed_(statistics && thread_ != ownerThread) {}
    ~ShmDrawing() override { presenter_->ThreadEnds(thread_); }
    ShmDrawing(const ShmDrawing&) = delete;
    ShmDrawing& operator=(const ShmDrawing&) = delete;

    void Begin() override {
        if (timed_) started_ = Clock::now();
    }

    void Present(const posix::Surface& from, int sourceX, int sourceY, int x, int y, int width,
                 int height) override {
        presented_ = true;
        presenter_->Copy(from, sourceX, sourceY, x, y, width, height);
    }

    // The run is rendered on the client, as a box presented like any other copy.
    void Text(int x, int y, const char* text, int length) override {
        if (length <= 0) return;
        if (!fontTried_) {
            font_ = posix::OpenReadoutFont(presenter_->Scale());
            fontTried_ = true;
        }
        if (!font_) return;
        const posix::Surface box = font_->Render(text, length);
        if (box.bits != nullptr) presenter_->Copy(box, 0, 0, x, y, box.width, box.height);
    }

    void End() override {
        std::int64_t nanos = -1;
        if (timed_ && presented_)
            nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started_)
                        .count();
        presenter_->EndDrawing(presented_, nanos);
        presented_ = false;
    }

    Refresh WaitForRefresh(int milliseconds) override {
        return presenter_->WaitForRefresh(milliseconds);
    }

  private:
    std::shared_ptr<Presenter> presenter_;
    std::thread::id thread_; // the one it draws on, which opened it
    bool timed_;
    bool presented_ = false;
    std::unique_ptr<posix::TextRenderer> font_;
    bool fontTried_ = false;
    Clock::time_point started_{};
};

// The window's presenter, reached from drawing threads as well as the owner thread.
std::mutex presenterLock;
std::shared_ptr<Presenter> presenter;

} // namespace

void CreatePresenter() {
    Client& c = C();
    ownerThread = std::this_thread::get_id();
    statistics = c.statistics;
    const Geometry& g = c.window.geometry;
    auto made = std::make_shared<Presenter>(c.display, c.shm, c.window.surface, c.ownerWakeFd,
                                            g.width, g.height, g.scale);
    std::lock_guard lock(presenterLock);
    presenter = std::move(made);
}

void ResizePresenter(int width, int height) {
    std::lock_guard lock(presenterLock);
    if (presenter) presenter->Resize(width, height);
}

void StopPresenting() {
    std::shared_ptr<Presenter> gone;
    {
        std::lock_guard lock(presenterLock);
        gone = std::move(presenter);
    }
    if (gone) gone->Retire();
}

std::unique_ptr<posix::Drawing> OpenDrawing() {
    std::lock_guard lock(presenterLock);
    if (!presenter) return nullptr;
    return std::make_unique<ShmDrawing>(presenter);
}

void StartPresenting() {
    std::lock_guard lock(presenterLock);
    if (presenter) presenter->Start();
}

bool SocketLent() {
    std::lock_guard lock(presenterLock);
    return presenter && presenter->SocketLent();
}

void PrintStatistics() {
    if (!statistics) return;
    const Statistics& s = Counts();
    const std::uint64_t passes = s.presentingPasses.load();
    const posix::RunCounts run = posix::CountsSoFar();
    std::fprintf(
        stderr,
        "quorvelantix: wayland: buffers %llu, commits %llu, buffer waits %llu, first "
        "picture us %lld, "
        "presenting passes %llu, presenting ns %llu, frame callbacks %llu, refresh "
        "waits %llu, hidden waits %llu, hidden ms %llu, covered waits %llu, steps %llu, "
        "pictures %llu, seconds %.3f\n",
        static_cast<unsigned long long>(s.buffersMade.load()),
        static_cast<unsigned long long>(s.commits.load()),
        static_cast<unsigned long long>(s.releaseWaits.load()),
        static_cast<long long>(s.firstPictureMicros.load()),
        static_cast<unsigned long long>(passes),
        static_cast<unsigned long long>(passes > 0 ? s.presentingNanos.load() / passes : 0),
        static_cast<unsigned long long>(s.frameCallbacks.load()),
        static_cast<unsigned long long>(s.refreshWaits.load()),
        static_cast<unsigned long long>(s.hiddenWaits.load()),
        static_cast<unsigned long long>(s.hiddenNanos.load() / 1000000),
        static_cast<unsigned long long>(s.coveredWaits.load()),
        static_cast<unsigned long long>(run.steps), static_cast<unsigned long long>(run.pictures),
        run.seconds);
}

} // namespace wayland
