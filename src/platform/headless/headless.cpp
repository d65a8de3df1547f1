// Headless display driver.
//
// Platform: none; everything lives in memory. A virtual primary screen of a size and scale that
// the caller sets, and a window that keeps its 24-bit pixels. The Win32 subset above it
// (src/platform/posix/) keeps the window record, queues and device contexts; this driver records
// texts, copies and calls for tests and the snapshot tool.
// Relies on: the C++ standard library, poll, and the subset.
// Does not: draw glyphs (a text run is recorded with its position), deliver input or uncover the
// window by itself (a test or tool posts input through headless::PostInput and covers and
// uncovers the window through headless::ExposeWindow), or wait for anything but the wake-up.
#include "platform/headless/headless.h"
#include "platform/posix/driver.h"
#include "platform/posix/kernel.h"
#include "platform/posix/memory_gdi.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <new>

#include <poll.h>

namespace {

// Caps both record queues, so a long run does not grow them without limit; textOutCount keeps
// counting past it.
constexpr std::size_t kRecent = 64;

// One instance serves all threads, and the mutex guards every field. The mutex is not recursive:
// code that holds it must not call back into anything that locks it again, which includes Record
// and RecordBlit, the two hooks given to the subset.
struct State {
    std::mutex mutex;
    int screenWidth = 640;
    int screenHeight = 480;
    double scale = 1.0;
    int windowWidth = 0;
    int windowHeight = 0;
    std::vector<std::uint8_t> pixels;
    std::uint64_t textOutCount = 0;
    std::deque<headless::TextRecord> recentTexts;
    std::deque<headless::BlitRecord> recentBlits;
    std::ostream* trace = nullptr;
    std::map<std::thread::id, int> traceThreads;
    std::function<void(int)> releaseHook;
};

// Built on first use, which C++ makes safe even when several threads get here at once.
State& S() {
    static State state;
    return state;
}

void Record(const char* call) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    // A call already on its way here when TraceTo(nullptr) runs finds no stream and writes
    // nothing.
    if (s.trace == nullptr) return;
    // The number for a new thread is the count of threads seen before it. emplace keeps an
    // existing entry, so with two threads known a third gets 2, while the first still gets its 0
    // and the 2 is dropped.
    const auto number = static_cast<int>(s.traceThreads.size());
    *s.trace << s.traceThreads.emplace(std::this_thread::get_id(), number).first->second << ' '
             << call << '\n';
}

void RecordBlit(const posix::BlitCall& c) {
    std::lock_guard lock(S().mutex);
    S().recentBlits.push_back(
        {c.toWindow, c.fromWindow, c.x, c.y, c.width, c.height, c.sourceX, c.sourceY});
    // Trimmed after the push: the 65th record pushes out the oldest.
    if (S().recentBlits.size() > kRecent) S().recentBlits.pop_front();
}

class Drawing final : public posix::Drawing {
  public:
    // The count covers one Begin to End. It needs no lock because each thread has its own Drawing.
    void Begin() override { textOuts_ = 0; }

    void Present(const posix::Surface& from, int sourceX, int sourceY, int x, int y, int width,
                 int height) override {
        std::lock_guard lock(S().mutex);
        // Window rows are packed without padding, unlike a TBitmap's: 5 pixels take 15 bytes here,
        // not 16. The lock is held through the copy so that CreateWindow or Reset cannot replace
        // the pixels under it.
        const posix::Surface to{S().pixels.data(), S().windowWidth, S().windowHeight,
                                static_cast<std::size_t>(S().windowWidth) * 3};
        posix::Copy copy{x, y, width, height, sourceX, sourceY};
        if (to.bits != nullptr && posix::Clip(copy, to, from)) posix::CopyPixels(to, from, copy);
    }

    void Text(int x, int y, const char* text, int length) override {
        ++textOuts_;
        std::lock_guard lock(S().mutex);
        ++S().textOutCount;
        S().recentTexts.push_back({std::string(text, static_cast<std::size_t>(length)), x, y});
        if (S().recentTexts.size() > kRecent) S().recentTexts.pop_front();
    }

    void End() override {
        std::function<void(int)> hook;
        {
            std::lock_guard lock(S().mutex);
            // Copied under the lock and called after it is released, so the hook may itself call
            // functions such as TextOutCount or SetReleaseDCHook without deadlock.
            hook = S().releaseHook;
        }
        if (hook) hook(textOuts_);
    }

  private:
    int textOuts_ = 0;
};

bool Open(std::string&) {
    posix::SetBlitHook(RecordBlit);
    return true;
}

void Close() {
    posix::SetBlitHook(nullptr);
}

posix::Screen PrimaryScreen() {
    std::lock_guard lock(S().mutex);
    return {0, 0, S().screenWidth, S().screenHeight, S().scale};
}

bool CreateWindow(const posix::WindowRequest& request, std::string& failure) {
    std::lock_guard lock(S().mutex);
    try {
        // The cast comes first so that the whole product is computed in size_t, not int. The size
        // fields are set only after this succeeds, so a failed allocation leaves them as they
        // were.
        S().pixels.assign(static_cast<std::size_t>(request.width) * request.height * 3, 0);
    } catch (const std::bad_alloc&) {
        failure = "out of memory for the window's pixels";
        return false;
    }
    S().windowWidth = request.width;
    S().windowHeight = request.height;
    return true;
}

// The window keeps its pixels for the dumps that follow the run.
void ShowWindow() {}
void DestroyWindow() {}

std::unique_ptr<posix::Drawing> OpenDrawing(std::string&) {
    return std::make_unique<Drawing>();
}

