// Process entry on Linux and other POSIX systems: pick a display driver, start the platform on
// it, run the program, end the platform.
//
// Platforms: Linux with the display drivers this build holds (QV_HAVE_WAYLAND, QV_HAVE_X11).
// Relies on: the subset and the drivers; the environment: QV_DRIVER=x11|wayland forces a driver,
// WAYLAND_DISPLAY lets Wayland be tried first; QV_RATE_SECONDS=N prints, once, the simulation
// steps, frames and pictures per second measured over N seconds after a second of warm-up.
// The command line: none for the toy; --window-id ID or --root (XSCREENSAVER_WINDOW, else the
// root window) to draw, as a screen-saver daemon's display hack, into a window of the X11 display
// until SIGTERM or SIGINT or the window's end (exit code 0), starting afresh on SIGUSR1 (a screen
// locker's reset of its saver); a bare --root over several monitors draws a world on each.
// --saver: a screen saver that an idle daemon's command starts, on every monitor, until any input
// (exit code 0); one at a time on a display. Bad arguments, a window that does not exist, no X11
// display for it, or a display that cannot show a saver: one line on standard error and exit
// code 2. --help and --version print to standard output and open no display.
#include "app/app.h"
#include "app/mode.h"
#include "app/usage.h"
#include "common/world.h"
#include "platform/posix/choose.h"
#include "platform/posix/every_monitor.h"
#include "platform/posix/platform.h"
#include "platform/posix/single_saver.h"
#include "platform/rtl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The display drivers of this build, in order of preference.
constexpr const posix::Driver* kBuiltDrivers[] = {
#ifdef QV_HAVE_WAYLAND
    &posix::WaylandDriver,
#endif
#ifdef QV_HAVE_X11
    &posix::X11Driver,
#endif
};

// With 0, 1 or 2 closed, a display connection's socket would take that number, and anything
// written to a standard stream would go to the server.
void KeepStandardStreamsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

class RateReport {
  public:
    RateReport() {
        const char* value = std::getenv("QV_RATE_SECONDS");
        const double seconds = value != nullptr ? std::atof(value) : 0.0;
        if (seconds > 0) worker_ = std::thread([this, seconds] { Measure(seconds); });
    }
    ~RateReport() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }
    RateReport(const RateReport&) = delete;
    RateReport& operator=(const RateReport&) = delete;

  private:
    using Clock = std::chrono::steady_clock;

    // False when the program ended first.
    bool Pause(Clock::duration span) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, span, [this] { return stop_; });
    }

    void Measure(double seconds) {
        while (!Running.load()) {
            if (!Pause(std::chrono::milliseconds(10))) return;
        }
        if (!Pause(std::chrono::seconds(1))) return;
        const auto t0 = Clock::now();
        const std::uint64_t steps0 = StepsTaken.load();
        const std::uint64_t puts0 = posix::PresentedRectangles();
        const std::uint64_t pictures0 = posix::PicturesShown();
        if (!Pause(std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(seconds))))
            return;
        const std::uint64_t steps1 = StepsTaken.load();
        const std::uint64_t puts1 = posix::PresentedRectangles();
        const std::uint64_t pictures1 = posix::PicturesShown();
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        // A frame is drawn on every eleventh pass and copies two rectangles to the window.
        const std::uint64_t frames = steps1 / 11 - steps0 / 11;
        std::fprintf(
            stderr,
            "quorvelantix: %.0f steps/s, %.0f frames/s (%.0f window copies/s, %.1f pictures/s) "
            "over %.2f s at %dx%d\n",
            static_cast<double>(steps1 - steps0) / elapsed, static_cast<double>(frames) / elapsed,
            static_cast<double>(puts1 - puts0) / elapsed,
            static_cast<double>(pictures1 - pictures0) / elapsed, elapsed, ScreenWidth,
            ScreenHeight);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread worker_;
};

// A display hack ends on SIGTERM or SIGINT, as the daemon asks, like a close of its window: the
// signals are taken from every thread and waited for by one of their own, which closes the window.
// Should the shutdown not be over within the time the daemon allows, the process ends anyway: the
// shared memory is marked for removal from the start and the server frees the rest. The signals
// are blocked before any other thread starts, so that every thread inherits the mask; the waiting
// thread holds its own copy of the set and outlives main's objects.
// With `startAfresh`, SIGUSR1 starts the toy afresh in its window instead: the X11 screen locker
// xsecurelock resets its savers so, and restarts one that ended on it only once something else
// wakes it, which may leave a monitor without its saver.
void TakeStopSignals(bool startAfresh) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    if (startAfresh) sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0 || signal == SIGUSR1) {
            if (signal == SIGUSR1) posix::PostToWindowFromAnyThread(StartAfreshMessage);
            signal = 0;
        }
        posix::CloseWindowFromAnyThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::_Exit(0);
    }).detach();
}

