// The wallpaper's processes: the first one, which starts one part for each monitor (again when
// the monitors change or Explorer starts afresh) and ends them all, and a part, which shows one
// monitor's world behind the desktop's icons and pauses while nobody can see it.
// Platform: Windows (MinGW-w64, 32- and 64-bit). Relies on a named mutex of the session for a
// single wallpaper; on named events of the session (Local\quorvelantix-wallpaper-ID, set when the
// wallpaper ends, and ...-ID-held, set while the icon's menu pauses it), process handles and a job
// object that ends the parts when the first process goes; on ProgramMain for a part's toy, whose
// window desktop_layout.cpp places and wallpaper_pause.cpp watches; on tray.cpp for the icon. Does
// not decide which input ends the toy (for the wallpaper none does: TEndingInput).
#include "platform/windows/wallpaper.h"

#include "app/app.h"
#include "platform/windows/desktop_layout.h"
#include "platform/windows/error_line.h"
#include "platform/windows/monitors.h"
#include "platform/windows/pace_report.h"
#include "platform/windows/refresh_hold.h"
#include "platform/windows/saver_group.h"
#include "platform/windows/tray.h"
#include "platform/windows/wallpaper_pause.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

// Local: one wallpaper for each session of a user.
constexpr const char* WallpaperMutexName = "Local\\quorvelantix-wallpaper";
constexpr int BadInput = 2;
// One wait takes at most MAXIMUM_WAIT_OBJECTS handles, the message queue among them.
constexpr std::size_t MostParts = MAXIMUM_WAIT_OBJECTS - 1;
// How long the first process waits for its parts to end (their shutdown takes a tenth of a
// second) before the job ends them.
constexpr DWORD PartsEndMs = 5000;
// A part that ends by itself while its monitor is there is started again, unless it ended this
// soon after its start MostQuickEnds times in a row (it cannot start there).
constexpr ULONGLONG QuickEndMs = 5000;
constexpr int MostQuickEnds = 3;
// How often a part looks at what covers its monitor.
constexpr UINT CheckMs = 500;
constexpr UINT_PTR CheckTimer = 1;
// Posted once the window is made, so that it comes after the window is first shown.
constexpr UINT SettleMessage = WM_APP + 1;
constexpr DWORD WindowLookMs = 20;

std::wstring EventName(std::uint32_t id, const wchar_t* suffix = L"") {
    return L"Local\\quorvelantix-wallpaper-" + std::to_wstring(id) + suffix;
}

bool SameArea(const TMonitorArea& a, const TMonitorArea& b) {
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}

// Has the desktop draw the user's own wallpaper again over the last picture left behind.
void RepaintUsersWallpaper() {
    SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, nullptr, SPIF_UPDATEINIFILE);
}

// ---- the first process ------------------------------------------------------------------------

struct TPart {
    TMonitorArea Area;
    HANDLE Process = nullptr;
    ULONGLONG Started = 0;
    int QuickEnds = 0;
};

class TLead final : public TTrayOwner {
  public:
    int Run(const TModeRequest& request);

    void Quit() override {
        quitting_ = true;
        if (quit_ != nullptr) SetEvent(quit_);
        PostQuitMessage(0);
    }
    void SetPaused(bool paused) override { paused ? SetEvent(held_) : ResetEvent(held_); }
    bool Paused() const override { return WaitForSingleObject(held_, 0) == WAIT_OBJECT_0; }
    void DesktopChanged() override { StartMissing(); }

  private:
    void Start(const TMonitorArea& area, int quickEnds);
    void StartMissing();
    void PartEnded(std::size_t index);
    void AwaitParts();

    std::uint32_t id_ = 0;
    std::uint32_t pace_ = 0;
    std::wstring path_;
    HANDLE quit_ = nullptr;
    HANDLE held_ = nullptr;
    HANDLE job_ = nullptr;
    std::vector<TPart> parts_;
    bool quitting_ = false;
    // --monitor X,Y,W,H given by the user: that monitor only, whenever it is there.
    bool onlyGiven_ = false;
    TMonitorArea only_{};
};

// The monitors that get a part: every one shown, or the one asked for.
std::vector<TMonitorArea> Covered(bool onlyGiven, const TMonitorArea& only) {
    std::vector<TMonitorArea> shown = ShownMonitors(DisplayMonitors(), MostParts);
    if (onlyGiven)
        std::erase_if(shown, [&](const TMonitorArea& area) { return !SameArea(area, only); });
    return shown;
}

