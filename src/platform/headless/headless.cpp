// Headless backend of the Win32 subset.
//
// Platform: none; everything lives in memory. A virtual primary screen of a size that the caller
// sets, windows that keep their 24-bit pixels, a message queue per thread. Memory device
// contexts, DIB sections, brushes, real threads and the window class table come from the part
// shared with the X11 backend (src/platform/posix/); this file has it report calls to the trace.
// Relies on: the C++ standard library and that shared part.
// Does not: draw text (TextOutA records the text and its position), fill the window (FillRect
// draws into memory bitmaps), paint non-client areas, or deliver input by itself (a test or
// tool posts it through headless::PostInput).
#include "platform/headless/headless.h"
#include "platform/posix/kernel.h"
#include "platform/posix/memory_gdi.h"
#include "platform/posix/window_classes.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace {
// A device context of the window; memory ones are the shared part's plain HDC__.
struct WindowDC : HDC__ {
    WindowDC() { forWindow = true; }
    HWND window = nullptr;
    int textOuts = 0;
};
} // namespace

struct HWND__ {
    headless::WindowState state;
    WNDPROC proc = nullptr;
    std::thread::id owner;
    std::vector<std::uint8_t> pixels;
};

struct HCURSOR__ {};

namespace {

constexpr UINT kCreate = 0x0001;
constexpr UINT kShowWindow = 0x0018;

struct Queue {
    std::deque<MSG> messages;
    bool quit = false;
    int quitCode = 0;
};

struct State {
    std::mutex mutex;
    std::condition_variable posted;
    int screenWidth = 640;
    int screenHeight = 480;
    posix::WindowClasses classes;
    std::unique_ptr<HWND__> window; // the one window the program has
    std::map<std::thread::id, Queue> queues;
    int windowDCs = 0;
    std::uint64_t textOutCount = 0;
    std::deque<headless::TextRecord> recentTexts;
    std::deque<headless::BlitRecord> recentBlits;
    bool traceEnabled = false;
    std::vector<headless::TraceEntry> trace;
    std::function<void(int)> releaseHook;
    bool desktopInvalidated = false;
};

State& S() {
    static State state;
    return state;
}

HCURSOR__ arrowCursor;

void Record(const char* call) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.traceEnabled) s.trace.push_back({call, std::this_thread::get_id()});
}

WindowDC* AsWindowDC(HDC dc) {
    return dc != nullptr && dc->forWindow ? static_cast<WindowDC*>(dc) : nullptr;
}

bool IsLiveWindow(HWND window) {
    State& s = S();
    return window != nullptr && s.window.get() == window && !window->state.Destroyed;
}

void PostLocked(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    s.queues[window->owner].messages.push_back(msg);
    s.posted.notify_all();
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(S().mutex);
        if (!IsLiveWindow(window)) return 0;
        proc = window->proc;
    }
    return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

// Where a device context's pixels are: a window's or a selected bitmap's.
posix::Surface SurfaceOf(HDC dc) {
    const WindowDC* windowDC = AsWindowDC(dc);
    if (windowDC == nullptr) return posix::SurfaceOf(dc);
    HWND w = windowDC->window;
    if (!IsLiveWindow(w) || w->pixels.empty()) return {};
    return {w->pixels.data(), w->state.Width, w->state.Height,
            static_cast<std::size_t>(w->state.Width) * 3};
}

} // namespace

// ---- Control ------------------------------------------------------------------------------------

namespace headless {

void SetScreenSize(int width, int height) {
    std::lock_guard lock(S().mutex);
    S().screenWidth = width;
    S().screenHeight = height;
}

void Reset() {
    std::lock_guard lock(S().mutex);
    State& s = S();
    s.classes.Clear();
    s.window.reset();
    s.queues.clear();
    s.windowDCs = 0;
    s.textOutCount = 0;
    s.recentTexts.clear();
    s.recentBlits.clear();
    s.trace.clear();
    s.releaseHook = nullptr;
    s.desktopInvalidated = false;
}

void EnableTrace(bool enabled) {
    posix::SetCallHook(enabled ? Record : nullptr);
    std::lock_guard lock(S().mutex);
    S().traceEnabled = enabled;
}

std::vector<TraceEntry> Trace() {
    std::lock_guard lock(S().mutex);
    return S().trace;
}

void SetReleaseDCHook(std::function<void(int)> hook) {
    std::lock_guard lock(S().mutex);
    S().releaseHook = std::move(hook);
}

int OutstandingWindowDCs() {
    std::lock_guard lock(S().mutex);
    return S().windowDCs;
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

void PaintWindow(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    std::lock_guard lock(S().mutex);
    if (!S().window) return;
    auto& pixels = S().window->pixels;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        pixels[i] = blue;
        pixels[i + 1] = green;
        pixels[i + 2] = red;
    }
}

WindowState Window() {
    std::lock_guard lock(S().mutex);
    return S().window ? S().window->state : WindowState{};
}

std::vector<std::uint8_t> WindowPixels() {
    std::lock_guard lock(S().mutex);
    return S().window ? S().window->pixels : std::vector<std::uint8_t>{};
}

void PostInput(UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(S().mutex);
    if (IsLiveWindow(S().window.get())) PostLocked(S().window.get(), message, wParam, lParam);
}

int LastThreadPriority() {
    return posix::LastThreadPriority();
}

bool DesktopInvalidated() {
    std::lock_guard lock(S().mutex);
    return S().desktopInvalidated;
}

bool ClassRegistered(const std::string& name) {
    std::lock_guard lock(S().mutex);
    return S().classes.Find(name.c_str()) != nullptr;
}

} // namespace headless

// ---- User
// -----------------------------------------------------------------------------------------

