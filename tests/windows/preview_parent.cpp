// Windows only: a console helper that the screen-saver suite (tests/e2e/windows_saver_test.py)
// runs under Wine. It stands in for the Screen Saver dialog: a window of its own at a known place
// and size, painted one plain colour, whose handle it passes to the screen saver, as the dialog
// does for its little screen (/p HWND, /p:HWND) and for the settings button (/c:HWND).
//
//   qv-preview-parent.exe SCR SWITCH X Y WIDTH HEIGHT
//
// SWITCH is "/p", "/p:" or "/c:", which the window's handle follows; any other switch ("/c",
// "/c:1") is passed as it is, and "none" passes none. The window's client area is WIDTH x HEIGHT
// at X, Y on the screen. It prints "parent HANDLE", then "started PID", then for /p where the
// preview's window lies in the client area. For any other switch it prints the screen saver's
// settings box once it shows, and again for each line "report N" on standard input: "box N",
// then "owner=parent" (or other, none), "parent=disabled" (or enabled), "slider=MIN,MAX,POS" of
// its trackbar (or "-"), "texts=" and the texts of its controls, each followed by "|"; "box N
// none" and whether the window is enabled while no box shows. It closes its window when a line
// "close" arrives (the test reads the screen first), then prints "child exit CODE" once the
// screen saver has ended; when it ended first, "child ended, window open and enabled" (or
// disabled) before that. Relies on the system's user32 and kernel32 alone. Exit code 0 when the
// screen saver started and ended within the time it allows, 1 otherwise.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The parent's own colour, which the preview has to cover entirely.
constexpr COLORREF ParentColour = RGB(0, 0, 255);
constexpr DWORD ChildEndMs = 60000;

HWND Parent = nullptr;
DWORD ChildId = 0;

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

struct TBoxSearch {
    HWND Found = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM data) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (process == ChildId && std::strcmp(name, "#32770") == 0 && IsWindowVisible(window)) {
        reinterpret_cast<TBoxSearch*>(data)->Found = window;
        return FALSE;
    }
    return TRUE;
}

// A message to another process's window, which does not wait long for a hung one.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

struct TBoxReport {
    std::string Slider = "-";
    std::string Texts;
};

BOOL CALLBACK ReportControl(HWND control, LPARAM data) {
    auto& report = *reinterpret_cast<TBoxReport*>(data);
    char name[64] = {};
    GetClassNameA(control, name, sizeof name);
    if (lstrcmpiA(name, TRACKBAR_CLASSA) == 0)
        report.Slider = std::to_string(Ask(control, TBM_GETRANGEMIN, 0, 0)) + "," +
                        std::to_string(Ask(control, TBM_GETRANGEMAX, 0, 0)) + "," +
                        std::to_string(Ask(control, TBM_GETPOS, 0, 0));
    char text[512] = {};
    Ask(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '|') c = ' ';
    report.Texts += text;
    report.Texts += '|';
    return TRUE;
}

// The settings box as it is now: whose it is, whether the window is held while it shows, its
// slider and its texts.
void ReportBox(const char* sequence) {
    TBoxSearch search;
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    const char* parent = IsWindowEnabled(Parent) ? "enabled" : "disabled";
    if (search.Found == nullptr) {
        std::printf("box %s none parent=%s\n", sequence, parent);
        return;
    }
    const HWND owner = GetWindow(search.Found, GW_OWNER);
    TBoxReport report;
    EnumChildWindows(search.Found, ReportControl, reinterpret_cast<LPARAM>(&report));
    std::printf("box %s owner=%s parent=%s slider=%s texts=%s\n", sequence,
                owner == Parent    ? "parent"
                : owner == nullptr ? "none"
                                   : "other",
                parent, report.Slider.c_str(), report.Texts.c_str());
}

// The settings box once it shows.
DWORD WINAPI WatchBox(void*) {
    for (int i = 0; i < 600; ++i) {
        TBoxSearch search;
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.Found != nullptr) {
            ReportBox("0");
            return 0;
        }
        Sleep(100);
    }
    std::printf("box not found\n");
    return 0;
}

