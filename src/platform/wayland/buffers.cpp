// The window's wl_shm buffers: made, taken for a frame, brought up to the picture, released.
//
// Platform: a Wayland compositor with wl_shm.
// Relies on: XRGB8888 (which every compositor takes), memfd, the compositor's buffer releases
// (on the presenter's queue, so a drawing thread never waits on the owner thread's events). The
// first buffer is made and its pages are allocated on a thread of its own while the program
// builds its first picture.
// Does not: keep a copy of the picture outside the buffers, or make more than three (while the
// compositor holds them all, the frame waits for a release).
// A new size: the buffers of the old size go, each once the compositor has let go of it.
#include "platform/wayland/presenter.h"

#include "platform/posix/memory_gdi.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

namespace wayland {

namespace {

constexpr int kMaxBuffers = 3;
constexpr std::size_t kMaxRectangles = 16; // more and a damage list becomes its bounding box

Rect Union(const Rect& a, const Rect& b) {
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return Rect{left, top, right - left, bottom - top};
}

} // namespace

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

// Four pixels from three 32-bit loads.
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

struct Buffers::Buffer {
    wl_buffer* proxy = nullptr;
    std::uint8_t* pixels = nullptr;
    std::size_t size = 0;
    bool busy = false;
    std::vector<Rect> missed; // presented into other buffers since this one was last shown
};

namespace {

void OnRelease(void* data, wl_buffer*) {
    static_cast<Buffers::Buffer*>(data)->busy = false;
}
const wl_buffer_listener releaseListener = {OnRelease};

void Destroy(wl_buffer* proxy, std::uint8_t* pixels, std::size_t size) {
    wl_buffer_destroy(proxy);
    munmap(pixels, size);
}

} // namespace

Buffers::Buffers(wl_shm* shm, wl_event_queue* queue, int width, int height)
    : width_(width), height_(height), stride_(static_cast<std::size_t>(width) * 4) {
    shm_ = static_cast<wl_shm*>(wl_proxy_create_wrapper(shm));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shm_), queue);
    // The program builds its sprite and frame buffers meanwhile; the first picture finds the
    // buffer it goes into ready, its pages allocated. Without a thread it is made then.
    try {
        first_ = std::async(std::launch::async, [this] { return MakeBuffer(); });
    } catch (const std::system_error&) {
    }
}

Buffers::~Buffers() {
    DestroyAllLocked();
}

void Buffers::AdoptFirstLocked() {
    if (first_.valid()) Adopt(first_.get());
}

bool Buffers::TakeLocked(bool whole, QueueReader& reader, const std::atomic<bool>& giveUp) {
    if (current_ != nullptr) return true;
    if (shm_ == nullptr) return false;
    AdoptFirstLocked();
    // The releases read so far wait on the presenter's queue. The socket is read here only when
    // no buffer is free.
    if (!reader.DispatchPending()) return false;
    if (!stale_.empty()) DropStaleLocked();
    Buffer* free = FreeBuffer();
    if (free == nullptr && static_cast<int>(buffers_.size()) < kMaxBuffers)
        free = Adopt(MakeBuffer());
    if (free == nullptr) {
        ++Counts().releaseWaits;
        while ((free = FreeBuffer()) == nullptr) {
            if (giveUp.load() || !reader.Read(kWaitSliceMs)) return false;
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

void Buffers::CopyLocked(const posix::Surface& from, int sourceX, int sourceY, int x, int y,
                         int width, int height) {
    for (int row = 0; row < height; ++row)
        ConvertRow(from.bits + static_cast<std::size_t>(sourceY + row) * from.stride +
                       static_cast<std::size_t>(sourceX) * 3,
                   reinterpret_cast<std::uint32_t*>(current_->pixels +
                                                    static_cast<std::size_t>(y + row) * stride_) +
                       x,
                   width);
}

bool Buffers::SpareLocked() const {
    if (static_cast<int>(buffers_.size()) < kMaxBuffers) return true;
    for (const auto& buffer : buffers_)
        if (buffer.get() != current_ && !buffer->busy) return true;
    return false;
}

wl_buffer* Buffers::TakenProxy() const {
    return current_ != nullptr ? current_->proxy : nullptr;
}

void Buffers::CommittedLocked(const std::vector<Rect>& damage) {
    current_->busy = true;
    for (auto& buffer : buffers_)
        if (buffer.get() != current_)
            for (const Rect& r : damage)
                AddRect(buffer->missed, r);
    last_ = current_;
    current_ = nullptr;
}

void Buffers::ResizeLocked(int width, int height) {
    if (shm_ == nullptr || (width == width_ && height == height_)) return;
    AdoptFirstLocked();
    for (auto& buffer : buffers_)
        stale_.push_back(std::move(buffer));
    buffers_.clear();
    current_ = last_ = nullptr;
    width_ = width;
    height_ = height;
    stride_ = static_cast<std::size_t>(width) * 4;
    DropStaleLocked();
}

void Buffers::DestroyAllLocked() {
    if (shm_ == nullptr) return;
    AdoptFirstLocked();
    for (auto* list : {&buffers_, &stale_}) {
        for (auto& buffer : *list)
            Destroy(buffer->proxy, buffer->pixels, buffer->size);
        list->clear();
    }
    current_ = last_ = nullptr;
    wl_proxy_wrapper_destroy(shm_);
    shm_ = nullptr;
}

// The buffers of an earlier size that the compositor has let go of.
void Buffers::DropStaleLocked() {
    for (auto at = stale_.begin(); at != stale_.end();) {
        if ((*at)->busy) {
            ++at;
            continue;
        }
        Destroy((*at)->proxy, (*at)->pixels, (*at)->size);
        at = stale_.erase(at);
    }
}

Buffers::Buffer* Buffers::FreeBuffer() const {
    for (const auto& buffer : buffers_)
        if (!buffer->busy) return buffer.get();
    return nullptr;
}

// A wl_shm buffer of the window's size, its pages allocated and written once (the first writes
// into fresh memory cost far more than the copies into it); null when there is no memory.
// Touches nothing but the size, which stays as it is until this has run: it runs on a thread of
// its own too (a resize waits for that one).
std::unique_ptr<Buffers::Buffer> Buffers::MakeBuffer() const {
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
    // Older kernels refuse it; the pages then come at the writes below. A virtual machine's host
    // may back each page only when it is first written, at a cost of its own.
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

Buffers::Buffer* Buffers::Adopt(std::unique_ptr<Buffer> buffer) {
    if (!buffer) return nullptr;
    // A new buffer has missed everything shown so far.
    if (last_ != nullptr) buffer->missed.push_back(Rect{0, 0, width_, height_});
    wl_buffer_add_listener(buffer->proxy, &releaseListener, buffer.get());
    buffers_.push_back(std::move(buffer));
    ++Counts().buffersMade;
    return buffers_.back().get();
}

} // namespace wayland
