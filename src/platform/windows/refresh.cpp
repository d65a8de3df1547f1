// The display's pace on Windows, for a paced run: the compositor's next composition (DwmFlush)
// where it waits for one, else a waitable timer at the monitor's refresh rate. A minimised or
// hidden window cannot be seen, nor can anything while the console's display is off, nor a
// wallpaper that its platform holds (refresh_hold.h).
//
// Platform: Windows 7 and later, and Wine. Relies on dwmapi.dll and powrprof.dll when the system
// has them, loaded at run time; on a high-resolution waitable timer where the system offers one
// (Windows 10 1803 and later), else a plain one, whose wait Windows rounds up to its timer tick.
//
// What Wine 8.0 does (tests/windows/refresh_probe.cpp shows it): DwmIsCompositionEnabled says no
// and DwmFlush returns S_OK at once, so the first three calls find that it does not wait and the
// timer paces the run; CreateWaitableTimerExW takes the high-resolution flag, and either timer's
// waits last as long as asked, within about 0.2 ms; the refresh rate is not told (VREFRESH 1, no
// display frequency), so the timer runs at 60 Hz; IsIconic holds for a minimised window.
// PowerSettingRegisterNotification succeeds but never calls back, not even with the state at
// once as Windows does, so a display that goes off is not seen there.
#include "platform/refresh.h"
#include "platform/windows/pace_report.h"
#include "platform/windows/refresh_hold.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

using DwmFlushFunction = HRESULT(WINAPI*)();

// powrprof.dll's callback registration (Windows 8 and later), declared here because not every
// MinGW-w64 header has it.
using PowerCallback = ULONG(CALLBACK*)(PVOID context, ULONG type, PVOID setting);
struct TNotifyParameters {
    PowerCallback Callback;
    PVOID Context;
};
using PowerRegisterFunction = DWORD(WINAPI*)(const GUID* setting, DWORD flags, HANDLE recipient,
                                             PVOID* registration);
constexpr DWORD NotifyCallback = 2;          // DEVICE_NOTIFY_CALLBACK
constexpr ULONG PowerSettingChange = 0x8013; // PBT_POWERSETTINGCHANGE
// GUID_CONSOLE_DISPLAY_STATE: 0 off, 1 on, 2 dimmed.
constexpr GUID ConsoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
struct TPowerSetting { // POWERBROADCAST_SETTING
    GUID Setting;
    DWORD Length;
    UCHAR Data[1];
};

constexpr DWORD HighResolutionTimer = 0x2; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

std::atomic<bool> DisplayOff{false};
std::atomic<bool> Held{false};
std::atomic<std::uint64_t> Refreshes{0};

ULONG CALLBACK DisplayStateChanged(PVOID, ULONG type, PVOID setting) {
    const auto* power = static_cast<const TPowerSetting*>(setting);
    if (type == PowerSettingChange && power != nullptr && power->Length >= sizeof(DWORD) &&
        IsEqualGUID(power->Setting, ConsoleDisplayState)) {
        DWORD state = 0;
        CopyMemory(&state, power->Data, sizeof(state));
        DisplayOff.store(state == 0);
    }
    return 0;
}

TNotifyParameters DisplayNotify{DisplayStateChanged, nullptr};

struct TRefreshState {
    bool Looked = false;
    DwmFlushFunction Flush = nullptr;
    // DwmFlush calls that returned at once, one after another: three say it does not wait here.
    int Instant = 0;
    HANDLE Timer = nullptr;
    LONGLONG Frequency = 1;
    LONGLONG Period = 1; // one refresh, in performance-counter ticks
    LONGLONG Next = 0;   // the timer's next tick
};

thread_local TRefreshState State;

LONGLONG Ticks() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

DWORD RefreshRate(HWND window) {
    HDC dc = GetDC(window);
    const int reported = dc != nullptr ? GetDeviceCaps(dc, VREFRESH) : 0;
    if (dc != nullptr) ReleaseDC(window, dc);
    // 0 and 1 stand for the hardware's default rate.
    if (reported > 1) return static_cast<DWORD>(reported);
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
        return mode.dmDisplayFrequency;
    return 60;
}

// A DLL of the system, by its full path in the system's folder: never one of the same name that
// lies beside the program or in the current folder.
HMODULE SystemLibrary(const char* name) {
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    const std::size_t size = std::strlen(name);
    if (length == 0 || length + 1 + size >= MAX_PATH) return nullptr;
    path[length] = '\\';
    std::memcpy(path + length + 1, name, size + 1);
    return LoadLibraryA(path);
}

void WatchDisplayState() {
    static std::atomic<bool> watching{false};
    if (watching.exchange(true)) return;
    HMODULE power = SystemLibrary("powrprof.dll");
    if (power == nullptr) return;
    const auto registerFor = reinterpret_cast<PowerRegisterFunction>(
        reinterpret_cast<void*>(GetProcAddress(power, "PowerSettingRegisterNotification")));
    PVOID registration = nullptr;
    // Kept for the process's life: the state is read until the last wait.
    if (registerFor != nullptr)
        registerFor(&ConsoleDisplayState, NotifyCallback, &DisplayNotify, &registration);
}

void LookOnce(HWND window) {
    if (State.Looked) return;
    State.Looked = true;
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    State.Frequency = frequency.QuadPart;
    if (HMODULE dwm = SystemLibrary("dwmapi.dll"))
        State.Flush = reinterpret_cast<DwmFlushFunction>(
            reinterpret_cast<void*>(GetProcAddress(dwm, "DwmFlush")));
    State.Period = State.Frequency / RefreshRate(window);
    State.Timer = CreateWaitableTimerExW(nullptr, nullptr, HighResolutionTimer, TIMER_ALL_ACCESS);
    if (State.Timer == nullptr) State.Timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    WatchDisplayState();
}

// Waits for the next tick of a clock at the refresh rate: a steady cadence whatever the work
// between two waits took, skipping the ticks already gone.
void WaitOnTimer(DWORD milliseconds) {
    const LONGLONG now = Ticks();
    if (State.Next <= now) State.Next += ((now - State.Next) / State.Period + 1) * State.Period;
    if (State.Next - now > 2 * State.Period) State.Next = now + State.Period;
    const LONGLONG left = State.Next - now;
    if (State.Timer != nullptr) {
        LARGE_INTEGER due{};
        due.QuadPart = -(left * 10000000 / State.Frequency); // relative, in 100 ns units
        if (SetWaitableTimer(State.Timer, &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(State.Timer, milliseconds);
            return;
        }
    }
    Sleep(static_cast<DWORD>(left * 1000 / State.Frequency));
}

} // namespace

bool WaitForRefresh(HWND window, DWORD milliseconds) {
    LookOnce(window);
    if (Held.load() || IsIconic(window) || !IsWindowVisible(window) || DisplayOff.load()) {
        Sleep(milliseconds);
        State.Next = 0;
        return false;
    }
    if (State.Flush != nullptr && State.Instant < 3) {
        const LONGLONG before = Ticks();
        if (SUCCEEDED(State.Flush())) {
            // Less than a millisecond: nothing was waited for.
            const bool waited = (Ticks() - before) * 1000 >= State.Frequency;
            State.Instant = waited ? 0 : State.Instant + 1;
            if (waited) {
                Refreshes.fetch_add(1, std::memory_order_relaxed);
                return true;
            }
        } else {
            State.Instant = 3;
        }
    }
    WaitOnTimer(milliseconds);
    Refreshes.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void HoldRefreshes(bool held) {
    Held.store(held);
}

std::uint64_t RefreshesWaitedFor() {
    return Refreshes.load(std::memory_order_relaxed);
}
