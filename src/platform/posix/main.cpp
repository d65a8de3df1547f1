// Process entry on Linux and other POSIX systems: pick a display driver, start the platform on
// it, run the program, end the platform.
//
// Platforms: Linux with the display drivers this build holds (QV_HAVE_WAYLAND, QV_HAVE_X11).
// Relies on: the subset and the drivers; the environment: QV_DRIVER=x11|wayland forces a driver,
// WAYLAND_DISPLAY lets Wayland be tried first; QV_RATE_SECONDS=N prints, once, the simulation
// steps and frames per second measured over N seconds after a second of warm-up.
// Does not: take a command line.
#include "app/app.h"
#include "common/world.h"
#include "platform/posix/choose.h"
#include "platform/posix/platform.h"
#include "platform/rtl.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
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
        if (!Pause(std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(seconds))))
            return;
        const std::uint64_t steps1 = StepsTaken.load();
        const std::uint64_t puts1 = posix::PresentedRectangles();
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        // A frame is drawn on every eleventh pass and copies two rectangles to the window.
        const std::uint64_t frames = steps1 / 11 - steps0 / 11;
        std::fprintf(
            stderr,
            "quorvelantix: %.0f steps/s, %.0f frames/s (%.0f window copies/s) over %.2f s "
            "at %dx%d\n",
            static_cast<double>(steps1 - steps0) / elapsed, static_cast<double>(frames) / elapsed,
            static_cast<double>(puts1 - puts0) / elapsed, elapsed, ScreenWidth, ScreenHeight);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread worker_;
};

} // namespace

int main() {
    KeepStandardStreamsOpen();
    std::string failure;
    const posix::DriverWishes wishes{std::getenv("QV_DRIVER"), std::getenv("WAYLAND_DISPLAY")};
    if (posix::StartDisplayDriver(kBuiltDrivers, wishes, failure) == nullptr) {
        std::fprintf(stderr, "quorvelantix: %s\n", failure.c_str());
        return 1;
    }
    SetDecimalSeparator(ReadUserDecimalSeparator());
    int exitCode = 0;
    {
        RateReport report;
        exitCode = ProgramMain();
    }
    const std::string cutShort = posix::RunFailure();
    posix::End();
    if (!cutShort.empty()) {
        std::fprintf(stderr, "quorvelantix: %s\n", cutShort.c_str());
        return 1;
    }
    return exitCode;
}
