// Windows only: a console helper that the wallpaper suite (tests/e2e/windows_wallpaper_test.py)
// runs under Wine: a window of its own to put over the wallpaper, the top-level z-order as the
// system keeps it, and the commands of the wallpaper's notification-area menu.
//
//   qv-wallpaper-probe.exe
//
// Reads commands on standard input, one a line, and answers each with one line:
//   window X Y W H  makes its window (class QvProbeWindow) at that rectangle, shown normally;
//                   "window".
//   maximize, restore  ShowWindow with SW_MAXIMIZE or SW_RESTORE; "maximize X,Y,W,H zoomed=0|1"
//                   (or restore) with the window's rectangle after.
//   raise           puts every top-level window of the wallpaper (class Quorvelantix) at the top
//                   of the z-order, as another program could; "raised N".
//   order           "order" and the top-level windows of interest, top first: "probe", and
//                   "wallpaper@X,Y,W,H:FLAGS" (FLAGS: n WS_EX_NOACTIVATE, t WS_EX_TOOLWINDOW, T
//                   WS_EX_TOPMOST), then "foreground=CLASS" (or "foreground=-").
//   tray ID         posts WM_COMMAND ID to the wallpaper's icon window, as its menu does when an
//                   item is clicked (Wine has no notification area a click could be made in);
//                   "tray posted" or "tray none".
//   close           posts WM_CLOSE to the icon window; "close posted" or "close none".
//   quit            ends it, exit code 0.
// Relies on user32 and kernel32 alone, and on tray_ids.h for the icon window's class.
#include "platform/windows/tray_ids.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr UINT Command = WM_APP + 7;
DWORD MainThread = 0;
HWND Probe = nullptr;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    if (window == nullptr || GetClassNameA(window, name, sizeof name) <= 0) return "-";
    return name;
}

std::string Rectangle(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    char text[80];
    std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", r.left, r.top, r.right - r.left,
                  r.bottom - r.top);
    return text;
}

BOOL CALLBACK ListWindow(HWND window, LPARAM data) {
    auto& line = *reinterpret_cast<std::string*>(data);
    const std::string name = ClassOf(window);
    if (window == Probe) {
        line += " probe";
    } else if (name == "Quorvelantix" && IsWindowVisible(window)) {
        const LONG_PTR ex = GetWindowLongPtrA(window, GWL_EXSTYLE);
        line += " wallpaper@" + Rectangle(window) + ":" + ((ex & WS_EX_NOACTIVATE) ? "n" : "") +
                ((ex & WS_EX_TOOLWINDOW) ? "t" : "") + ((ex & WS_EX_TOPMOST) ? "T" : "");
    }
    return TRUE;
}

BOOL CALLBACK RaiseWallpaper(HWND window, LPARAM data) {
    if (ClassOf(window) == "Quorvelantix") {
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ++*reinterpret_cast<int*>(data);
    }
    return TRUE;
}

DWORD WINAPI ReadCommands(LPVOID) {
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        PostThreadMessageA(MainThread, Command, 0, reinterpret_cast<LPARAM>(new std::string(line)));
    }
    PostThreadMessageA(MainThread, Command, 0, reinterpret_cast<LPARAM>(new std::string("quit")));
    return 0;
}

void Run(const std::string& command) {
    int x = 0, y = 0, w = 0, h = 0;
    unsigned id = 0;
    if (std::sscanf(command.c_str(), "window %d %d %d %d", &x, &y, &w, &h) == 4) {
        Probe = CreateWindowExA(0, "QvProbeWindow", "qv probe", WS_OVERLAPPEDWINDOW, x, y, w, h,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ShowWindow(Probe, SW_SHOWNORMAL);
        Say(Probe != nullptr ? "window" : "window failed");
    } else if (command == "maximize" || command == "restore") {
        ShowWindow(Probe, command == "maximize" ? SW_MAXIMIZE : SW_RESTORE);
        Say(command + " " + Rectangle(Probe) + " zoomed=" + (IsZoomed(Probe) ? "1" : "0"));
    } else if (command == "raise") {
        int raised = 0;
        EnumWindows(RaiseWallpaper, reinterpret_cast<LPARAM>(&raised));
        Say("raised " + std::to_string(raised));
    } else if (command == "order") {
        std::string line = "order";
        EnumWindows(ListWindow, reinterpret_cast<LPARAM>(&line));
        Say(line + " foreground=" + ClassOf(GetForegroundWindow()));
    } else if (std::sscanf(command.c_str(), "tray %u", &id) == 1) {
        HWND tray = FindWindowA(TrayWindowClass, nullptr);
        Say(tray != nullptr && PostMessageA(tray, WM_COMMAND, id, 0) ? "tray posted" : "tray none");
    } else if (command == "close") {
        HWND tray = FindWindowA(TrayWindowClass, nullptr);
        Say(tray != nullptr && PostMessageA(tray, WM_CLOSE, 0, 0) ? "close posted" : "close none");
    } else {
        Say("unknown " + command);
    }
}

} // namespace

int main() {
    MainThread = GetCurrentThreadId();
    WNDCLASSEXA c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = ProbeProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    c.lpszClassName = "QvProbeWindow";
    RegisterClassExA(&c);
    MSG message{};
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    CloseHandle(CreateThread(nullptr, 0, ReadCommands, nullptr, 0, nullptr));
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == Command) {
            std::string* text = reinterpret_cast<std::string*>(message.lParam);
            const std::string command = *text;
            delete text;
            if (command == "quit") {
                Say("bye");
                return 0;
            }
            Run(command);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
