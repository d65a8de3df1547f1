// Windows only: a console helper that the wallpaper suite (tests/e2e/windows_wallpaper_test.py)
// runs under Wine, which has no Explorer desktop of its own. It builds the desktop windows that
// Explorer keeps, in either layout, and answers Progman's message 0x052C as Explorer does.
//
//   qv-explorer-standin.exe
//
// Reads commands on standard input, one a line, and answers each with one line:
//   build win10   Progman, a top-level window at the virtual screen's corner plus (40, 30) and of
//                 its size, holding SHELLDLL_DefView; 0x052C then makes a top-level WorkerW of the
//                 same rectangle just after it (once). Windows 10 and 11 before 24H2.
//   build 24h2    Progman holding SHELLDLL_DefView above a WorkerW, both over its client area.
//                 Windows 11 24H2.
//                 Either first destroys the windows of the layout before; answers "built LAYOUT".
//   broadcast     posts the registered TaskbarCreated message to every top-level window, as
//                 Explorer does when it starts; answers "broadcast".
//   report        "report LAYOUT progman=LIST workerw=LIST": the children of Progman and of the
//                 WorkerW, top of the z-order first, each CLASS@X,Y,W,H (the rectangle in the
//                 parent's client coordinates) with ":L" when it is layered and ":H" when hidden,
//                 separated by "|"; "-" for none.
//   quit          ends it, exit code 0.
// Relies on user32 and kernel32 alone.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr UINT Command = WM_APP + 7;
constexpr UINT SpawnWorkerW = 0x052C;
constexpr int OffsetX = 40;
constexpr int OffsetY = 30;

DWORD MainThread = 0;
std::string Layout = "none";
HWND Progman = nullptr;
HWND WorkerW = nullptr;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

RECT VirtualScreen() {
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN) + OffsetX;
    const int y = GetSystemMetrics(SM_YVIRTUALSCREEN) + OffsetY;
    return {x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN),
            y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

LRESULT CALLBACK ShellProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == SpawnWorkerW && window == Progman) {
        if (Layout == "win10" && WorkerW == nullptr) {
            const RECT r = VirtualScreen();
            WorkerW = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "WorkerW", "", WS_POPUP,
                                      r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
                                      nullptr, GetModuleHandleA(nullptr), nullptr);
            // Shown, then put just after Progman: under Wine, showing a window raises it.
            ShowWindow(WorkerW, SW_SHOWNA);
            SetWindowPos(WorkerW, Progman, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        return 0;
    }
    if (message == WM_TIMER && window == Progman) {
        // Wine raises a window once it has mapped it: the WorkerW goes back after Progman, where
        // Explorer keeps it.
        if (Layout == "win10" && WorkerW != nullptr && GetWindow(Progman, GW_HWNDNEXT) != WorkerW)
            SetWindowPos(WorkerW, Progman, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcA(window, message, wParam, lParam);
}

void Register(const char* name) {
    WNDCLASSEXA c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = ShellProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = name;
    RegisterClassExA(&c);
}

HWND Child(const char* name, HWND parent) {
    RECT client{};
    GetClientRect(parent, &client);
    return CreateWindowExA(0, name, "", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom,
                           parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void TearDown() {
    if (WorkerW != nullptr && GetParent(WorkerW) == nullptr) DestroyWindow(WorkerW);
    if (Progman != nullptr) DestroyWindow(Progman);
    Progman = WorkerW = nullptr;
    Layout = "none";
}

void Build(const std::string& layout) {
    TearDown();
    Layout = layout;
    const RECT r = VirtualScreen();
    Progman =
        CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "Progman", "Program Manager",
                        WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                        nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowPos(Progman, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetTimer(Progman, 1, 50, nullptr);
    if (layout == "24h2") {
        WorkerW = Child("WorkerW", Progman);
        HWND icons = Child("SHELLDLL_DefView", Progman);
        SetWindowPos(icons, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    } else {
        Child("SHELLDLL_DefView", Progman);
    }
    Say("built " + layout);
}

std::string Children(HWND parent) {
    if (parent == nullptr || !IsWindow(parent)) return "-";
    std::string list;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char name[64] = {};
        GetClassNameA(child, name, sizeof name);
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
        char entry[160];
        std::snprintf(entry, sizeof entry, "%s%s@%ld,%ld,%ld,%ld%s%s", list.empty() ? "" : "|",
                      name, r.left, r.top, r.right - r.left, r.bottom - r.top,
                      (GetWindowLongPtrA(child, GWL_EXSTYLE) & WS_EX_LAYERED) ? ":L" : "",
                      IsWindowVisible(child) ? "" : ":H");
        list += entry;
    }
    return list.empty() ? "-" : list;
}

// The top-level windows of the stand-in and of the wallpaper, top first.
BOOL CALLBACK ListTopLevel(HWND window, LPARAM data) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() || std::strcmp(name, "Quorvelantix") == 0) {
        auto& list = *reinterpret_cast<std::string*>(data);
        if (!list.empty()) list += '|';
        list += name;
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

} // namespace

int main() {
    MainThread = GetCurrentThreadId();
    for (const char* name : {"Progman", "WorkerW", "SHELLDLL_DefView"})
        Register(name);
    MSG message{};
    PeekMessageA(&message, nullptr, 0, 0,
                 PM_NOREMOVE); // the thread's queue, before the reader posts
    CloseHandle(CreateThread(nullptr, 0, ReadCommands, nullptr, 0, nullptr));
    const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == Command) {
            std::string* text = reinterpret_cast<std::string*>(message.lParam);
            const std::string command = *text;
            delete text;
            if (command == "build win10" || command == "build 24h2") {
                Build(command.substr(6));
            } else if (command == "broadcast") {
                PostMessageA(HWND_BROADCAST, taskbarCreated, 0, 0);
                Say("broadcast");
            } else if (command == "report") {
                std::string top;
                EnumWindows(ListTopLevel, reinterpret_cast<LPARAM>(&top));
                std::string line = "report ";
                line += Layout;
                line += " progman=";
                line += Children(Progman);
                line += " workerw=";
                line += Children(WorkerW);
                line += " toplevel=";
                line += top.empty() ? "-" : top;
                Say(line);
            } else if (command == "quit") {
                Say("bye");
                return 0;
            } else {
                Say("unknown " + command);
            }
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