// --help and --version: exit code 1 when standard output cannot take the text (a full disk).
int Answer(const char* text) {
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    std::fprintf(stderr, "quorvelantix: cannot write to standard output: %s\n",
                 std::strerror(errno));
    return 1;
}

int Refuse(const std::string& why) {
    std::fprintf(stderr, "quorvelantix: %s\n", why.c_str());
    return 2;
}

// The display's identity for the one-saver rule: the driver, and where its display is.
std::string DisplayIdentity(const posix::Driver& driver) {
    const auto value = [](const char* name) {
        const char* text = std::getenv(name);
        return std::string(text != nullptr ? text : "");
    };
    std::string identity = driver.name;
    if (std::string_view(driver.name) == "wayland")
        identity += "\n" + value("XDG_RUNTIME_DIR") + "\n" + value("WAYLAND_DISPLAY");
    else
        identity += "\n" + value("DISPLAY");
    return identity;
}

// A part's arguments, apart from its monitor: the mode and the pace as this run was given them.
std::vector<std::string> PartArguments(const TModeRequest& request) {
    std::vector<std::string> arguments{request.Mode == TRunMode::Saver       ? "--saver"
                                       : request.Mode == TRunMode::Wallpaper ? "--wallpaper"
                                                                             : "--root"};
    if (request.Mode == TRunMode::Wallpaper) arguments.emplace_back("--part");
    if (request.PaceGiven) {
        arguments.emplace_back("--steps-per-second");
        arguments.push_back(request.StepsPerSecond == 0 ? "max"
                                                        : std::to_string(request.StepsPerSecond));
    }
    return arguments;
}

// The first process of a saver or a bare --root over several monitors: the parts do the drawing.
int RunGroup(const posix::Driver& driver, const TModeRequest& request, const char* program) {
    posix::GroupRequest group;
    group.program = program != nullptr ? program : "quorvelantix";
    group.arguments = PartArguments(request);
    group.keyboard = request.Mode == TRunMode::Saver;
    group.followMonitors = request.Mode == TRunMode::Saver || request.Mode == TRunMode::Wallpaper;
    if (request.Mode == TRunMode::Wallpaper && request.MonitorGiven) group.only = request.Monitor;
    const int code = posix::RunOnEveryMonitor(driver, group);
    posix::End();
    return code;
}

// Starts the display driver for a mode; null after saying why (the exit code in `code`).
const posix::Driver* StartFor(const TModeRequest& request, int& code) {
    std::string failure;
    if (request.Mode == TRunMode::HostWindow) {
        // Only X11 hands a window to a screen saver; Wayland has no such protocol.
#ifdef QV_HAVE_X11
        const posix::Driver* const x11[] = {&posix::X11Driver};
        if (posix::StartDisplayDriver(x11, {"x11", nullptr}, failure) == nullptr) {
            code = Refuse("a screen-saver window needs an X11 display: " + failure);
            return nullptr;
        }
        if (!posix::X11Driver.UseHostWindow(request.RootWindow ? 0 : request.Window, failure)) {
            posix::End();
            code = Refuse(failure);
            return nullptr;
        }
        return &posix::X11Driver;
#else
        code = Refuse("a screen-saver window needs an X11 display; this build has no X11 driver");
        return nullptr;
#endif
    }
    const posix::DriverWishes wishes{std::getenv("QV_DRIVER"), std::getenv("WAYLAND_DISPLAY"),
                                     request.Mode == TRunMode::Saver ||
                                         request.Mode == TRunMode::Wallpaper};
    const posix::Driver* driver = posix::StartDisplayDriver(kBuiltDrivers, wishes, failure);
    if (driver == nullptr) {
        std::fprintf(stderr, "quorvelantix: %s\n", failure.c_str());
        code = 1;
    }
    return driver;
}

// Whether the started driver can show a screen saver on its monitors; false with why.
bool CanShowSaver(const posix::Driver& driver, std::string& failure) {
    if (driver.Monitors == nullptr || driver.UseMonitor == nullptr) {
        failure = std::string("the ") + driver.name + " driver cannot show a screen saver";
        return false;
    }
    return driver.CanShowSaver == nullptr || driver.CanShowSaver(failure);
}

// Whether the started driver can show a wallpaper on its monitors; false with why.
bool CanShowWallpaper(const posix::Driver& driver, std::string& failure) {
    if (driver.Monitors == nullptr || driver.UseWallpaper == nullptr) {
        failure = std::string("the ") + driver.name + " driver cannot show a wallpaper";
        return false;
    }
    return driver.CanShowWallpaper == nullptr || driver.CanShowWallpaper(failure);
}