void TLead::Start(const TMonitorArea& area, int quickEnds) {
    const HANDLE started =
        StartInJob(path_, MonitorArguments(area, id_, true, pace_, "--wallpaper"), job_);
    if (started != nullptr) parts_.push_back({area, started, GetTickCount64(), quickEnds});
}

void TLead::StartMissing() {
    if (quitting_) return;
    for (const TMonitorArea& area : Covered(onlyGiven_, only_)) {
        bool shown = false;
        for (const TPart& part : parts_)
            shown = shown || SameArea(part.Area, area);
        if (!shown && parts_.size() < MostParts) Start(area, 0);
    }
}

void TLead::PartEnded(std::size_t index) {
    const TPart part = parts_[index];
    CloseHandle(part.Process);
    parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(index));
    if (quitting_) return;
    // A part whose monitor went ended by itself; one whose window went with Explorer's desktop
    // ended too, and is started again behind the new one.
    bool stillThere = false;
    for (const TMonitorArea& area : Covered(onlyGiven_, only_))
        stillThere = stillThere || SameArea(area, part.Area);
    const int quick = GetTickCount64() - part.Started < QuickEndMs ? part.QuickEnds + 1 : 0;
    if (stillThere && quick < MostQuickEnds) Start(part.Area, quick);
}

// Waits until every part has ended or PartsEndMs have passed, handling the messages that other
// threads send to this thread's windows: an ending part has the desktop redrawn, which sends to
// every top-level window.
void TLead::AwaitParts() {
    const ULONGLONG deadline = GetTickCount64() + PartsEndMs;
    while (!parts_.empty()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return;
        std::vector<HANDLE> handles;
        for (const TPart& part : parts_)
            handles.push_back(part.Process);
        const DWORD count = static_cast<DWORD>(handles.size());
        const DWORD woke = MsgWaitForMultipleObjects(
            count, handles.data(), FALSE, static_cast<DWORD>(deadline - now), QS_SENDMESSAGE);
        if (woke < WAIT_OBJECT_0 + count) {
            PartEnded(woke - WAIT_OBJECT_0);
        } else if (woke == WAIT_OBJECT_0 + count) {
            MSG message{};
            PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        } else {
            return;
        }
    }
}

int TLead::Run(const TModeRequest& request) {
    if (request.MonitorGiven) {
        onlyGiven_ = true;
        only_ = {request.MonitorX, request.MonitorY, request.MonitorWidth, request.MonitorHeight};
        if (Covered(true, only_).empty()) {
            std::string line = "--monitor: no monitor is at " + AreaText(only_) + " (the monitors:";
            for (const TMonitorArea& area : ShownMonitors(DisplayMonitors(), MostParts)) {
                line += ' ';
                line += AreaText(area);
            }
            line += ')';
            ErrorLine(line);
            return 2;
        }
    }
    HANDLE single = CreateMutexA(nullptr, FALSE, WallpaperMutexName);
    if (single == nullptr) return 1;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(single);
        ErrorLine("a wallpaper already runs in this session");
        return 0;
    }
    id_ = GetCurrentProcessId();
    pace_ = PaceOf(request);
    path_ = ProgramPath(GetCurrentProcess());
    quit_ = CreateEventW(nullptr, TRUE, FALSE, EventName(id_).c_str());
    held_ = CreateEventW(nullptr, TRUE, FALSE, EventName(id_, L"-held").c_str());
    // Left over from an earlier process of the same id, they may be set already.
    if (quit_ != nullptr) ResetEvent(quit_);
    if (held_ != nullptr) ResetEvent(held_);
    job_ = KillOnCloseJob();
    HWND tray =
        quit_ != nullptr && held_ != nullptr && !path_.empty() ? CreateTray(*this) : nullptr;
    if (tray == nullptr) {
        ErrorLine("the wallpaper could not start: no window, event or path of its own");
        if (job_ != nullptr) CloseHandle(job_);
        CloseHandle(single);
        return 1;
    }
    StartMissing();
    while (!quitting_) {
        std::vector<HANDLE> handles;
        for (const TPart& part : parts_)
            handles.push_back(part.Process);
        const DWORD count = static_cast<DWORD>(handles.size());
        const DWORD woke =
            MsgWaitForMultipleObjects(count, handles.data(), FALSE, INFINITE, QS_ALLINPUT);
        if (woke < WAIT_OBJECT_0 + count) {
            PartEnded(woke - WAIT_OBJECT_0);
            continue;
        }
        if (woke != WAIT_OBJECT_0 + count) break;
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quitting_ = true;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    quitting_ = true;
    SetEvent(quit_);
    AwaitParts();
    // Closing the job ends whatever of it still runs.
    if (job_ != nullptr) CloseHandle(job_);
    for (const TPart& part : parts_)
        CloseHandle(part.Process);
    parts_.clear();
    RemoveTray(tray);
    RepaintUsersWallpaper();
    CloseHandle(held_);
    CloseHandle(quit_);
    CloseHandle(single);
    return 0;
}

