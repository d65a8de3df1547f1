// The switches that Windows passes to a screen saver, and what each one runs (and --wallpaper,
// which wallpaper.cpp runs).
// Platform: Windows (MinGW-w64, 32- and 64-bit). Relies on app/mode.h to read the switches and on
// ProgramMain to show the toy; on the system's named mutexes for a single saver, ShowCursor, and
// IsWindow and GetClientRect for a preview's window; on settings.cpp for the stored pace, which
// /s and /p run at unless the command line gives one, and settings_dialog.cpp for /c. Bad input
// is told in one line on standard error where there is one. Does not decide which input ends the
// toy (TEndingInput does).
#include "platform/windows/saver.h"

#include "app/app.h"
#include "app/mode.h"
#include "common/world.h"
#include "platform/windows/error_line.h"
#include "platform/windows/pace_report.h"
#include "platform/windows/saver_group.h"
#include "platform/windows/settings.h"
#include "platform/windows/settings_dialog.h"
#include "platform/windows/wallpaper.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* Title = "quorvelantix";
// Local: one saver for each session of a user, which is where Windows starts it.
constexpr const char* SaverMutexName = "Local\\quorvelantix-screen-saver";
constexpr int BadInput = 2;

// Whether this program's own file is named *.scr, in any case: Windows starts a screen saver bare
// when the user opens the file, and that asks for its settings.
bool ProgramIsScr() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return false;
        if (length < path.size()) {
            const std::string_view name(path.data(), length);
            if (name.size() < 4) return false;
            std::string end(name.substr(name.size() - 4));
            for (char& c : end)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return end == ".scr";
        }
        // Cut short: a longer path than the buffer holds.
        if (path.size() >= 32768) return false;
        path.resize(path.size() * 2);
    }
}

// Whether the first argument is the settings switch, /c or -c alone or with a colon: only that
// request comes from a person at the Screen Saver dialog, who is told what is wrong with it.
bool AsksForSettings(std::string_view arguments) {
    const std::size_t start = arguments.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    const std::string_view first = arguments.substr(start);
    if (first.size() < 2 || (first[0] != '/' && first[0] != '-')) return false;
    if (first[1] != 'c' && first[1] != 'C') return false;
    return first.size() == 2 || first[2] == ':' || first[2] == ' ' || first[2] == '\t';
}

// A window handle as the command line gave it; null when it cannot be one on this word size.
HWND HandleOf(std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(UINTPTR_MAX)) return nullptr;
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

// The pace of /s and /p: the command line's, else the one the settings dialog stored. The normal
// run keeps its own (PaceOf).
std::uint32_t SaverPace(const TModeRequest& request) {
    return request.PaceGiven ? request.StepsPerSecond : ReadStoredPace();
}

// ProgramMain, and where QV_STATS_FILE names a file, what the run did written to it at its end
// (with `suffix` after the file's name: each process of a saver over several monitors writes its
// own).
int RunToy(const TRunPlan& plan, const std::string& suffix = {}) {
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const int code = ProgramMain(plan);
    QueryPerformanceCounter(&end);
    WriteRunCounts(suffix, static_cast<double>(end.QuadPart - start.QuadPart) /
                               static_cast<double>(frequency.QuadPart));
    return code;
}

// /s: the toy over the primary monitor, with the keyboard, and a process of this program for each
// other monitor; they all end together.
int RunSaver(const TModeRequest& request) {
    // A second /s while one runs (Windows starts the saver again when the idle time passes once
    // more) leaves the first alone.
    HANDLE single = CreateMutexA(nullptr, FALSE, SaverMutexName);
    if (single == nullptr) return 1;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(single);
        return 0;
    }
    ShowCursor(FALSE);
    TSaverGroup group;
    const std::vector<TMonitorArea> others =
        OtherMonitors(DisplayMonitors(), TSaverGroup::MostOthers);
    // The parts run at this process's pace, read once: a setting stored meanwhile changes none.
    const std::uint32_t pace = SaverPace(request);
    // Without the group (one monitor, or none of the others could be started) the primary
    // monitor is covered as ever.
    if (!others.empty() && group.Lead(others, pace)) group.Watch();
    TRunPlan plan;
    plan.Mode = TRunMode::Saver;
    plan.StepsPerSecond = pace;
    const int code = RunToy(plan);
    group.Leave();
    ShowCursor(TRUE);
    CloseHandle(single);
    return code;
}

