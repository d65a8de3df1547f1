// Presenting: rectangles of 24-bit pixels into wl_shm buffers, committed to the window.
//
// Platform: a Wayland compositor with wl_shm.
// Relies on: XRGB8888 (which every compositor takes), memfd, buffer damage (wl_compositor 4),
// the compositor's buffer releases (read on a queue of the presenter's own, so a drawing thread
// never waits on the owner thread's events), the shared client-side text for the readout.
// Commits: a drawing that presented rectangles is held back until the next drawing ends (the
// program draws its readout right after each frame: both reach the compositor in one commit), and
// while the compositor holds every other buffer (the frames after it go into the same buffer), for
// kCommitDeadline at most, after which a thread of the presenter's own commits it: the last
// picture always reaches the compositor. The first buffer is made and its pages are allocated on
// a thread of its own while the program builds its first picture.
// Paced runs (the drawing thread asks for the display's pace): each commit requests a frame
// callback and nothing is committed until its `done`, the compositor's sign for the next picture;
// the drawing thread waits for it between pictures. No `done` in time means the window cannot be
// seen (a compositor sends none for a surface it does not show): the run then holds still.
// Does not: wait for frame callbacks outside a paced run (a drawing thread waits only while the
// compositor holds every buffer: a slow compositor costs frames, not correctness), commit before
// the whole window has been presented once (the window appears with its whole first picture),
// keep a copy of the picture outside the buffers, or present on a connection that broke (the
// owner thread ends the program when it sees that).
// A new size (a saver's layer surface told a new one): the buffers of the old size go (each once
// the compositor has let go of it), and nothing is committed until the whole window has been
// presented at the new size.
#include "platform/posix/memory_gdi.h"
#include "platform/posix/platform.h"
#include "platform/posix/process_clock.h"
#include "platform/posix/text.h"
#include "platform/wayland/wayland.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

namespace wayland {

namespace {

constexpr int kMaxBuffers = 3;
constexpr std::size_t kMaxRectangles = 16; // more and a damage list becomes its bounding box
constexpr int kWaitSliceMs = 50;
// How long a presented frame may wait for the drawing that follows it (the readout).
constexpr auto kCommitDeadline = std::chrono::milliseconds(2);
// A paced run's refresh while no frame callback is pending: the compositor's usual 60 Hz.
constexpr auto kRefreshPeriod = std::chrono::nanoseconds(1000000000 / 60);

using Clock = std::chrono::steady_clock;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

Rect Union(const Rect& a, const Rect& b) {
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return Rect{left, top, right - left, bottom - top};
}

void AddRect(std::vector<Rect>& list, const Rect& r) {
    if (list.size() < kMaxRectangles) {
        list.push_back(r);
        return;
    }
    Rect all = r;
    for (const Rect& old : list)
        all = Union(all, old);
    list.assign(1, all);
}

// One row of 24-bit blue-green-red pixels into XRGB8888: four pixels from three 32-bit loads.
void ConvertRow(const std::uint8_t* s, std::uint32_t* d, int width) {
    int i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= width; i += 4, s += 12) {
            std::uint32_t a, b, c;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + 4, 4);
            std::memcpy(&c, s + 8, 4);
            d[i] = 0xFF000000u | a;
            d[i + 1] = 0xFF000000u | (a >> 24) | (b << 8);
            d[i + 2] = 0xFF000000u | (b >> 16) | (c << 16);
            d[i + 3] = 0xFF000000u | (c >> 8);
        }
    }
    for (; i < width; ++i, s += 3)
        d[i] = 0xFF000000u | (std::uint32_t{s[2]} << 16) | (std::uint32_t{s[1]} << 8) | s[0];
}

// What QV_WAYLAND_STATS=1 prints at the end.
std::atomic<std::int64_t> firstPictureMicros{0};
std::atomic<std::uint64_t> commits{0}, releaseWaits{0}, buffersMade{0}, presentingPasses{0},
    presentingNanos{0}, frameCallbacks{0}, refreshWaits{0}, hiddenWaits{0}, hiddenNanos{0};
std::atomic<bool> statistics{false}; // QV_WAYLAND_STATS=1
std::thread::id ownerThread;

} // namespace

