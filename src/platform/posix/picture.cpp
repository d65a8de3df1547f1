// What the window shows, kept so that a part of it that is uncovered can be shown again.
//
// Platforms: Linux (any display driver).
// Relies on: the memory GDI's surfaces and clipping; the driver's Drawing.
// Does not: allocate pixels, or call the driver but through the Drawing it is handed.
#include "platform/posix/picture.h"
#include "platform/posix/memory_gdi.h"
#include "platform/posix/user.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace posix {

namespace {

// Beyond this many parts they are merged into one rectangle around them all.
constexpr std::size_t kMostParts = 16;

struct Picture {
    std::mutex mutex;
    Surface surface{}; // no bits: nothing to copy from
    // The window's pixel (x, y) shows the surface's pixel (x + offsetX, y + offsetY).
    int offsetX = 0;
    int offsetY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    std::thread::id presenter; // the thread that last copied from the surface
    bool presenterRuns = false;
    int threadsRunning = 0; // threads that CreateThread started and that have not ended
    std::vector<Copy> uncovered;
    std::atomic<bool> waiting{false};
};

// Never destroyed, as the subset's state: threads may end while the process exits.
Picture& P() {
    static Picture* picture = new Picture;
    return *picture;
}

void ClearUncoveredLocked(Picture& p) {
    p.uncovered.clear();
    p.waiting = false;
}

// The owner thread may be asleep in its wait with nobody else to copy: it is woken.
void WakeOwner() {
    std::lock_guard lock(Subset().mutex);
    HWND window = Subset().window.get();
    if (IsLiveWindowLocked(window)) QueueLocked(window->owner).Wake();
}

} // namespace

void Sink::Uncovered(int x, int y, int width, int height) {
    posix::Uncovered(x, y, width, height);
}

void NoteWindowCopy(const Surface& from, const Copy& copy, int windowWidth, int windowHeight) {
    Picture& p = P();
    std::lock_guard lock(p.mutex);
    const bool whole =
        copy.x == 0 && copy.y == 0 && copy.width == windowWidth && copy.height == windowHeight;
    if (whole) {
        p.surface = from;
        p.offsetX = copy.sourceX;
        p.offsetY = copy.sourceY;
        p.windowWidth = windowWidth;
        p.windowHeight = windowHeight;
        ClearUncoveredLocked(p); // the copy has covered them
    } else if (from.bits != p.surface.bits || copy.sourceX - copy.x != p.offsetX ||
               copy.sourceY - copy.y != p.offsetY) {
        return; // from elsewhere: what the picture holds there is shown again when uncovered
    }
    p.presenter = std::this_thread::get_id();
    p.presenterRuns = true;
}

void ForgetPicture(const std::uint8_t* bits) {
    Picture& p = P();
    std::lock_guard lock(p.mutex);
    if (bits == nullptr || p.surface.bits != bits) return;
    p.surface = {};
    ClearUncoveredLocked(p);
}

void Uncovered(int x, int y, int width, int height) {
    Picture& p = P();
    {
        std::lock_guard lock(p.mutex);
        // Before the first picture there is nothing to show again: the program's first copy
        // covers the window.
        if (p.surface.bits == nullptr) return;
        const Surface window{nullptr, p.windowWidth, p.windowHeight, 0};
        Copy part{x, y, width, height, x, y};
        if (!Clip(part, window, window)) return;
        if (p.uncovered.size() >= kMostParts) {
            for (const Copy& other : p.uncovered) {
                const int right = std::max(part.x + part.width, other.x + other.width);
                const int bottom = std::max(part.y + part.height, other.y + other.height);
                part.x = std::min(part.x, other.x);
                part.y = std::min(part.y, other.y);
                part.width = right - part.x;
                part.height = bottom - part.y;
            }
            p.uncovered.clear();
        }
        p.uncovered.push_back(part);
        p.waiting = true;
    }
    WakeOwner();
}

bool UncoveredWaiting() {
    return P().waiting.load(std::memory_order_relaxed);
}

void CopyUncovered(Drawing& drawing, bool ownerThread) {
    Picture& p = P();
    if (!UncoveredWaiting()) return;
    std::lock_guard lock(p.mutex);
    if (p.surface.bits == nullptr) {
        ClearUncoveredLocked(p);
        return;
    }
    const bool presenter = p.presenterRuns && p.presenter == std::this_thread::get_id();
    // The owner thread reads the bitmap only when no other thread can be writing into it.
    const bool allowed =
        ownerThread ? p.threadsRunning == 0 && (presenter || !p.presenterRuns) : presenter;
    if (!allowed) return;
    const Surface window{nullptr, p.windowWidth, p.windowHeight, 0};
    for (const Copy& part : p.uncovered) {
        Copy copy{part.x, part.y, part.width, part.height, part.x + p.offsetX, part.y + p.offsetY};
        if (Clip(copy, window, p.surface))
            drawing.Present(p.surface, copy.sourceX, copy.sourceY, copy.x, copy.y, copy.width,
                            copy.height);
    }
    ClearUncoveredLocked(p);
}

void PictureThreadStarted() {
    std::lock_guard lock(P().mutex);
    ++P().threadsRunning;
}

void PictureThreadEnded() {
    Picture& p = P();
    bool wake = false;
    {
        std::lock_guard lock(p.mutex);
        --p.threadsRunning;
        if (p.presenter == std::this_thread::get_id()) p.presenterRuns = false;
        wake = p.threadsRunning == 0 && !p.uncovered.empty();
    }
    // What this thread did not copy, the owner thread copies now.
    if (wake) WakeOwner();
}

void ForgetPictureState() {
    Picture& p = P();
    std::lock_guard lock(p.mutex);
    p.surface = {};
    p.presenter = {};
    p.presenterRuns = false;
    ClearUncoveredLocked(p);
}

} // namespace posix