// ---- a part -----------------------------------------------------------------------------------

struct TPartState {
    RECT Area{};
    TMonitorArea Monitor;
    HANDLE Held = nullptr;
    TDesktopParent Parent;
    TPauseWatch Watch;
    WNDPROC Original = nullptr;
    UINT TaskbarCreated = 0;
    ULONGLONG Started = 0;
    std::string Suffix;
    bool Paused = false;
    // The toy's window once made, for the watching thread.
    std::atomic<HWND> Window{nullptr};
};

TPartState Part;

void WriteCounts(bool final) {
    const double seconds = static_cast<double>(GetTickCount64() - Part.Started) / 1000.0;
    WriteRunCounts(Part.Suffix, seconds, final ? "" : Part.Paused ? ", held 1" : ", held 0");
}

void CheckPause() {
    Part.Paused =
        WaitForSingleObject(Part.Held, 0) == WAIT_OBJECT_0 || Part.Watch.Paused(Part.Area);
    HoldRefreshes(Part.Paused);
    WriteCounts(false);
}

// Without Explorer: back to the bottom when a window other than the wallpaper's lies under it
// (showing a window may raise it without asking, past WM_WINDOWPOSCHANGING).
void KeepAtBottom(HWND window) {
    if (Part.Parent.Layout != TDesktopLayout::None) return;
    for (HWND below = GetWindow(window, GW_HWNDNEXT); below != nullptr;
         below = GetWindow(below, GW_HWNDNEXT)) {
        char name[32] = {};
        if (!IsWindowVisible(below) ||
            (GetClassNameA(below, name, sizeof(name)) > 0 && lstrcmpA(name, WindowClassName) == 0))
            continue;
        SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return;
    }
}

void Reattach(HWND window) {
    Part.Parent = FindDesktopParent();
    AttachToDesktop(window, Part.Parent, Part.Area);
}

bool MonitorStillThere() {
    for (const TMonitorArea& area : DisplayMonitors())
        if (SameArea(area, Part.Monitor)) return true;
    return false;
}

LRESULT CALLBACK PartProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == Part.TaskbarCreated && message != 0) {
        Reattach(window);
        return 0;
    }
    switch (message) {
    case WM_WINDOWPOSCHANGING: {
        // Nothing raises it above another window, nor activates it.
        auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
        position->flags |= SWP_NOACTIVATE;
        if (Part.Parent.Layout == TDesktopLayout::None && (position->flags & SWP_NOZORDER) == 0)
            position->hwndInsertAfter = HWND_BOTTOM;
        break;
    }
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_DISPLAYCHANGE:
        // A monitor that went ends its part alone; the first process starts one for a new one.
        if (!MonitorStillThere()) {
            PostMessageA(window, WM_DESTROY, 0, 0);
            return 0;
        }
        Reattach(window);
        break;
    case WM_TIMER:
        if (wParam != CheckTimer) break;
        // Explorer may build the window under its icons a moment after it is asked for it, or
        // start again after this part did, its TaskbarCreated sent before this window was made.
        if (Part.Parent.Layout == TDesktopLayout::None) {
            const TDesktopParent found = FindDesktopParent();
            if (found.Layout != TDesktopLayout::None) {
                Part.Parent = found;
                AttachToDesktop(window, Part.Parent, Part.Area);
            }
        }
        KeepAtBottom(window);
        CheckPause();
        return 0;
    case SettleMessage:
        KeepAtBottom(window);
        return 0;
    case WM_DESTROY:
        KillTimer(window, CheckTimer);
        Part.Watch.Stop();
        break;
    default:
        if (Part.Watch.Take(message, wParam, lParam)) CheckPause();
        break;
    }
    return CallWindowProcA(Part.Original, window, message, wParam, lParam);
}

void PartWindowMade(HWND window) {
    Part.Window.store(window);
    // No taskbar button, never activated.
    SetWindowLongPtrA(window, GWL_EXSTYLE,
                      GetWindowLongPtrA(window, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
    Part.Original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PartProc)));
    Reattach(window);
    Part.Watch.Start(window);
    SetTimer(window, CheckTimer, CheckMs, nullptr);
    PostMessageA(window, SettleMessage, 0, 0);
    CheckPause();
}