class Presenter {
  public:
    Presenter(wl_display* display, wl_shm* shm, wl_surface* surface, int width, int height,
              double scale)
        : display_(display), surface_(surface), width_(width), height_(height), scale_(scale),
          stride_(static_cast<std::size_t>(width) * 4) {
        queue_ = wl_display_create_queue(display);
        shm_ = static_cast<wl_shm*>(wl_proxy_create_wrapper(shm));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shm_), queue_);
        // The program builds its sprite and frame buffers meanwhile; the first picture finds
        // the buffer it goes into ready, its pages allocated. Without a thread it is made then.
        try {
            first_ = std::async(std::launch::async, [this] { return MakeBuffer(); });
        } catch (const std::system_error&) {
        }
    }
    ~Presenter() { Retire(); }
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    double Scale() const { return scale_; }

    void Start() {
        std::lock_guard lock(mutex_);
        shown_ = true;
        if (current_ != nullptr && !frameDamage_.empty() && painted_ && CommitAllowedLocked())
            CommitLocked();
    }

    // The window or the connection goes: nothing is drawn any more.
    void Retire() {
        {
            std::lock_guard lock(mutex_);
            retiring_ = true;
            wake_.notify_all();
        }
        if (flusher_.joinable()) flusher_.join();
        std::lock_guard lock(mutex_);
        if (queue_ == nullptr) return;
        if (first_.valid()) Adopt(first_.get());
        for (auto* list : {&buffers_, &stale_}) {
            for (auto& buffer : *list)
                DestroyBuffer(*buffer);
            list->clear();
        }
        current_ = last_ = nullptr;
        if (frame_ != nullptr) wl_callback_destroy(frame_);
        frame_ = nullptr;
        if (frameSurface_ != nullptr) wl_proxy_wrapper_destroy(frameSurface_);
        frameSurface_ = nullptr;
        wl_proxy_wrapper_destroy(shm_);
        wl_event_queue_destroy(queue_);
        queue_ = nullptr;
    }

    // The window's new size in physical pixels.
    void Resize(int width, int height) {
        std::lock_guard lock(mutex_);
        if (queue_ == nullptr || (width == width_ && height == height_)) return;
        if (first_.valid()) Adopt(first_.get());
        for (auto& buffer : buffers_)
            stale_.push_back(std::move(buffer));
        buffers_.clear();
        current_ = last_ = nullptr;
        frameDamage_.clear();
        wholeWindow_ = painted_ = held_ = false;
        width_ = width;
        height_ = height;
        stride_ = static_cast<std::size_t>(width) * 4;
        DropStaleLocked();
    }

    void Copy(const posix::Surface& from, int sourceX, int sourceY, int x, int y, int width,
              int height) {
        // The subset clipped against the window; the buffer is the window's size, but a source
        // bitmap may be larger than both.
        width = std::min({width, width_ - x, from.width - sourceX});
        height = std::min({height, height_ - y, from.height - sourceY});
        if (x < 0 || y < 0 || sourceX < 0 || sourceY < 0 || width <= 0 || height <= 0) return;
        const bool whole = x == 0 && y == 0 && width == width_ && height == height_;
        std::lock_guard lock(mutex_);
        if (!AcquireLocked(whole)) return;
        for (int row = 0; row < height; ++row)
            ConvertRow(from.bits + static_cast<std::size_t>(sourceY + row) * from.stride +
                           static_cast<std::size_t>(sourceX) * 3,
                       reinterpret_cast<std::uint32_t*>(
                           current_->pixels + static_cast<std::size_t>(y + row) * stride_) +
                           x,
                       width);
        if (whole) wholeWindow_ = painted_ = true;
        AddRect(frameDamage_, Rect{x, y, width, height});
    }

    // A drawing ended: a frame (`presented`) waits for the drawing after it; anything else is
    // committed with what waited, unless the compositor holds every other buffer: then the
    // next frames go into the same buffer until one comes back. `timedNanos`: how long a timed
    // frame took from its GetDC; the frames of a commit share its time.
    void EndDrawing(bool presented, std::int64_t timedNanos) {
        std::lock_guard lock(mutex_);
        if (timedNanos >= 0) {
            passNanos_ += timedNanos;
            ++passFrames_;
        }
        if (current_ == nullptr || frameDamage_.empty() || !shown_ || !painted_) return;
        if (!CommitAllowedLocked()) {
            held_ = false; // it goes with the picture after the pending callback's done
            return;
        }
        const bool hold = !wholeWindow_ && !retiring_ && (presented || !SpareBufferLocked());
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

    // A paced run's wait between two pictures (see posix::Drawing::WaitForRefresh). The first call
    // makes the run a paced one: from then on every commit requests a frame callback.
    posix::Drawing::Refresh WaitForRefresh(int milliseconds) {
        const Clock::time_point started = Clock::now();
        const Clock::time_point deadline = started + std::chrono::milliseconds(milliseconds);
        const auto hidden = [started] {
            ++hiddenWaits;
            hiddenNanos += static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started)
                    .count());
            return posix::Drawing::Refresh::Hidden;
        };
        std::unique_lock lock(mutex_);
        ++refreshWaits;
        if (!paced_) {
            paced_ = true;
            if (queue_ != nullptr) {
                frameSurface_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface_));
                wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(frameSurface_), queue_);
            }
        }
        if (queue_ == nullptr || broken_ || retiring_ ||
            wl_display_dispatch_queue_pending(display_, queue_) < 0) {
            lock.unlock();
            std::this_thread::sleep_until(deadline);
            return hidden();
        }
        // What was drawn while a callback was pending goes now, with a callback of its own.
        if (frame_ == nullptr && current_ != nullptr && !frameDamage_.empty() && shown_ && painted_)
            CommitLocked();
        if (frame_ == nullptr) {
            // Nothing on the screen waits for a picture: a commit with no damage would be wasted,
            // so the next refresh is the clock's, a period after the last one the compositor
            // gave.
            const Clock::time_point now = Clock::now();
            Clock::time_point next = now + kRefreshPeriod;
            if (doneSeen_)
                next = lastDone_ + ((now - lastDone_) / kRefreshPeriod + 1) * kRefreshPeriod;
            lock.unlock();
            std::this_thread::sleep_until(std::min(next, deadline));
            return posix::Drawing::Refresh::Due;
        }
        while (frame_ != nullptr) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || retiring_ || !DispatchLocked(static_cast<int>(left))) return hidden();
        }
        return posix::Drawing::Refresh::Due;
    }

  private:
    struct Buffer {
        wl_buffer* proxy = nullptr;
        std::uint8_t* pixels = nullptr;
        std::size_t size = 0;
        bool busy = false;
        std::vector<Rect> missed; // presented into other buffers since this one was last shown
    };

    static void OnRelease(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
    static constexpr wl_buffer_listener kReleaseListener = {OnRelease};

    static void OnFrameDone(void* data, wl_callback* callback, std::uint32_t) {
        auto* self = static_cast<Presenter*>(data);
        wl_callback_destroy(callback);
        if (self->frame_ == callback) self->frame_ = nullptr;
        self->lastDone_ = Clock::now();
        self->doneSeen_ = true;
        ++frameCallbacks;
    }
    static constexpr wl_callback_listener kFrameListener = {OnFrameDone};

    // In a paced run nothing goes before the last commit's frame callback is done.
    bool CommitAllowedLocked() const { return !paced_ || frame_ == nullptr; }

    // Takes a released buffer for the frame and brings it up to the picture last committed,
    // unless what comes (`whole`) covers it all anyway.
    bool AcquireLocked(bool whole) {
        if (current_ != nullptr) return true;
        if (queue_ == nullptr || broken_) return false;
        if (first_.valid()) Adopt(first_.get());
        // The owner thread reads the socket whenever something comes; the releases it read wait
        // on this queue. The socket is read here only when no buffer is free.
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return Broken();
        if (!stale_.empty()) DropStaleLocked();
        Buffer* free = FreeBuffer();
        if (free == nullptr && static_cast<int>(buffers_.size()) < kMaxBuffers) free = NewBuffer();
        if (free == nullptr) {
            ++releaseWaits;
            while ((free = FreeBuffer()) == nullptr) {
                if (retiring_ || !DispatchLocked(kWaitSliceMs)) return false;
            }
        }
        if (last_ != nullptr && last_ != free && !whole) {
            for (const Rect& r : free->missed)
                for (int row = r.y; row < r.y + r.height; ++row) {
                    const std::size_t at =
                        static_cast<std::size_t>(row) * stride_ + static_cast<std::size_t>(r.x) * 4;
                    std::memcpy(free->pixels + at, last_->pixels + at,
                                static_cast<std::size_t>(r.width) * 4);
                }
        }
        free->missed.clear();
        current_ = free;
        return true;
    }

    // After a commit the next frame finds a buffer without waiting.
    bool SpareBufferLocked() {
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return !Broken();
        if (static_cast<int>(buffers_.size()) < kMaxBuffers) return true;
        for (auto& buffer : buffers_)
            if (buffer.get() != current_ && !buffer->busy) return true;
        return false;
    }

    static void DestroyBuffer(Buffer& buffer) {
        wl_buffer_destroy(buffer.proxy);
        munmap(buffer.pixels, buffer.size);
    }

    // The buffers of an earlier size that the compositor has let go of.
    void DropStaleLocked() {
        for (auto at = stale_.begin(); at != stale_.end();) {
            if ((*at)->busy) {
                ++at;
                continue;
            }
            DestroyBuffer(**at);
            at = stale_.erase(at);
        }
    }

    Buffer* FreeBuffer() {
        for (auto& buffer : buffers_)
            if (!buffer->busy) return buffer.get();
        return nullptr;
    }

    Buffer* NewBuffer() { return Adopt(MakeBuffer()); }

    // A wl_shm buffer of the window's size, its pages allocated and written once (the first
    // writes into fresh memory cost far more than the copies into it); null when there is no
    // memory.
    // Touches nothing of the presenter but its size, which stays as it is until this has run: it
    // runs on a thread of its own too (Resize waits for that one).
    std::unique_ptr<Buffer> MakeBuffer() {
        const std::size_t size = stride_ * static_cast<std::size_t>(height_);
        const int fd = memfd_create("quorvelantix-shm", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        void* pixels = MAP_FAILED;
        if (ftruncate(fd, static_cast<off_t>(size)) == 0)
            pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        // Older kernels refuse it; the pages then come at the writes below. A virtual machine's
        // host may back each page only when it is first written, at a cost of its own.
        madvise(pixels, size, MADV_POPULATE_WRITE);
        const long page = sysconf(_SC_PAGESIZE);
        for (std::size_t at = 0; at < size; at += static_cast<std::size_t>(page > 0 ? page : 4096))
            static_cast<volatile std::uint8_t*>(pixels)[at] = 0;
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(size));
        auto buffer = std::make_unique<Buffer>();
        buffer->proxy = wl_shm_pool_create_buffer(
            pool, 0, width_, height_, static_cast<std::int32_t>(stride_), WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        buffer->pixels = static_cast<std::uint8_t*>(pixels);
        buffer->size = size;
        return buffer;
    }

    Buffer* Adopt(std::unique_ptr<Buffer> buffer) {
        if (!buffer) return nullptr;
        // A new buffer has missed everything shown so far.
        if (last_ != nullptr) buffer->missed.push_back(Rect{0, 0, width_, height_});
        wl_buffer_add_listener(buffer->proxy, &kReleaseListener, buffer.get());
        buffers_.push_back(std::move(buffer));
        ++buffersMade;
        return buffers_.back().get();
    }

    // Without the thread that commits late, nothing waits.
    bool StartFlusherLocked() {
        if (flusher_.joinable()) return true;
        try {
            flusher_ = std::thread([this] { FlushLate(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Commits a frame that waited past the deadline for the drawing after it.
    void FlushLate() {
        std::unique_lock lock(mutex_);
        while (!retiring_) {
            if (!held_) {
                wake_.wait(lock);
            } else if (Clock::now() < heldAt_ + kCommitDeadline) {
                wake_.wait_until(lock, heldAt_ + kCommitDeadline);
            } else if (current_ != nullptr && !broken_ && CommitAllowedLocked()) {
                CommitLocked();
            } else {
                held_ = false;
            }
        }
    }

    void CommitLocked() {
        const Clock::time_point started = Clock::now();
        wl_surface_attach(surface_, current_->proxy, 0, 0);
        for (const Rect& r : frameDamage_)
            wl_surface_damage_buffer(surface_, r.x, r.y, r.width, r.height);
        if (paced_ && frameSurface_ != nullptr) {
            frame_ = wl_surface_frame(frameSurface_);
            wl_callback_add_listener(frame_, &kFrameListener, this);
        }
        wl_surface_commit(surface_);
        current_->busy = true;
        for (auto& buffer : buffers_)
            if (buffer.get() != current_)
                for (const Rect& r : frameDamage_)
                    AddRect(buffer->missed, r);
        last_ = current_;
        current_ = nullptr;
        frameDamage_.clear();
        held_ = false;
        FlushLocked();
        ++commits;
        if (wholeWindow_ && firstPictureMicros.load() == 0)
            firstPictureMicros = posix::MicrosSinceProcessStart();
        wholeWindow_ = false;
        if (passFrames_ > 0) {
            presentingNanos += static_cast<std::uint64_t>(
                passNanos_ +
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started)
                    .count());
            presentingPasses += passFrames_;
            passFrames_ = 0;
            passNanos_ = 0;
        }
    }

    // A full socket drains as the compositor reads; a broken one stays broken.
    void FlushLocked() {
        while (wl_display_flush(display_) < 0) {
            if (errno != EAGAIN) {
                broken_ = true;
                return;
            }
            pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
            if (poll(&p, 1, kWaitSliceMs) < 0 && errno != EINTR) {
                broken_ = true;
                return;
            }
            if (retiring_) return;
        }
    }

    // Reads the presenter's queue: what has arrived, and what arrives within `milliseconds`.
    // False when the connection broke.
    bool DispatchLocked(int milliseconds) {
        while (wl_display_prepare_read_queue(display_, queue_) != 0) {
            if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return Broken();
        }
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return Broken();
        }
        pollfd p{wl_display_get_fd(display_), POLLIN, 0};
        if (poll(&p, 1, milliseconds) > 0) {
            if (wl_display_read_events(display_) < 0) return Broken();
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return Broken();
        return true;
    }

    bool Broken() {
        broken_ = true;
        return false;
    }

    std::mutex mutex_;
    wl_display* display_;
    wl_surface* surface_;
    wl_event_queue* queue_ = nullptr;
    wl_shm* shm_ = nullptr; // on queue_, so the buffers' releases come there
    int width_;
    int height_;
    const double scale_;
    std::size_t stride_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::vector<std::unique_ptr<Buffer>> stale_; // of an earlier size, held by the compositor
    Buffer* current_ = nullptr;                  // taken for the frame being drawn
    Buffer* last_ = nullptr; // the one committed last: it holds the whole picture
    std::vector<Rect> frameDamage_;
    bool wholeWindow_ = false;
    bool painted_ = false; // the whole window was presented once: the first commit may go
    bool shown_ = false;
    bool broken_ = false;
    bool held_ = false; // a frame waits for the drawing after it
    Clock::time_point heldAt_{};
    std::uint64_t passFrames_ = 0; // timed frames that go in the next commit
    std::int64_t passNanos_ = 0;
    bool paced_ = false;                 // a paced run: commits wait for frame callbacks
    wl_surface* frameSurface_ = nullptr; // the surface on queue_, for the frame callbacks
    wl_callback* frame_ = nullptr;       // requested with the last commit and not done yet
    Clock::time_point lastDone_{};
    bool doneSeen_ = false;
    std::condition_variable wake_; // the late flusher: a frame is held, or the presenter retires
    std::thread flusher_;
    std::future<std::unique_ptr<Buffer>> first_;
    std::atomic<bool> retiring_{false};
};

namespace {

// A thread's drawing: the window's presenter, and the time of the frame it draws.
class ShmDrawing final : public posix::Drawing {
  public:
    explicit ShmDrawing(std::shared_ptr<Presenter> presenter)
        : presenter_(std::move(presenter)),
          timed_(statistics && std::this_thread::get_id() != ownerThread) {}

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
    bool timed_;
    bool presented_ = false;
    std::unique_ptr<posix::TextRenderer> font_;
    bool fontTried_ = false;
    Clock::time_point started_{};
};

} // namespace

namespace {

// The window's presenter, reached from drawing threads as well as the owner thread.
std::mutex presenterLock;
std::shared_ptr<Presenter> presenter;
} // namespace

void CreatePresenter() {
    Client& c = C();
    ownerThread = std::this_thread::get_id();
    statistics = c.statistics;
    const Geometry& g = c.window.geometry;
    auto made =
        std::make_shared<Presenter>(c.display, c.shm, c.window.surface, g.width, g.height, g.scale);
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

void PrintStatistics() {
    if (!statistics) return;
    const std::uint64_t passes = presentingPasses.load();
    const posix::RunCounts run = posix::CountsSoFar();
    std::fprintf(
        stderr,
        "quorvelantix: wayland: buffers %llu, commits %llu, buffer waits %llu, first "
        "picture us %lld, "
        "presenting passes %llu, presenting ns %llu, frame callbacks %llu, refresh "
        "waits %llu, hidden waits %llu, hidden ms %llu, steps %llu, pictures %llu, seconds "
        "%.3f\n",
        static_cast<unsigned long long>(buffersMade.load()),
        static_cast<unsigned long long>(commits.load()),
        static_cast<unsigned long long>(releaseWaits.load()),
        static_cast<long long>(firstPictureMicros.load()), static_cast<unsigned long long>(passes),
        static_cast<unsigned long long>(passes > 0 ? presentingNanos.load() / passes : 0),
        static_cast<unsigned long long>(frameCallbacks.load()),
        static_cast<unsigned long long>(refreshWaits.load()),
        static_cast<unsigned long long>(hiddenWaits.load()),
        static_cast<unsigned long long>(hiddenNanos.load() / 1000000),
        static_cast<unsigned long long>(run.steps), static_cast<unsigned long long>(run.pictures),
        run.seconds);
}

} // namespace wayland
