// Windows only: a console check of the program's display pace (WaitForRefresh,
// src/platform/windows/refresh.cpp) on a window of its own, and a report of what the system under
// it offers for one: how long DwmFlush takes, whether a high-resolution waitable timer can be made
// and how long its waits last, the refresh rate it reports, whether IsIconic holds once the window
// is minimised, and whether the display-state notification registers.
//
// Prints one "name: value" line for each. Exit code 0 when WaitForRefresh waits about one refresh
// while the window is shown (20 to 250 waits a second, each saying shown), says hidden after about
// the time it is given while the window is minimised, and shown again once it is restored; 1
// otherwise.
#include "platform/refresh.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

LONGLONG Frequency = 1;

double Milliseconds(LONGLONG from, LONGLONG to) {
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(Frequency);
}

LONGLONG Ticks() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void ReportDwm() {
    HMODULE dwm = LoadLibraryA("dwmapi.dll");
    using Flush = HRESULT(WINAPI*)();
    using Enabled = HRESULT(WINAPI*)(BOOL*);
    const auto flush =
        dwm ? reinterpret_cast<Flush>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmFlush")))
            : nullptr;
    const auto enabled = dwm ? reinterpret_cast<Enabled>(reinterpret_cast<void*>(
                                   GetProcAddress(dwm, "DwmIsCompositionEnabled")))
                             : nullptr;
    BOOL on = FALSE;
    const HRESULT asked = enabled ? enabled(&on) : E_NOTIMPL;
    std::printf("composition enabled: %s (hresult 0x%08lx)\n", on ? "yes" : "no",
                static_cast<unsigned long>(asked));
    if (flush == nullptr) {
        std::printf("dwm flush: none\n");
        return;
    }
    std::vector<double> took;
    HRESULT result = S_OK;
    for (int i = 0; i < 20; ++i) {
        const LONGLONG before = Ticks();
        result = flush();
        took.push_back(Milliseconds(before, Ticks()));
    }
    std::printf("dwm flush: median %.3f ms, longest %.3f ms (hresult 0x%08lx)\n", Median(took),
                *std::max_element(took.begin(), took.end()), static_cast<unsigned long>(result));
}

void ReportTimer(const char* name, HANDLE timer) {
    if (timer == nullptr) {
        std::printf("%s timer: none (error %lu)\n", name, GetLastError());
        return;
    }
    std::vector<double> took;
    for (int i = 0; i < 20; ++i) {
        LARGE_INTEGER due{};
        due.QuadPart = -20000; // 2 ms
        const LONGLONG before = Ticks();
        SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
        WaitForSingleObject(timer, 1000);
        took.push_back(Milliseconds(before, Ticks()));
    }
    std::printf("%s timer: a 2 ms wait takes %.3f ms (median)\n", name, Median(took));
    CloseHandle(timer);
}

void ReportRefreshRate(HWND window) {
    HDC dc = GetDC(window);
    const int reported = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(window, dc);
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    const BOOL listed = EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    std::printf("refresh rate: VREFRESH %d, display settings %lu\n", reported,
                listed ? static_cast<unsigned long>(mode.dmDisplayFrequency) : 0ul);
}

LONG PowerCalls = 0;

ULONG CALLBACK PowerChanged(PVOID, ULONG, PVOID) {
    InterlockedIncrement(&PowerCalls);
    return 0;
}

// Windows calls back at once with the display's state, then at each change.
void ReportPowerNotification() {
    HMODULE power = LoadLibraryA("powrprof.dll");
    using Register = DWORD(WINAPI*)(const GUID*, DWORD, HANDLE, PVOID*);
    const auto registerFor = power ? reinterpret_cast<Register>(reinterpret_cast<void*>(
                                         GetProcAddress(power, "PowerSettingRegisterNotification")))
                                   : nullptr;
    if (registerFor == nullptr) {
        std::printf("display state notification: not offered\n");
        return;
    }
    struct {
        ULONG(CALLBACK* Callback)(PVOID, ULONG, PVOID);
        PVOID Context;
    } parameters{PowerChanged, nullptr};
    const GUID displayState = {
        0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
    PVOID registration = nullptr;
    const DWORD code =
        registerFor(&displayState, 2 /* DEVICE_NOTIFY_CALLBACK */, &parameters, &registration);
    Sleep(500);
    std::printf("display state notification: registered with code %lu, %ld calls in 500 ms\n",
                static_cast<unsigned long>(code), InterlockedCompareExchange(&PowerCalls, 0, 0));
}

} // namespace

int main() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    Frequency = frequency.QuadPart;

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "qv-refresh-probe";
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("qv-refresh-probe", "qv-refresh-probe", WS_OVERLAPPEDWINDOW, 10, 10,
                                320, 240, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        std::printf("window: not made (error %lu)\n", GetLastError());
        return 1;
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    Pump();

    ReportDwm();
    ReportTimer(
        "high-resolution",
        CreateWaitableTimerExW(nullptr, nullptr, 0x2 /* HIGH_RESOLUTION */, TIMER_ALL_ACCESS));
    ReportTimer("plain", CreateWaitableTimerW(nullptr, TRUE, nullptr));
    ReportRefreshRate(window);
    ReportPowerNotification();

    bool good = true;
    // Shown: about one wait a refresh, each saying so.
    int waits = 0, shown = 0;
    const LONGLONG start = Ticks();
    while (Milliseconds(start, Ticks()) < 2000.0) {
        shown += WaitForRefresh(window, 200) ? 1 : 0;
        ++waits;
        Pump();
    }
    const double rate = waits * 1000.0 / Milliseconds(start, Ticks());
    std::printf("shown: %d waits, %d said shown, %.1f a second\n", waits, shown, rate);
    good = good && shown == waits && rate >= 20.0 && rate <= 250.0;

    ShowWindow(window, SW_MINIMIZE);
    Pump();
    const bool iconic = IsIconic(window) != FALSE;
    LONGLONG before = Ticks();
    const bool whileMinimised = WaitForRefresh(window, 200);
    const double minimisedMs = Milliseconds(before, Ticks());
    std::printf("minimised: iconic %s, wait said %s after %.1f ms\n", iconic ? "yes" : "no",
                whileMinimised ? "shown" : "hidden", minimisedMs);
    good = good && iconic && !whileMinimised && minimisedMs >= 100.0 && minimisedMs <= 2000.0;

    ShowWindow(window, SW_RESTORE);
    Pump();
    before = Ticks();
    const bool restored = WaitForRefresh(window, 200);
    std::printf("restored: wait said %s after %.1f ms\n", restored ? "shown" : "hidden",
                Milliseconds(before, Ticks()));
    good = good && restored;

    DestroyWindow(window);
    std::printf("refresh probe %s\n", good ? "passed" : "failed");
    return good ? 0 : 1;
}