// /s --monitor X,Y,W,H --group ID: the toy over one monitor of a saver that the first process ID
// runs, without the keyboard. A group that does not run is bad input.
int RunMonitor(const TModeRequest& request) {
    TSaverGroup group;
    if (!group.Join(request.Group)) return BadInput;
    group.Watch();
    ShowCursor(FALSE);
    TRunPlan plan;
    plan.Mode = TRunMode::Saver;
    plan.X = request.MonitorX;
    plan.Y = request.MonitorY;
    plan.Width = request.MonitorWidth;
    plan.Height = request.MonitorHeight;
    plan.TakesFocus = false;
    // The first process gives its pace; without one (a part started by hand), the stored one.
    plan.StepsPerSecond = SaverPace(request);
    std::string suffix(1, '.');
    suffix += std::to_string(request.MonitorX);
    suffix += ',';
    suffix += std::to_string(request.MonitorY);
    const int code = RunToy(plan, suffix);
    group.Leave();
    ShowCursor(TRUE);
    return code;
}

// The preview in the Screen Saver dialog's little screen: a child window over the given window's
// client area, until that window goes (which destroys the child with it).
int RunPreview(std::uint64_t value, std::uint32_t stepsPerSecond) {
    HWND parent = HandleOf(value);
    if (parent == nullptr || !IsWindow(parent)) return BadInput;
    RECT area{};
    if (!GetClientRect(parent, &area)) return BadInput;
    // No area, nothing to show: a size the world cannot be laid out in is bad input too.
    if (area.right - area.left <= 0 || area.bottom - area.top <= 0) return BadInput;
    TRunPlan plan;
    plan.Mode = TRunMode::Preview;
    plan.Parent = parent;
    plan.Width = static_cast<std::int32_t>(area.right - area.left);
    plan.Height = static_cast<std::int32_t>(area.bottom - area.top);
    plan.StepsPerSecond = stepsPerSecond;
    return RunToy(plan);
}

// The settings dialog, owned by the given window; by the foreground window when none is given or
// the handle is no window (as the Screen Saver dialog's own /c has it).
int ShowSettings(std::uint64_t value) {
    HWND owner = HandleOf(value);
    if (owner == nullptr || !IsWindow(owner)) owner = GetForegroundWindow();
    return ShowSettingsDialog(owner);
}

} // namespace

int RunCommandLine(const char* arguments) {
    const TModeRequest request = ParseSaverCommandLine(arguments, ProgramIsScr());
    if (!request.Error.empty()) {
        ErrorLine(request.Error);
        if (AsksForSettings(arguments))
            MessageBoxA(nullptr, (std::string(Title) + ": " + request.Error).c_str(), Title,
                        MB_OK | MB_ICONERROR);
        return BadInput;
    }
    switch (request.Mode) {
    case TRunMode::Saver:
        return request.MonitorGiven ? RunMonitor(request) : RunSaver(request);
    case TRunMode::Preview:
        return RunPreview(request.Window, SaverPace(request));
    case TRunMode::Settings:
        return ShowSettings(request.Window);
    case TRunMode::Wallpaper:
        return RunWallpaper(request);
    case TRunMode::Password:
        // No password of its own: Windows asks for the user's.
        return 0;
    default: {
        TRunPlan plan;
        plan.StepsPerSecond = PaceOf(request);
        return RunToy(plan);
    }
    }
}