struct TPartWatch {
    HANDLE Quit;
    HANDLE Lead;
    HANDLE Over;
    DWORD ToyThread;
};

BOOL CALLBACK EndToyWindow(HWND window, LPARAM found) {
    char name[32] = {};
    if (GetClassNameA(window, name, sizeof(name)) <= 0 || lstrcmpA(name, WindowClassName) != 0)
        return TRUE;
    PostMessageA(window, WM_DESTROY, 0, 0);
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

// Ends the part's toy when the wallpaper ends or its first process goes, however it goes; and
// when its window went with the parent it was given (Explorer's desktop destroyed), which under
// Wine leaves the window's thread no message at all: the first process starts the part again.
DWORD WINAPI WatchLead(LPVOID data) {
    const auto& watch = *static_cast<const TPartWatch*>(data);
    HANDLE handles[] = {watch.Over, watch.Quit, watch.Lead};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(3, handles, FALSE, CheckMs);
        if (woke == WAIT_OBJECT_0) return 0;
        if (woke != WAIT_TIMEOUT) break;
        HWND window = Part.Window.load();
        if (window != nullptr && !IsWindow(window)) {
            PostThreadMessageA(watch.ToyThread, WM_QUIT, 0, 0);
            return 0;
        }
    }
    while (WaitForSingleObject(watch.Over, WindowLookMs) == WAIT_TIMEOUT) {
        bool found = false;
        EnumThreadWindows(watch.ToyThread, EndToyWindow, reinterpret_cast<LPARAM>(&found));
        if (found) break;
    }
    return 0;
}

int RunPart(const TModeRequest& request) {
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, EventName(request.Group).c_str());
    HANDLE held = OpenEventW(SYNCHRONIZE, FALSE, EventName(request.Group, L"-held").c_str());
    HANDLE lead =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, request.Group);
    if (quit == nullptr || held == nullptr || lead == nullptr || !CouldHaveStartedThis(lead)) {
        for (HANDLE handle : {quit, held, lead})
            if (handle != nullptr) CloseHandle(handle);
        std::string line = "--group: no wallpaper of this program runs with the id ";
        line += std::to_string(request.Group);
        ErrorLine(line);
        return BadInput;
    }
    Part.Monitor = {request.MonitorX, request.MonitorY, request.MonitorWidth,
                    request.MonitorHeight};
    Part.Area = {request.MonitorX, request.MonitorY, request.MonitorX + request.MonitorWidth,
                 request.MonitorY + request.MonitorHeight};
    Part.Held = held;
    Part.TaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    Part.Started = GetTickCount64();
    Part.Suffix = std::string(1, '.');
    Part.Suffix += std::to_string(request.MonitorX);
    Part.Suffix += ',';
    Part.Suffix += std::to_string(request.MonitorY);

    TPartWatch watch{quit, lead, CreateEventW(nullptr, TRUE, FALSE, nullptr), GetCurrentThreadId()};
    HANDLE watcher =
        watch.Over != nullptr ? CreateThread(nullptr, 0, WatchLead, &watch, 0, nullptr) : nullptr;
    TRunPlan plan;
    plan.Mode = TRunMode::Wallpaper;
    plan.X = request.MonitorX;
    plan.Y = request.MonitorY;
    plan.Width = request.MonitorWidth;
    plan.Height = request.MonitorHeight;
    plan.TakesFocus = false;
    plan.StepsPerSecond = PaceOf(request);
    plan.WindowMade = PartWindowMade;
    const int code = ProgramMain(plan);
    if (watch.Over != nullptr) SetEvent(watch.Over);
    if (watcher != nullptr) {
        WaitForSingleObject(watcher, INFINITE);
        CloseHandle(watcher);
    }
    // Ended alone (its monitor went, or its window with Explorer's desktop): the desktop shows the
    // user's wallpaper there again. When the whole wallpaper ends, the first process does that.
    if (WaitForSingleObject(quit, 0) != WAIT_OBJECT_0) RepaintUsersWallpaper();
    WriteCounts(true);
    for (HANDLE handle : {watch.Over, quit, held, lead})
        if (handle != nullptr) CloseHandle(handle);
    return code;
}

} // namespace

int RunWallpaper(const TModeRequest& request) {
    // A part has the first process's id; the user's --monitor alone asks for one monitor.
    if (request.MonitorGiven && request.Group != 0) return RunPart(request);
    TLead lead;
    return lead.Run(request);
}