void WaitForInput(int wakeFd, int milliseconds) {
    pollfd fd{wakeFd, POLLIN, 0};
    // The result is ignored: wake-up, timeout and an interrupting signal all simply return to the
    // caller. Nothing is read from wakeFd, so it stays readable until someone else drains it.
    poll(&fd, 1, milliseconds);
}

} // namespace

const posix::Driver posix::HeadlessDriver = {
    .name = "headless",
    .Open = Open,
    .Close = Close,
    .PrimaryScreen = PrimaryScreen,
    .CreateWindow = CreateWindow,
    .ShowWindow = ShowWindow,
    .DestroyWindow = DestroyWindow,
    .OpenDrawing = OpenDrawing,
    .WaitForInput = WaitForInput,
};

namespace headless {

void SetScreenSize(int width, int height) {
    std::lock_guard lock(S().mutex);
    S().screenWidth = width;
    S().screenHeight = height;
}

void SetScreenScale(double scale) {
    std::lock_guard lock(S().mutex);
    S().scale = scale;
}

// The platform ends before the records are cleared, and End and Start run outside the lock because
// the subset can call back into this driver, which locks it. Screen size, scale and the trace
// stream survive; thread numbers start again at 0.
void Reset() {
    posix::End();
    {
        std::lock_guard lock(S().mutex);
        State& s = S();
        s.windowWidth = 0;
        s.windowHeight = 0;
        s.pixels.clear();
        s.textOutCount = 0;
        s.recentTexts.clear();
        s.recentBlits.clear();
        s.traceThreads.clear();
        s.releaseHook = nullptr;
    }
    std::string failure;
    posix::Start(posix::HeadlessDriver, failure);
}

void TraceTo(std::ostream* out) {
    {
        std::lock_guard lock(S().mutex);
        S().trace = out;
        S().traceThreads.clear();
    }
    posix::SetCallHook(out != nullptr ? Record : nullptr);
}

// An empty function removes the hook, since End tests it before calling.
void SetReleaseDCHook(std::function<void(int)> hook) {
    std::lock_guard lock(S().mutex);
    S().releaseHook = std::move(hook);
}

int OutstandingWindowDCs() {
    return posix::OutstandingWindowDCs();
}

int LiveGdiObjects() {
    return posix::LiveGdiObjects();
}

std::uint64_t TextOutCount() {
    std::lock_guard lock(S().mutex);
    return S().textOutCount;
}

std::vector<TextRecord> RecentTexts() {
    std::lock_guard lock(S().mutex);
    return {S().recentTexts.begin(), S().recentTexts.end()};
}

std::vector<BlitRecord> RecentBlits() {
    std::lock_guard lock(S().mutex);
    return {S().recentBlits.begin(), S().recentBlits.end()};
}

void ClearRecentBlits() {
    std::lock_guard lock(S().mutex);
    S().recentBlits.clear();
}

WindowState Window() {
    return posix::Window();
}

void PaintWindow(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    std::lock_guard lock(S().mutex);
    auto& pixels = S().pixels;
    // Written as i + 2 < size because size - 2 would wrap around to a huge value for an empty
    // window.
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        pixels[i] = blue;
        pixels[i + 1] = green;
        pixels[i + 2] = red;
    }
}

std::vector<std::uint8_t> WindowPixels() {
    std::lock_guard lock(S().mutex);
    return S().pixels;
}

// The callback runs with the lock held, so it must not call other functions here that lock, such
// as WindowPixels. The row pointer goes straight into the live pixels; copy what must outlast the
// call.
void ForEachWindowRow(const std::function<void(const std::uint8_t*, std::size_t)>& row) {
    std::lock_guard lock(S().mutex);
    const std::size_t bytes = 3 * static_cast<std::size_t>(S().windowWidth);
    for (int y = 0; y < S().windowHeight; ++y)
        row(S().pixels.data() + static_cast<std::size_t>(y) * bytes, bytes);
}

void ExposeWindow(int x, int y, int width, int height) {
    {
        std::lock_guard lock(S().mutex);
        State& s = S();
        const int left = std::max(x, 0), top = std::max(y, 0);
        // The sum is made in long long so that a large x plus width cannot overflow int. In a
        // window 640 wide, x = -10 with width 30 gives left 0 and right 20, so 60 bytes of each
        // row turn black.
        const auto right =
            static_cast<int>(std::min<long long>(static_cast<long long>(x) + width, s.windowWidth));
        const auto bottom = static_cast<int>(
            std::min<long long>(static_cast<long long>(y) + height, s.windowHeight));
        for (int row = top; row < bottom; ++row)
            std::fill_n(s.pixels.begin() +
                            3 * (static_cast<std::ptrdiff_t>(row) * s.windowWidth + left),
                        3 * std::max(right - left, 0), std::uint8_t{0});
    }
    // Told only after the pixels are black and the lock is free, since showing the area again goes
    // through Present, which takes the lock. The rectangle is passed on unclipped.
    posix::Sink::Uncovered(x, y, width, height);
}

// Time and point keep Sink::Post's defaults, so a posted message carries time 0 and the point (0,
// 0).
void PostInput(UINT message, WPARAM wParam, LPARAM lParam) {
    posix::Sink::Post(message, wParam, lParam);
}

int LastThreadPriority() {
    return posix::LastThreadPriority();
}

bool DesktopInvalidated() {
    return posix::DesktopInvalidated();
}

bool ClassRegistered(const std::string& name) {
    return posix::ClassRegistered(name);
}

} // namespace headless
