// Headless backend of the Win32 subset.
//
// Platform: none; everything lives in memory. A virtual primary screen of a size that the caller
// sets, one window class table, windows that keep their 24-bit pixels, memory device contexts
// with DIB sections, a message queue per thread, real threads.
// Relies on: the C++ standard library only.
// Does not: draw text (TextOutA records the text and its position), paint non-client areas,
// or deliver input by itself (a test or tool posts it through headless::PostInput).
#include "platform/headless/headless.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

struct GdiObject {
    enum class Kind { Bitmap, Brush, StockBitmap };
    explicit GdiObject(Kind k) : kind(k) {}
    Kind kind;
    // Bitmap
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> bits;
    // Brush
    COLORREF color = 0;
};
struct HBITMAP__ : GdiObject {
    HBITMAP__() : GdiObject(Kind::Bitmap) {}
};
struct HBRUSH__ : GdiObject {
    HBRUSH__() : GdiObject(Kind::Brush) {}
};

struct HDC__ {
    bool forWindow = false;
    HWND window = nullptr;
    GdiObject* selected = nullptr;
    int textOuts = 0;
};

struct HWND__ {
    headless::WindowState state;
    WNDPROC proc = nullptr;
    std::thread::id owner;
    std::vector<std::uint8_t> pixels;
};

struct HCURSOR__ {};
struct HINSTANCE__ {};

