// The display's pace on Windows, for a paced run: the compositor's next composition (DwmFlush)
// where it waits for one, else a waitable timer at the monitor's refresh rate. A minimised window
// cannot be seen.
//
// Platform: Windows (and Wine, whose DwmFlush returns at once: the timer paces it there).
// Relies on: dwmapi.dll when the system has it, loaded at run time.
#include "platform/refresh.h"

#include <cstdint>

namespace {

using DwmFlushFunction = HRESULT(WINAPI*)();

struct TRefreshState {
    bool Looked = false;
    DwmFlushFunction Flush = nullptr;
    // DwmFlush calls that returned at once, one after another: it does not wait here.
    int Instant = 0;
    HANDLE Timer = nullptr;
    LONGLONG Period = 0; // in 100 ns units
    LARGE_INTEGER Frequency{};
};

thread_local TRefreshState State;

LONGLONG Ticks() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void LookOnce(HWND window) {
    if (State.Looked) return;
    State.Looked = true;
    QueryPerformanceFrequency(&State.Frequency);
    if (HMODULE dwm = LoadLibraryA("dwmapi.dll"))
        State.Flush = reinterpret_cast<DwmFlushFunction>(
            reinterpret_cast<void*>(GetProcAddress(dwm, "DwmFlush")));
    DWORD hertz = 60;
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    HDC dc = GetDC(window);
    const int reported = dc != nullptr ? GetDeviceCaps(dc, VREFRESH) : 0;
    if (dc != nullptr) ReleaseDC(window, dc);
    if (reported > 1)
        hertz = static_cast<DWORD>(reported);
    else if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode) &&
             mode.dmDisplayFrequency > 1)
        hertz = mode.dmDisplayFrequency;
    State.Period = 10000000 / hertz;
    State.Timer = CreateWaitableTimerA(nullptr, TRUE, nullptr);
}

void WaitOnTimer(DWORD milliseconds) {
    if (State.Timer == nullptr) {
        Sleep(static_cast<DWORD>(State.Period / 10000));
        return;
    }
    LARGE_INTEGER due{};
    due.QuadPart = -State.Period; // relative
    SetWaitableTimer(State.Timer, &due, 0, nullptr, nullptr, FALSE);
    WaitForSingleObject(State.Timer, milliseconds);
}

} // namespace

bool WaitForRefresh(HWND window, DWORD milliseconds) {
    LookOnce(window);
    if (IsIconic(window) || !IsWindowVisible(window)) {
        Sleep(milliseconds);
        return false;
    }
    if (State.Flush != nullptr && State.Instant < 3) {
        const LONGLONG before = Ticks();
        if (SUCCEEDED(State.Flush())) {
            // Less than a millisecond: nothing was waited for.
            const bool waited = (Ticks() - before) * 1000 >= State.Frequency.QuadPart;
            State.Instant = waited ? 0 : State.Instant + 1;
            if (waited) return true;
        } else {
            State.Instant = 3;
        }
    }
    WaitOnTimer(milliseconds);
    return true;
}