int GetSystemMetrics(int index) {
    Record("GetSystemMetrics");
    std::lock_guard lock(S().mutex);
    if (index == SM_CXSCREEN) return S().screenWidth;
    if (index == SM_CYSCREEN) return S().screenHeight;
    return 0;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    Record("LoadCursorA");
    return name == IDC_ARROW ? &arrowCursor : nullptr;
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    Record("RegisterClassExA");
    std::lock_guard lock(S().mutex);
    return S().classes.Register(windowClass);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    Record("UnregisterClassA");
    std::lock_guard lock(S().mutex);
    const HWND window = S().window.get();
    return S().classes.Unregister(className, className != nullptr && IsLiveWindow(window) &&
                                                 window->state.ClassName == className);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    Record("CreateWindowExA");
    HWND window = nullptr;
    {
        std::lock_guard lock(S().mutex);
        const WNDCLASSEXA* windowClass = S().classes.Find(className);
        if (windowClass == nullptr || S().window) return nullptr;
        auto created = std::make_unique<HWND__>();
        created->proc = windowClass->lpfnWndProc;
        created->owner = std::this_thread::get_id();
        headless::WindowState& st = created->state;
        st.Exists = true;
        st.Style = style;
        st.ExStyle = exStyle;
        st.X = x;
        st.Y = y;
        st.Width = std::max(width, 0);
        st.Height = std::max(height, 0);
        st.ClassName = className;
        st.Title = windowName ? windowName : "";
        st.HasCursor = windowClass->hCursor != nullptr;
        created->pixels.assign(static_cast<std::size_t>(st.Width) * st.Height * 3, 0);
        S().window = std::move(created);
        window = S().window.get();
    }
    Send(window, kCreate, 0, 0);
    return window;
}

BOOL ShowWindow(HWND window, int command) {
    Record("ShowWindow");
    bool wasVisible = false;
    {
        std::lock_guard lock(S().mutex);
        if (!IsLiveWindow(window)) return FALSE;
        wasVisible = window->state.Visible;
        window->state.Visible = command != 0;
        window->state.ShowCommand = command;
    }
    Send(window, kShowWindow, command != 0, 0);
    return wasVisible ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) {
        // The default handling of a close request destroys the window.
        Send(window, WM_DESTROY, 0, 0);
        std::lock_guard lock(S().mutex);
        if (IsLiveWindow(window)) {
            window->state.Destroyed = true;
            window->state.Visible = false;
        }
    }
    return 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Record("PostMessageA");
    std::lock_guard lock(S().mutex);
    if (!IsLiveWindow(window)) return FALSE;
    PostLocked(window, message, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    Record("PostQuitMessage");
    std::lock_guard lock(S().mutex);
    Queue& q = S().queues[std::this_thread::get_id()];
    q.quit = true;
    q.quitCode = exitCode;
    S().posted.notify_all();
}

BOOL GetMessageA(MSG* message, HWND, UINT, UINT) {
    Record("GetMessageA");
    std::unique_lock lock(S().mutex);
    Queue& q = S().queues[std::this_thread::get_id()];
    S().posted.wait(lock, [&q] { return !q.messages.empty() || q.quit; });
    if (!q.messages.empty()) {
        *message = q.messages.front();
        q.messages.pop_front();
        return TRUE;
    }
    // The quit message comes once the queue holds nothing else.
    *message = MSG{};
    message->message = WM_QUIT;
    message->wParam = static_cast<WPARAM>(q.quitCode);
    q.quit = false;
    return FALSE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr) return 0;
    return Send(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    Record("InvalidateRect");
    std::lock_guard lock(S().mutex);
    if (window == nullptr) S().desktopInvalidated = true;
    return TRUE;
}

HDC GetDC(HWND window) {
    Record("GetDC");
    std::lock_guard lock(S().mutex);
    if (!IsLiveWindow(window)) return nullptr;
    ++S().windowDCs;
    auto* dc = new WindowDC;
    dc->window = window;
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    Record("ReleaseDC");
    WindowDC* windowDC = AsWindowDC(dc);
    if (windowDC == nullptr) return 0;
    std::function<void(int)> hook;
    const int textOuts = windowDC->textOuts;
    {
        std::lock_guard lock(S().mutex);
        --S().windowDCs;
        hook = S().releaseHook;
    }
    delete windowDC;
    if (hook) hook(textOuts);
    return 1;
}

// ---- GDI
// ------------------------------------------------------------------------------------------

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    Record("BitBlt");
    if (rop != SRCCOPY) return FALSE;
    std::lock_guard lock(S().mutex);
    S().recentBlits.push_back({dest != nullptr && dest->forWindow,
                               source != nullptr && source->forWindow, x, y, width, height, sourceX,
                               sourceY});
    if (S().recentBlits.size() > 64) S().recentBlits.pop_front();
    const posix::Surface to = SurfaceOf(dest);
    const posix::Surface from = SurfaceOf(source);
    if (to.bits == nullptr || from.bits == nullptr) return FALSE;
    posix::Copy copy{x, y, width, height, sourceX, sourceY};
    if (posix::Clip(copy, to, from)) posix::CopyPixels(to, from, copy);
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
    Record("TextOutA");
    if (dc == nullptr || text == nullptr || length < 0) return FALSE;
    if (WindowDC* windowDC = AsWindowDC(dc)) ++windowDC->textOuts;
    std::lock_guard lock(S().mutex);
    ++S().textOutCount;
    S().recentTexts.push_back({std::string(text, static_cast<std::size_t>(length)), x, y});
    if (S().recentTexts.size() > 64) S().recentTexts.pop_front();
    return TRUE;
}
