// What pauses one monitor's part of the wallpaper: a window maximised on that monitor or covering
// nearly all of it, a full-screen program, the session locked or disconnected, the display off.
// Platform: Windows Vista and later. Relies on user32 (EnumWindows, IsZoomed, MonitorFromWindow,
// RegisterPowerSettingNotification with GUID_CONSOLE_DISPLAY_STATE), wtsapi32's session
// notifications, shell32's SHQueryUserNotificationState and, where the system has it, dwmapi's
// DwmGetWindowAttribute for cloaked windows (loaded at run time). Does not pause anything itself:
// wallpaper.cpp holds the part's pictures while Paused() says so.
#include "platform/windows/wallpaper_pause.h"

#include "app/app.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include <cstring>

namespace {

// GUID_CONSOLE_DISPLAY_STATE: 0 off, 1 on, 2 dimmed.
constexpr GUID ConsoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr DWORD DwmCloaked = 14; // DWMWA_CLOAKED

using DwmAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);

DwmAttributeFunction CloakedQuery() {
    static const DwmAttributeFunction query = [] {
        HMODULE dwm = LoadLibraryExA("dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return dwm == nullptr ? nullptr
                              : reinterpret_cast<DwmAttributeFunction>(reinterpret_cast<void*>(
                                    GetProcAddress(dwm, "DwmGetWindowAttribute")));
    }();
    return query;
}

// The shell's own windows, and the wallpaper's (the toy's class as a tool window: the toy itself
// and the saver over a monitor hide the desktop as any window does): in front of the desktop
// they still let it show.
bool ShellWindow(HWND window) {
    char name[64] = {};
    if (GetClassNameA(window, name, sizeof(name)) <= 0) return false;
    if (std::strcmp(name, WindowClassName) == 0)
        return (GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    for (const char* shell : {"Progman", "WorkerW", "Shell_TrayWnd", "Shell_SecondaryTrayWnd"})
        if (std::strcmp(name, shell) == 0) return true;
    return false;
}

struct TCoverSearch {
    RECT Monitor;
    HMONITOR Handle;
    bool Covered = false;
};

BOOL CALLBACK CheckCover(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<TCoverSearch*>(data);
    if (!IsWindowVisible(window) || IsIconic(window) || ShellWindow(window)) return TRUE;
    if (const DwmAttributeFunction query = CloakedQuery()) {
        DWORD cloaked = 0;
        if (SUCCEEDED(query(window, DwmCloaked, &cloaked, sizeof(cloaked))) && cloaked != 0)
            return TRUE;
    }
    if (IsZoomed(window) && MonitorFromWindow(window, MONITOR_DEFAULTTONULL) == search.Handle) {
        search.Covered = true;
        return FALSE;
    }
    RECT bounds{}, common{};
    if (!GetWindowRect(window, &bounds) || !IntersectRect(&common, &bounds, &search.Monitor))
        return TRUE;
    const long long covered =
        static_cast<long long>(common.right - common.left) * (common.bottom - common.top);
    const long long area = static_cast<long long>(search.Monitor.right - search.Monitor.left) *
                           (search.Monitor.bottom - search.Monitor.top);
    if (covered * 100 >= area * CoveredPercent) {
        search.Covered = true;
        return FALSE;
    }
    return TRUE;
}

} // namespace

bool MonitorCovered(const RECT& monitor) {
    TCoverSearch search{monitor, MonitorFromRect(&monitor, MONITOR_DEFAULTTONULL)};
    EnumWindows(CheckCover, reinterpret_cast<LPARAM>(&search));
    return search.Covered;
}

bool FullScreenProgramRuns() {
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(SHQueryUserNotificationState(&state))) return false;
    return state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN ||
           state == QUNS_PRESENTATION_MODE;
}

void TPauseWatch::Start(HWND window) {
    window_ = window;
    sessionWatched_ = WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION) != FALSE;
    power_ =
        RegisterPowerSettingNotification(window, &ConsoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void TPauseWatch::Stop() {
    if (sessionWatched_) WTSUnRegisterSessionNotification(window_);
    sessionWatched_ = false;
    if (power_ != nullptr) UnregisterPowerSettingNotification(power_);
    power_ = nullptr;
}

bool TPauseWatch::Take(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WTSSESSION_CHANGE) {
        switch (wParam) {
        case WTS_SESSION_LOCK:
            locked_ = true;
            break;
        case WTS_SESSION_UNLOCK:
            locked_ = false;
            break;
        case WTS_CONSOLE_DISCONNECT:
        case WTS_REMOTE_DISCONNECT:
            disconnected_ = true;
            break;
        case WTS_CONSOLE_CONNECT:
        case WTS_REMOTE_CONNECT:
            disconnected_ = false;
            break;
        default:
            break;
        }
        return true;
    }
    if (message == WM_POWERBROADCAST && wParam == PBT_POWERSETTINGCHANGE && lParam != 0) {
        const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        if (IsEqualGUID(setting->PowerSetting, ConsoleDisplayState) &&
            setting->DataLength >= sizeof(DWORD)) {
            DWORD state = 0;
            std::memcpy(&state, setting->Data, sizeof(state));
            displayOff_ = state == 0;
        }
        return true;
    }
    return false;
}

bool TPauseWatch::Paused(const RECT& monitor) const {
    return locked_ || disconnected_ || displayOff_ || FullScreenProgramRuns() ||
           MonitorCovered(monitor);
}