// The names of the display's monitors, for a line that says which it has.
std::string MonitorNames(const posix::Driver& driver) {
    std::string names;
    for (const posix::Monitor& monitor : driver.Monitors())
        names += (names.empty() ? "" : ", ") + monitor.name;
    return names.empty() ? "none" : names;
}

// A part's own monitor; false after saying why, with the exit code in `code`: a monitor that is
// no longer there ended with its part (MonitorGoneExit), anything else is bad input.
bool UseMonitor(const posix::Driver& driver, const TModeRequest& request, int& code) {
    const std::string& name = request.Monitor;
    const bool wallpaper = request.Mode == TRunMode::Wallpaper;
    std::string failure;
    if (wallpaper ? !CanShowWallpaper(driver, failure) : !CanShowSaver(driver, failure)) {
        code = Refuse(failure);
        return false;
    }
    if (wallpaper ? driver.UseWallpaper(name, failure) : driver.UseMonitor(name, failure))
        return true;
    const std::vector<posix::Monitor> monitors = driver.Monitors();
    const bool listed = std::any_of(monitors.begin(), monitors.end(),
                                    [&](const posix::Monitor& m) { return m.name == name; });
    code = Refuse(failure);
    if (!listed) code = posix::MonitorGoneExit;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    KeepStandardStreamsOpen();
    posix::CountStepsWith([] { return StepsTaken.load(); });
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const TModeRequest request = ParseHackArguments(arguments, std::getenv("XSCREENSAVER_WINDOW"));
    if (request.Help || request.Version) return Answer(request.Help ? UsageText() : VersionText());
    if (!request.Error.empty()) return Refuse(request.Error);
    const bool saver = request.Mode == TRunMode::Saver;
    const bool hack = request.Mode == TRunMode::HostWindow;
    const bool wallpaper = request.Mode == TRunMode::Wallpaper;

    int code = 0;
    const posix::Driver* driver = StartFor(request, code);
    if (driver == nullptr) return code;
    if (saver && !request.MonitorGiven) {
        // Said once here, rather than by each monitor's part.
        std::string failure;
        if (!CanShowSaver(*driver, failure)) {
            posix::End();
            return Refuse(failure);
        }
        // Idle daemons start their command again at every idle period.
        if (!posix::TakeSaverLock(DisplayIdentity(*driver), std::getenv("XDG_RUNTIME_DIR"))) {
            posix::End();
            return 0;
        }
        return RunGroup(*driver, request, argc > 0 ? argv[0] : nullptr);
    }
    if (wallpaper && !request.Part) {
        std::string failure;
        if (!CanShowWallpaper(*driver, failure)) {
            posix::End();
            return Refuse(failure);
        }
        if (request.MonitorGiven) {
            const std::vector<posix::Monitor> monitors = driver->Monitors();
            if (std::none_of(monitors.begin(), monitors.end(),
                             [&](const posix::Monitor& m) { return m.name == request.Monitor; })) {
                const std::string names = MonitorNames(*driver);
                posix::End();
                return Refuse("the display has no monitor '" + request.Monitor + "' (it has " +
                              names + ")");
            }
        }
        // One wallpaper a display: a second start (a login script run twice) ends at once.
        if (!posix::TakeSaverLock(DisplayIdentity(*driver) + "\nwallpaper",
                                  std::getenv("XDG_RUNTIME_DIR"))) {
            posix::End();
            std::fprintf(stderr, "quorvelantix: a wallpaper runs on this display already\n");
            return 0;
        }
        return RunGroup(*driver, request, argc > 0 ? argv[0] : nullptr);
    }
    if (hack && request.RootWindow && !request.MonitorGiven && driver->Monitors != nullptr &&
        driver->Monitors().size() > 1)
        return RunGroup(*driver, request, argc > 0 ? argv[0] : nullptr);
    if (request.MonitorGiven && !UseMonitor(*driver, request, code)) {
        posix::End();
        return code;
    }
    // A saver, a wallpaper and a display hack end on SIGTERM and SIGINT as on a close of the
    // window.
    if (saver || hack || wallpaper) TakeStopSignals(hack);

    SetDecimalSeparator(ReadUserDecimalSeparator());
    int exitCode = 0;
    {
        RateReport report;
        TRunPlan plan;
        plan.Mode = request.Mode;
        plan.StepsPerSecond = PaceOf(request);
        plan.TakesFocus = !(saver || wallpaper) || request.Keyboard;
        exitCode = ProgramMain(plan);
    }
    const std::string cutShort = posix::RunFailure();
    const bool monitorGone = posix::MonitorWasGone();
    posix::End();
    if (!cutShort.empty()) {
        std::fprintf(stderr, "quorvelantix: %s\n", cutShort.c_str());
        return 1;
    }
    return monitorGone ? posix::MonitorGoneExit : exitCode;
}
