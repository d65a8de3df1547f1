// What the presenter's files share: the presenter of the one window, its buffers and its gate of
// frame callbacks, each a concern of its own file.
//
// Platform: a Wayland compositor with wl_shm.
// Relies on: libwayland-client's event queues: the presenter's own (buffer releases, frame
// callbacks) beside the owner thread's default one, and its prepare-read protocol for reading the
// socket from either thread.
// Does not: lock anything itself: each member that ends in Locked runs with the presenter's mutex
// held (the caller's), and the classes below are only ever reached through the presenter.
#pragma once

#include "platform/posix/driver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct wl_display;
struct wl_shm;
struct wl_surface;
struct wl_buffer;
struct wl_callback;
struct wl_event_queue;

namespace wayland {

using Clock = std::chrono::steady_clock;

constexpr int kWaitSliceMs = 50;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Adds `r` to a damage list, which past a few rectangles becomes their bounding box.
void AddRect(std::vector<Rect>& list, const Rect& r);

// One row of 24-bit blue-green-red pixels into XRGB8888.
void ConvertRow(const std::uint8_t* s, std::uint32_t* d, int width);

// What QV_WAYLAND_STATS=1 prints at the end.
struct Statistics {
    std::atomic<std::int64_t> firstPictureMicros{0};
    std::atomic<std::uint64_t> commits{0}, releaseWaits{0}, buffersMade{0}, presentingPasses{0},
        presentingNanos{0}, frameCallbacks{0}, refreshWaits{0}, hiddenWaits{0}, hiddenNanos{0},
        coveredWaits{0}; // hidden waits of a wallpaper under a fullscreen or maximised window
};
Statistics& Counts();

// The presenter's queue and the socket as the presenter reads it (presenting.cpp).
class QueueReader {
  public:
    QueueReader(wl_display* display, int ownerWakeFd);
    ~QueueReader();
    QueueReader(const QueueReader&) = delete;
    QueueReader& operator=(const QueueReader&) = delete;

    wl_display* Display() const { return display_; }
    wl_event_queue* Queue() const { return queue_; }
    // Dispatches what has arrived for the presenter's queue; false when the connection broke.
    bool DispatchPending();
    // Reads the socket until something arrives or `milliseconds` pass (or Interrupt), and
    // dispatches the presenter's queue; false when the connection broke. Events read for the
    // owner's queue wake the owner thread while the socket is lent (Lend). With `unlocked`, the
    // presenter's lock is let go while nothing has arrived.
    bool Read(int milliseconds, std::unique_lock<std::mutex>* unlocked = nullptr);
    // From now on the caller's thread reads the socket for both queues and the owner thread polls
    // only its wake-up (a paced run's drawing thread, which reads at every picture anyway); or,
    // `lent` false, the owner thread reads it again.
    void Lend(bool lent);
    bool Lent() const { return lent_.load(); }
    bool Broken() const { return broken_.load(); }
    // A Read or Sleep on another thread returns now.
    void Interrupt();
    // Until `until` or Interrupt, without reading the socket.
    void Sleep(Clock::time_point until);
    // A full socket drains as the compositor reads; false when it broke. `giveUp` ends the wait.
    bool Flush(const std::atomic<bool>& giveUp);
    // The queue goes, after every proxy on it.
    void Close();

  private:
    void WakeOwnerIfItHasEvents();
    bool Fail();

    wl_display* display_;
    wl_event_queue* queue_ = nullptr;
    int ownerWakeFd_;
    int interruptFd_ = -1;
    std::atomic<bool> lent_{false};
    std::atomic<bool> broken_{false};
};

// The window's wl_shm buffers (buffers.cpp).
class Buffers {
  public:
    Buffers(wl_shm* shm, wl_event_queue* queue, int width, int height);
    ~Buffers();
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The buffer taken for the frame being drawn, or null.
    bool Taken() const { return current_ != nullptr; }
    // Takes a released buffer for the frame and brings it up to the picture last committed,
    // unless what comes (`whole`) covers it all anyway; it waits through `reader` while the
    // compositor holds every buffer. False when there is none (a broken connection, `giveUp`).
    bool TakeLocked(bool whole, QueueReader& reader, const std::atomic<bool>& giveUp);
    // Converts rows of 24-bit pixels into the taken buffer at (x, y).
    void CopyLocked(const posix::Surface& from, int sourceX, int sourceY, int x, int y, int width,
                    int height);
    // Whether, after a commit, the next frame finds a buffer without waiting.
    bool SpareLocked() const;
    wl_buffer* TakenProxy() const;
    // The taken buffer went to the compositor with `damage`; the others have missed it.
    void CommittedLocked(const std::vector<Rect>& damage);
    // Buffers of the new size from the next frame on; the old ones go once released.
    void ResizeLocked(int width, int height);
    // Every buffer goes, released or not (the surface goes too), and the wrapper with them.
    void DestroyAllLocked();

