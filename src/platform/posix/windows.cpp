// Windows of the subset: the screen's metrics, window classes, the one window's record and its
// life (create, show, the default handling of a close, destruction by somebody else), and the
// message box.
//
// Platforms: Linux (any POSIX system).
// Relies on: the driver for the screen and for the window on the display; standard error for
// the message box.
// Does not: keep more than one window, paint non-client areas, send messages but the few a
// window hears while it is made, shown and destroyed, or show a message box on the display (a
// desktop program's standard error is where a Linux user looks for why it ended).
#include "platform/posix/kernel.h"
#include "platform/posix/user.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

struct HCURSOR__ {};

namespace {

constexpr UINT kCreate = 0x0001;
constexpr UINT kShowWindow = 0x0018;

HCURSOR__ arrowCursor;

} // namespace

namespace posix {

void Sink::WindowDestroyed() {
    HWND window = nullptr;
    {
        std::lock_guard lock(Subset().mutex);
        window = Subset().window.get();
        if (!IsLiveWindowLocked(window)) return;
    }
    // Destroyed by someone else: the program hears of it as on Windows, by WM_DESTROY.
    Send(window, WM_DESTROY, 0, 0);
    std::lock_guard lock(Subset().mutex);
    window->destroyed = true;
    window->record.Destroyed = true;
    window->record.Visible = false;
}

void Sink::Resized(int width, int height) {
    HWND window = nullptr;
    width = std::max(width, 0);
    height = std::max(height, 0);
    {
        std::lock_guard lock(Subset().mutex);
        window = Subset().window.get();
        Subset().screen.width = width;
        Subset().screen.height = height;
        if (!IsLiveWindowLocked(window)) return;
        window->width = width;
        window->height = height;
        window->record.Width = width;
        window->record.Height = height;
        // As Windows packs it: the new client size in the low and high words.
        PostLocked(window, WM_SIZE, 0,
                   static_cast<LPARAM>((static_cast<std::uint32_t>(height & 0xFFFF) << 16) |
                                       static_cast<std::uint32_t>(width & 0xFFFF)));
    }
}

} // namespace posix

// The owner thread asks the driver (and keeps the answer); other threads get the last answer.
int GetSystemMetrics(int index) {
    posix::ReportCall("GetSystemMetrics");
    const posix::Driver* driver = posix::ActiveDriver();
    if (driver == nullptr || (index != SM_CXSCREEN && index != SM_CYSCREEN)) return 0;
    posix::Screen screen;
    if (posix::OnOwnerThread()) {
        screen = driver->PrimaryScreen();
        std::lock_guard lock(posix::Subset().mutex);
        posix::Subset().screen = screen;
    } else {
        std::lock_guard lock(posix::Subset().mutex);
        screen = posix::Subset().screen;
    }
    return index == SM_CXSCREEN ? screen.width : screen.height;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    posix::ReportCall("LoadCursorA");
    return name == IDC_ARROW ? &arrowCursor : nullptr;
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    posix::ReportCall("RegisterClassExA");
    std::lock_guard lock(posix::Subset().mutex);
    return posix::Subset().classes.Register(windowClass);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    posix::ReportCall("UnregisterClassA");
    std::lock_guard lock(posix::Subset().mutex);
    const HWND window = posix::Subset().window.get();
    return posix::Subset().classes.Unregister(className, className != nullptr &&
                                                             posix::IsLiveWindowLocked(window) &&
                                                             window->record.ClassName == className);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    posix::ReportCall("CreateWindowExA");
    const posix::Driver* driver = posix::ActiveDriver();
    if (driver == nullptr || !posix::OnOwnerThread()) return nullptr;
    auto created = std::make_unique<HWND__>();
    posix::WindowRequest request;
    {
        std::lock_guard lock(posix::Subset().mutex);
        const WNDCLASSEXA* windowClass = posix::Subset().classes.Find(className);
        if (windowClass == nullptr || posix::Subset().window) return nullptr;
        created->proc = windowClass->lpfnWndProc;
        request.arrowCursor = windowClass->hCursor != nullptr;
    }
    created->owner = std::this_thread::get_id();
    created->width = std::max(width, 0);
    created->height = std::max(height, 0);
    posix::WindowRecord& r = created->record;
    r.Exists = true;
    r.Style = style;
    r.ExStyle = exStyle;
    r.X = x;
    r.Y = y;
    r.Width = created->width.load();
    r.Height = created->height.load();
    r.ClassName = className;
    r.Title = windowName != nullptr ? windowName : "";
    r.HasCursor = request.arrowCursor;
    request.className = r.ClassName;
    request.title = r.Title;
    request.x = x;
    request.y = y;
    request.width = r.Width;
    request.height = r.Height;
    request.popup = (style & WS_POPUP) != 0;
    request.topmost = (exStyle & WS_EX_TOPMOST) != 0;
    request.takesFocus = (exStyle & WS_EX_NOACTIVATE) == 0;
    std::string failure;
    if (!driver->CreateWindow(request, failure)) return nullptr;
    HWND window = created.get();
    {
        std::lock_guard lock(posix::Subset().mutex);
        posix::Subset().window = std::move(created);
    }
    posix::Send(window, kCreate, 0, 0);
    return window;
}

BOOL ShowWindow(HWND window, int command) {
    posix::ReportCall("ShowWindow");
    const posix::Driver* driver = posix::ActiveDriver();
    if (driver == nullptr || !posix::OnOwnerThread()) return FALSE;
    bool wasVisible = false;
    {
        std::lock_guard lock(posix::Subset().mutex);
        if (!posix::IsLiveWindowLocked(window)) return FALSE;
        wasVisible = window->record.Visible;
        window->record.Visible = command != 0;
        window->record.ShowCommand = command;
    }
    // Hiding is left to the process's end: the program never hides its window.
    if (command != 0 && !wasVisible) driver->ShowWindow();
    posix::Send(window, kShowWindow, command != 0, 0);
    return wasVisible ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message != WM_CLOSE) return 0;
    // The default handling of a close request destroys the window.
    posix::Send(window, WM_DESTROY, 0, 0);
    {
        std::lock_guard lock(posix::Subset().mutex);
        if (!posix::IsLiveWindowLocked(window)) return 0;
        window->destroyed = true;
        window->record.Destroyed = true;
        window->record.Visible = false;
    }
    const posix::Driver* driver = posix::ActiveDriver();
    if (driver != nullptr && posix::OnOwnerThread()) driver->DestroyWindow();
    return 0;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    posix::ReportCall("InvalidateRect");
    // Once the window is gone, the desktop and the windows under it redraw themselves.
    std::lock_guard lock(posix::Subset().mutex);
    if (window == nullptr) posix::Subset().desktopInvalidated = true;
    return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    posix::ReportCall("MessageBoxA");
    // One line, whatever the text holds: the caption names the program, as a box's title would.
    std::string line = caption != nullptr ? caption : "Error";
    line += ": ";
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c)
        line += *c == '\n' || *c == '\r' ? ' ' : *c;
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    constexpr int kOk = 1;
    return kOk;
}
