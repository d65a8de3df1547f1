// Presenting: rectangles of 24-bit pixels into wl_shm buffers, committed to the window.
//
// Platform: a Wayland compositor with wl_shm.
// Relies on: XRGB8888 (which every compositor takes), memfd, buffer damage (wl_compositor 4),
// the compositor's buffer releases (read on a queue of the presenter's own, so a drawing thread
// never waits on the owner thread's events), the shared client-side text for the readout.
// Does not: wait for frame callbacks (a drawing thread waits only while the compositor holds every
// buffer: a slow compositor costs frames, not correctness), commit before the whole window has
// been presented once (the window appears with its whole first picture), keep a copy of the
// picture outside the buffers, or present on a connection that broke (the owner thread ends the
// program when it sees that).
#include "platform/posix/memory_gdi.h"
#include "platform/posix/process_clock.h"
#include "platform/posix/text.h"
#include "platform/wayland/wayland.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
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

// What QV_WAYLAND_STATS=1 prints at the end.
std::atomic<std::int64_t> firstPictureMicros{0};
std::atomic<std::uint64_t> commits{0}, releaseWaits{0}, buffersMade{0}, presentingPasses{0},
    presentingNanos{0};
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
    }
    ~Presenter() { Retire(); }
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    double Scale() const { return scale_; }

    void Start() {
        std::lock_guard lock(mutex_);
        shown_ = true;
        if (current_ != nullptr && !frameDamage_.empty() && painted_) CommitLocked();
    }

    // The window or the connection goes: nothing is drawn any more.
    void Retire() {
        retiring_ = true;
        std::lock_guard lock(mutex_);
        if (queue_ == nullptr) return;
        for (auto& buffer : buffers_) {
            wl_buffer_destroy(buffer->proxy);
            munmap(buffer->pixels, buffer->size);
        }
        buffers_.clear();
        current_ = last_ = nullptr;
        wl_proxy_wrapper_destroy(shm_);
        wl_event_queue_destroy(queue_);
        queue_ = nullptr;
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
        for (int row = 0; row < height; ++row) {
            const std::uint8_t* s =
                from.bits + static_cast<std::size_t>(sourceY + row) * from.stride + sourceX * 3;
            auto* d = reinterpret_cast<std::uint32_t*>(
                          current_->pixels + static_cast<std::size_t>(y + row) * stride_) +
                      x;
            for (int i = 0; i < width; ++i, s += 3)
                d[i] =
                    0xFF000000u | (std::uint32_t{s[2]} << 16) | (std::uint32_t{s[1]} << 8) | s[0];
        }
        if (whole) wholeWindow_ = painted_ = true;
        AddRect(frameDamage_, Rect{x, y, width, height});
    }

    void Commit() {
        std::lock_guard lock(mutex_);
        if (current_ == nullptr || frameDamage_.empty() || !shown_ || !painted_) return;
        CommitLocked();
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

    // Takes a released buffer for the frame and brings it up to the picture last committed,
    // unless what comes (`whole`) covers it all anyway.
    bool AcquireLocked(bool whole) {
        if (current_ != nullptr) return true;
        if (queue_ == nullptr || broken_) return false;
        // The owner thread reads the socket whenever something comes; the releases it read wait
        // on this queue. The socket is read here only when no buffer is free.
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return Broken();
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

    Buffer* FreeBuffer() {
        for (auto& buffer : buffers_)
            if (!buffer->busy) return buffer.get();
        return nullptr;
    }

    Buffer* NewBuffer() {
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
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(size));
        auto buffer = std::make_unique<Buffer>();
        buffer->proxy = wl_shm_pool_create_buffer(
            pool, 0, width_, height_, static_cast<std::int32_t>(stride_), WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        buffer->pixels = static_cast<std::uint8_t*>(pixels);
        buffer->size = size;
        // A new buffer has missed everything shown so far.
        if (last_ != nullptr) buffer->missed.push_back(Rect{0, 0, width_, height_});
        wl_buffer_add_listener(buffer->proxy, &kReleaseListener, buffer.get());
        buffers_.push_back(std::move(buffer));
        ++buffersMade;
        return buffers_.back().get();
    }

    void CommitLocked() {
        wl_surface_attach(surface_, current_->proxy, 0, 0);
        for (const Rect& r : frameDamage_)
            wl_surface_damage_buffer(surface_, r.x, r.y, r.width, r.height);
        wl_surface_commit(surface_);
        current_->busy = true;
        for (auto& buffer : buffers_)
            if (buffer.get() != current_)
                for (const Rect& r : frameDamage_)
                    AddRect(buffer->missed, r);
        last_ = current_;
        current_ = nullptr;
        frameDamage_.clear();
        FlushLocked();
        ++commits;
        if (wholeWindow_ && firstPictureMicros.load() == 0)
            firstPictureMicros = posix::MicrosSinceProcessStart();
        wholeWindow_ = false;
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
    const int width_;
    const int height_;
    const double scale_;
    const std::size_t stride_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    Buffer* current_ = nullptr; // taken for the frame being drawn
    Buffer* last_ = nullptr;    // the one committed last: it holds the whole picture
    std::vector<Rect> frameDamage_;
    bool wholeWindow_ = false;
    bool painted_ = false; // the whole window was presented once: the first commit may go
    bool shown_ = false;
    bool broken_ = false;
    std::atomic<bool> retiring_{false};
};

namespace {

// A thread's drawing: the window's presenter, and the time of the pass it draws.
class ShmDrawing final : public posix::Drawing {
  public:
    explicit ShmDrawing(std::shared_ptr<Presenter> presenter)
        : presenter_(std::move(presenter)),
          timed_(statistics && std::this_thread::get_id() != ownerThread) {}

    void Begin() override {
        if (timed_) passStart_ = std::chrono::steady_clock::now();
    }

    void Present(const posix::Surface& from, int sourceX, int sourceY, int x, int y, int width,
                 int height) override {
        copied_ = true;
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
        presenter_->Commit();
        if (timed_ && copied_) {
            presentingNanos +=
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now() - passStart_)
                                               .count());
            ++presentingPasses;
        }
        copied_ = false;
    }

  private:
    std::shared_ptr<Presenter> presenter_;
    bool timed_;
    bool copied_ = false;
    std::unique_ptr<posix::TextRenderer> font_;
    bool fontTried_ = false;
    std::chrono::steady_clock::time_point passStart_{};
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
    std::fprintf(stderr,
                 "quorvelantix: wayland: buffers %llu, commits %llu, buffer waits %llu, first "
                 "picture us %lld, "
                 "presenting passes %llu, presenting ns %llu\n",
                 static_cast<unsigned long long>(buffersMade.load()),
                 static_cast<unsigned long long>(commits.load()),
                 static_cast<unsigned long long>(releaseWaits.load()),
                 static_cast<long long>(firstPictureMicros.load()),
                 static_cast<unsigned long long>(passes),
                 static_cast<unsigned long long>(passes > 0 ? presentingNanos.load() / passes : 0));
}

} // namespace wayland