    struct Buffer;

  private:
    Buffer* FreeBuffer() const;
    Buffer* Adopt(std::unique_ptr<Buffer> buffer);
    std::unique_ptr<Buffer> MakeBuffer() const;
    void DropStaleLocked();
    void AdoptFirstLocked();

    wl_shm* shm_; // a wrapper on the presenter's queue, so the buffers' releases come there
    int width_;
    int height_;
    std::size_t stride_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::vector<std::unique_ptr<Buffer>> stale_; // of an earlier size, held by the compositor
    Buffer* current_ = nullptr;                  // taken for the frame being drawn
    Buffer* last_ = nullptr; // the one committed last: it holds the whole picture
    std::future<std::unique_ptr<Buffer>> first_;
};

// A paced run's gate of frame callbacks (frame_gate.cpp): each commit asks for one, and nothing is
// committed until its `done`.
class FrameGate {
  public:
    FrameGate() = default;
    ~FrameGate();
    FrameGate(const FrameGate&) = delete;
    FrameGate& operator=(const FrameGate&) = delete;

    bool Paced() const { return paced_; }
    // The run becomes a paced one: callbacks come on the reader's queue.
    void PaceLocked(wl_surface* surface, QueueReader& reader);
    // Whether a commit may go now.
    bool OpenLocked() const { return !paced_ || frame_ == nullptr; }
    // Called right before a commit: it asks for the callback.
    void RequestLocked();
    bool PendingLocked() const { return frame_ != nullptr; }
    // The refresh of the clock's, where nothing is pending: a period after the last done seen.
    Clock::time_point NextTickLocked(Clock::time_point now) const;
    // A little after the pending callback's `done` should come, as the times the compositor gave
    // the last ones tell it; the epoch while they tell nothing.
    Clock::time_point ExpectedDoneLocked() const;
    void DropLocked();
    // The callback's listener, on the reader's queue.
    static void OnDone(void* data, wl_callback* callback, std::uint32_t);

  private:
    bool paced_ = false;
    wl_surface* surface_ = nullptr; // the surface's wrapper on the reader's queue
    wl_callback* frame_ = nullptr;  // requested with the last commit and not done yet
    Clock::time_point lastDone_{};
    bool doneSeen_ = false;
    // The compositor's times of the `done`s (milliseconds of a clock of its own): the last one,
    // the period between two, and the least of how much later each came on this clock.
    std::uint32_t lastStamp_ = 0;
    std::int64_t stampNanos_ = 0; // lastStamp_ without its wrap-arounds
    std::int64_t periodNanos_ = 0;
    std::int64_t offsetNanos_ = 0;
    std::int64_t otherStepNanos_ = 0; // the last step that the period did not foretell
    int stamps_ = 0;
    bool plausible_ = false; // the last two times were a refresh apart
};

class Presenter {
  public:
    Presenter(wl_display* display, wl_shm* shm, wl_surface* surface, int ownerWakeFd, int width,
              int height, double scale);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    double Scale() const { return scale_; }
    bool SocketLent() const { return reader_.Lent(); }

    // presenting.cpp
    void Retire();
    void Resize(int width, int height);
    void Copy(const posix::Surface& from, int sourceX, int sourceY, int x, int y, int width,
              int height);
    // The drawing of `thread` ends: if that thread read the socket, the owner thread reads it
    // again.
    void ThreadEnds(std::thread::id thread);

    // commit.cpp: when a drawing reaches the compositor.
    void Start();
    void EndDrawing(bool presented, std::int64_t timedNanos);

    // frame_gate.cpp
    posix::Drawing::Refresh WaitForRefresh(int milliseconds);

  private:
    bool MayCommitLocked() const;
    bool StartFlusherLocked();
    void FlushLate();
    void CommitLocked();

    std::mutex mutex_;
    wl_surface* surface_;
    const double scale_;
    QueueReader reader_;
    Buffers buffers_;
    FrameGate gate_;
    std::vector<Rect> frameDamage_;
    bool wholeWindow_ = false;
    bool painted_ = false; // the whole window was presented once: the first commit may go
    bool shown_ = false;
    bool retired_ = false;
    bool held_ = false; // a frame waits for the drawing after it
    Clock::time_point heldAt_{};
    std::uint64_t passFrames_ = 0; // timed frames that go in the next commit
    std::int64_t passNanos_ = 0;
    std::thread::id reading_;      // the drawing thread that the socket is lent to
    std::condition_variable wake_; // the late flusher: a frame is held, or the presenter retires
    std::thread flusher_;
    std::atomic<bool> retiring_{false};
};

} // namespace wayland