// Closes the window when the test says so, and reports the box when it asks.
DWORD WINAPI ReadCommands(void*) {
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strncmp(line, "close", 5) == 0) {
            PostMessageA(Parent, WM_CLOSE, 0, 0);
            return 0;
        }
        if (std::strncmp(line, "report ", 7) == 0) {
            line[std::strcspn(line, "\r\n")] = '\0';
            ReportBox(line + 7);
        }
    }
    return 0;
}

// The preview's window: a visible child of the window, and where it lies in the client area.
DWORD WINAPI ReportPreview(void*) {
    for (int i = 0; i < 600; ++i) {
        HWND preview = FindWindowExA(Parent, nullptr, nullptr, nullptr);
        if (preview != nullptr && IsWindowVisible(preview)) {
            RECT area{};
            GetWindowRect(preview, &area);
            MapWindowPoints(nullptr, Parent, reinterpret_cast<POINT*>(&area), 2);
            std::printf("preview window %ldx%ld at %ld,%ld\n", area.right - area.left,
                        area.bottom - area.top, area.left, area.top);
            return 0;
        }
        Sleep(100);
    }
    std::printf("preview window not found\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 7) {
        std::printf("usage: qv-preview-parent SCR SWITCH X Y WIDTH HEIGHT\n");
        return 1;
    }
    const std::string scr = argv[1];
    const std::string option = argv[2];
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    const int width = std::atoi(argv[5]), height = std::atoi(argv[6]);

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ParentProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = CreateSolidBrush(ParentColour);
    windowClass.lpszClassName = "QvPreviewParent";
    RegisterClassExA(&windowClass);
    // A pop-up has no frame: its client area is the whole window.
    Parent = CreateWindowExA(WS_EX_TOOLWINDOW, "QvPreviewParent", "preview parent",
                             WS_POPUP | WS_CLIPCHILDREN, x, y, width, height, nullptr, nullptr,
                             windowClass.hInstance, nullptr);
    if (Parent == nullptr) {
        std::printf("no window: error %lu\n", GetLastError());
        return 1;
    }
    ShowWindow(Parent, SW_SHOWNOACTIVATE);
    UpdateWindow(Parent);
    RECT client{};
    GetClientRect(Parent, &client);
    const unsigned long long handle = reinterpret_cast<std::uintptr_t>(Parent);
    std::printf("parent %llu client %ldx%ld\n", handle, client.right, client.bottom);

    const bool preview = option == "/p" || option == "/p:";
    const bool handed = preview || option == "/c:";
    std::string command = "\"" + scr + "\"";
    if (option != "none") command += " " + option;
    if (handed) {
        if (option.back() != ':') command += ' ';
        command += std::to_string(handle);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child)) {
        std::printf("not started: %s: error %lu\n", command.c_str(), GetLastError());
        return 1;
    }
    ChildId = child.dwProcessId;
    std::printf("started %lu: %s\n", child.dwProcessId, command.c_str());
    CloseHandle(child.hThread);
    CloseHandle(CreateThread(nullptr, 0, ReadCommands, nullptr, 0, nullptr));
    CloseHandle(CreateThread(nullptr, 0, preview ? ReportPreview : WatchBox, nullptr, 0, nullptr));

    // The window's messages until it is closed, or until the screen saver ends on its own.
    bool open = true;
    while (open) {
        const DWORD woke =
            MsgWaitForMultipleObjects(1, &child.hProcess, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) break;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) open = false;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    // A settings box that ended gave the window back: it is enabled again.
    if (open)
        std::printf("child ended, window open and %s\n",
                    IsWindowEnabled(Parent) ? "enabled" : "disabled");
    else
        std::printf("window closed\n");
    if (WaitForSingleObject(child.hProcess, ChildEndMs) != WAIT_OBJECT_0) {
        std::printf("child still running\n");
        TerminateProcess(child.hProcess, 3);
        return 1;
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    std::printf("child exit %lu\n", code);
    CloseHandle(child.hProcess);
    if (open) DestroyWindow(Parent);
    return 0;
}
