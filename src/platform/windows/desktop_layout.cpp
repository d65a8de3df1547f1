// Finding Explorer's desktop windows and putting a wallpaper's window among them.
// Platform: Windows 10 and 11 (both layouts of Explorer's desktop), and any system without
// Explorer (Wine), where the window stays top-level at the bottom. Relies on user32 alone:
// FindWindowEx, EnumWindows and GetWindow for Explorer's windows, SendMessageTimeout for its
// 0x052C, SetParent, MapWindowPoints into the parent's client coordinates (the virtual screen's
// origin may be negative), SetLayeredWindowAttributes. Does not keep the window at the bottom when
// something raises it, nor watch Explorer restart (wallpaper.cpp does both).
#include "platform/windows/desktop_layout.h"

namespace {

// Progman's private message that has Explorer build the window under its icons (0xD, 0x1).
constexpr UINT SpawnWorkerW = 0x052C;
constexpr UINT SpawnWaitMs = 1000;

BOOL CALLBACK FindIconsHost(HWND window, LPARAM found) {
    if (FindWindowExA(window, nullptr, "SHELLDLL_DefView", nullptr) == nullptr) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The first WorkerW after `host` in the z-order, as FindWindowEx(NULL, host, "WorkerW", NULL)
// finds it on Windows. Wine's FindWindowEx looks for `host` among the windows of the class asked
// for only, so it finds none there.
HWND WorkerAfter(HWND host) {
    for (HWND next = GetWindow(host, GW_HWNDNEXT); next != nullptr;
         next = GetWindow(next, GW_HWNDNEXT)) {
        char name[16] = {};
        if (GetClassNameA(next, name, sizeof(name)) > 0 && lstrcmpA(name, "WorkerW") == 0)
            return next;
    }
    return nullptr;
}

} // namespace

TDesktopParent FindDesktopParent() {
    TDesktopParent found;
    HWND progman = FindWindowA("Progman", nullptr);
    if (progman == nullptr) return found;
    found.ExplorerRuns = true;
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(progman, SpawnWorkerW, 0xD, 0x1, SMTO_NORMAL, SpawnWaitMs, &answer);
    HWND icons = FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr);
    HWND inner = FindWindowExA(progman, nullptr, "WorkerW", nullptr);
    if (icons != nullptr && inner != nullptr) {
        found.Layout = TDesktopLayout::ChildWorkerW;
        found.Parent = progman;
        found.Below = icons;
        return found;
    }
    HWND host = nullptr;
    EnumWindows(FindIconsHost, reinterpret_cast<LPARAM>(&host));
    HWND worker = host != nullptr ? WorkerAfter(host) : nullptr;
    if (worker != nullptr) {
        found.Layout = TDesktopLayout::TopLevelWorkerW;
        found.Parent = worker;
    }
    return found;
}

void AttachToDesktop(HWND window, const TDesktopParent& parent, const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    constexpr UINT Flags = SWP_NOACTIVATE | SWP_SHOWWINDOW;
    if (parent.Layout == TDesktopLayout::None) {
        SetParent(window, nullptr);
        SetWindowLongPtrA(window, GWL_STYLE,
                          (GetWindowLongPtrA(window, GWL_STYLE) & ~WS_CHILD) | WS_POPUP);
        SetWindowPos(window, HWND_BOTTOM, area.left, area.top, width, height,
                     SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return;
    }
    LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    SetWindowLongPtrA(window, GWL_STYLE, (style & ~WS_POPUP) | WS_CHILD);
    SetParent(window, parent.Parent);
    POINT corner[2] = {{area.left, area.top}, {area.right, area.bottom}};
    MapWindowPoints(HWND_DESKTOP, parent.Parent, corner, 2);
    if (parent.Layout == TDesktopLayout::ChildWorkerW) {
        // Layered only once it is a child: DWM has been seen to draw nothing of a window that was
        // layered already when SetParent made it one.
        SetWindowLongPtrA(window, GWL_EXSTYLE,
                          GetWindowLongPtrA(window, GWL_EXSTYLE) | WS_EX_LAYERED);
        SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
        SetWindowPos(window, parent.Below, corner[0].x, corner[0].y, width, height, Flags);
        return;
    }
    SetWindowPos(window, HWND_TOP, corner[0].x, corner[0].y, width, height, Flags);
}

bool StillAttached(const TDesktopParent& parent) {
    return parent.Layout == TDesktopLayout::None || IsWindow(parent.Parent);
}