namespace {

constexpr UINT kCreate = 0x0001;
constexpr UINT kShowWindow = 0x0018;

struct Queue {
    std::deque<MSG> messages;
    bool quit = false;
    int quitCode = 0;
};

struct ThreadRecord {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int priority = 0;
};

struct State {
    std::mutex mutex;
    std::condition_variable posted;
    int screenWidth = 640;
    int screenHeight = 480;
    std::map<std::string, WNDCLASSEXA> classes;
    std::unique_ptr<HWND__> window; // the one window the program has
    std::map<std::thread::id, Queue> queues;
    int windowDCs = 0;
    int gdiObjects = 0;
    std::uint64_t textOutCount = 0;
    std::deque<headless::TextRecord> recentTexts;
    std::deque<headless::BlitRecord> recentBlits;
    bool traceEnabled = false;
    std::vector<headless::TraceEntry> trace;
    std::function<void(int)> releaseHook;
    int lastPriority = 0;
    bool desktopInvalidated = false;
};

State& S() {
    static State state;
    return state;
}

HCURSOR__ arrowCursor;
HINSTANCE__ moduleInstance;
GdiObject stockBitmap(GdiObject::Kind::StockBitmap);

GdiObject* AsObject(HGDIOBJ object) {
    return static_cast<GdiObject*>(object);
}

void Record(const char* call) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.traceEnabled) s.trace.push_back({call, std::this_thread::get_id()});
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
struct Surface {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

Surface SurfaceOf(HDC dc) {
    if (dc == nullptr) return {};
    if (dc->forWindow) {
        HWND w = dc->window;
        if (!IsLiveWindow(w) || w->pixels.empty()) return {};
        return {w->pixels.data(), w->state.Width, w->state.Height,
                static_cast<std::size_t>(w->state.Width) * 3};
    }
    GdiObject* b = dc->selected;
    if (b == nullptr || b->kind != GdiObject::Kind::Bitmap || b->bits.empty()) return {};
    return {b->bits.data(), b->width, b->height, static_cast<std::size_t>(b->stride)};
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
    s.classes.clear();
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
    std::lock_guard lock(S().mutex);
    return S().gdiObjects;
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
    std::lock_guard lock(S().mutex);
    return S().lastPriority;
}

bool DesktopInvalidated() {
    std::lock_guard lock(S().mutex);
    return S().desktopInvalidated;
}

bool ClassRegistered(const std::string& name) {
    std::lock_guard lock(S().mutex);
    return S().classes.count(name) != 0;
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
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->cbSize != sizeof(WNDCLASSEXA))
        return 0;
    std::lock_guard lock(S().mutex);
    auto [it, added] = S().classes.emplace(windowClass->lpszClassName, *windowClass);
    return added ? static_cast<ATOM>(0xC000 + S().classes.size()) : 0;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    Record("UnregisterClassA");
    std::lock_guard lock(S().mutex);
    auto it = className ? S().classes.find(className) : S().classes.end();
    if (it == S().classes.end()) return FALSE;
    // As on Windows: a class that still has a window stays registered.
    if (IsLiveWindow(S().window.get()) && S().window->state.ClassName == className) return FALSE;
    S().classes.erase(it);
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    Record("CreateWindowExA");
    HWND window = nullptr;
    {
        std::lock_guard lock(S().mutex);
        auto it = className ? S().classes.find(className) : S().classes.end();
        if (it == S().classes.end() || S().window) return nullptr;
        auto created = std::make_unique<HWND__>();
        created->proc = it->second.lpfnWndProc;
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
        st.HasCursor = it->second.hCursor != nullptr;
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
    auto* dc = new HDC__;
    dc->forWindow = true;
    dc->window = window;
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    Record("ReleaseDC");
    if (dc == nullptr || !dc->forWindow) return 0;
    std::function<void(int)> hook;
    const int textOuts = dc->textOuts;
    {
        std::lock_guard lock(S().mutex);
        --S().windowDCs;
        hook = S().releaseHook;
    }
    delete dc;
    if (hook) hook(textOuts);
    return 1;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    Record("FillRect");
    GdiObject* b = brush;
    if (rect == nullptr || b == nullptr || b->kind != GdiObject::Kind::Brush) return 0;
    std::lock_guard lock(S().mutex);
    Surface s = SurfaceOf(dc);
    const int left = std::max<int>(rect->left, 0);
    const int top = std::max<int>(rect->top, 0);
    const int right = std::min<int>(rect->right, s.width);
    const int bottom = std::min<int>(rect->bottom, s.height);
    const auto blue = static_cast<std::uint8_t>(b->color >> 16);
    const auto green = static_cast<std::uint8_t>(b->color >> 8);
    const auto red = static_cast<std::uint8_t>(b->color);
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* p =
            s.bits + static_cast<std::size_t>(y) * s.stride + 3 * static_cast<std::size_t>(left);
        for (int x = left; x < right; ++x, p += 3) {
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    }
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
    Surface to = SurfaceOf(dest);
    Surface from = SurfaceOf(source);
    if (to.bits == nullptr || from.bits == nullptr) return FALSE;
    // Clip against both surfaces, moving source and destination together.
    std::int64_t dx = x, dy = y, sx = sourceX, sy = sourceY, w = width, h = height;
    auto clipLow = [](std::int64_t& a, std::int64_t& b, std::int64_t& size) {
        const std::int64_t cut = std::max<std::int64_t>({0, -a, -b});
        a += cut;
        b += cut;
        size -= cut;
    };
    clipLow(dx, sx, w);
    clipLow(dy, sy, h);
    w = std::min({w, to.width - dx, from.width - sx});
    h = std::min({h, to.height - dy, from.height - sy});
    if (w <= 0 || h <= 0) return TRUE;
    for (std::int64_t r = 0; r < h; ++r) {
        std::memmove(to.bits + static_cast<std::size_t>(dy + r) * to.stride +
                         3 * static_cast<std::size_t>(dx),
                     from.bits + static_cast<std::size_t>(sy + r) * from.stride +
                         3 * static_cast<std::size_t>(sx),
                     3 * static_cast<std::size_t>(w));
    }
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
    Record("TextOutA");
    if (dc == nullptr || text == nullptr || length < 0) return FALSE;
    ++dc->textOuts;
    std::lock_guard lock(S().mutex);
    ++S().textOutCount;
    S().recentTexts.push_back({std::string(text, static_cast<std::size_t>(length)), x, y});
    if (S().recentTexts.size() > 64) S().recentTexts.pop_front();
    return TRUE;
}

HDC CreateCompatibleDC(HDC) {
    Record("CreateCompatibleDC");
    std::lock_guard lock(S().mutex);
    ++S().gdiObjects;
    auto* dc = new HDC__;
    dc->selected = &stockBitmap;
    return dc;
}

BOOL DeleteDC(HDC dc) {
    Record("DeleteDC");
    if (dc == nullptr || dc->forWindow) return FALSE;
    std::lock_guard lock(S().mutex);
    --S().gdiObjects;
    delete dc;
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    Record("CreateDIBSection");
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || info->bmiHeader.biBitCount != 24 || info->bmiHeader.biWidth <= 0 ||
        info->bmiHeader.biHeight == 0)
        return nullptr;
    const std::int64_t width = info->bmiHeader.biWidth;
    const std::int64_t height = info->bmiHeader.biHeight < 0
                                    ? -static_cast<std::int64_t>(info->bmiHeader.biHeight)
                                    : info->bmiHeader.biHeight;
    const std::int64_t stride = (width * 3 + 3) & ~std::int64_t{3};
    if (stride * height > (std::int64_t{1} << 34)) return nullptr; // refuse what no screen needs
    auto* bitmap = new HBITMAP__;
    bitmap->width = static_cast<int>(width);
    bitmap->height = static_cast<int>(height);
    bitmap->stride = static_cast<int>(stride);
    // Only top-down bitmaps are asked for; bottom-up ones would need the rows reversed.
    bitmap->bits.assign(static_cast<std::size_t>(stride * height), 0);
    if (bits != nullptr) *bits = bitmap->bits.data();
    std::lock_guard lock(S().mutex);
    ++S().gdiObjects;
    return bitmap;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    Record("SelectObject");
    if (dc == nullptr || object == nullptr || dc->forWindow) return nullptr;
    std::lock_guard lock(S().mutex);
    GdiObject* previous = dc->selected;
    dc->selected = AsObject(object);
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    Record("DeleteObject");
    GdiObject* o = AsObject(object);
    if (o == nullptr || o->kind == GdiObject::Kind::StockBitmap) return FALSE;
    std::lock_guard lock(S().mutex);
    --S().gdiObjects;
    if (o->kind == GdiObject::Kind::Bitmap)
        delete static_cast<HBITMAP__*>(o);
    else
        delete static_cast<HBRUSH__*>(o);
    return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    Record("CreateSolidBrush");
    auto* brush = new HBRUSH__;
    brush->color = color;
    std::lock_guard lock(S().mutex);
    ++S().gdiObjects;
    return brush;
}

BOOL GdiFlush() {
    return TRUE;
}

// ---- Kernel
// ---------------------------------------------------------------------------------------

HMODULE GetModuleHandleA(LPCSTR name) {
    return name == nullptr ? &moduleInstance : nullptr;
}

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD,
                    DWORD* threadId) {
    Record("CreateThread");
    auto* record = new ThreadRecord;
    static std::atomic<DWORD> nextId{1000};
    if (threadId != nullptr) *threadId = nextId++;
    record->thread = std::thread([record, start, param] {
        start(param);
        std::lock_guard lock(record->mutex);
        record->done = true;
        record->finished.notify_all();
    });
    return record;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    Record("SetThreadPriority");
    if (thread == nullptr) return FALSE;
    static_cast<ThreadRecord*>(thread)->priority = priority;
    std::lock_guard lock(S().mutex);
    S().lastPriority = priority;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    Record("WaitForSingleObject");
    constexpr DWORD kTimeout = 0x102;
    constexpr DWORD kFailed = 0xFFFFFFFFu;
    if (handle == nullptr) return kFailed;
    auto* record = static_cast<ThreadRecord*>(handle);
    std::unique_lock lock(record->mutex);
    auto done = [record] { return record->done; };
    if (milliseconds == INFINITE)
        record->finished.wait(lock, done);
    else if (!record->finished.wait_for(lock, std::chrono::milliseconds(milliseconds), done))
        return kTimeout;
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE handle) {
    Record("CloseHandle");
    if (handle == nullptr) return FALSE;
    auto* record = static_cast<ThreadRecord*>(handle);
    // Closing a handle does not stop its thread; the thread object is kept until it ends.
    if (record->thread.joinable()) {
        bool finished = false;
        {
            std::lock_guard lock(record->mutex);
            finished = record->done;
        }
        if (finished) {
            record->thread.join();
            delete record;
        } else {
            record->thread.detach();
        }
    }
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    Record("Sleep");
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
