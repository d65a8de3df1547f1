// The first process of a screen saver on every monitor: one part per monitor, ended together.
//
// Platforms: Linux.
// Relies on: /proc/self/exe for the parts (the same program, wherever it was started from, run by
// its own name), PR_SET_PDEATHSIG so that no part outlives this process, a signalfd for the parts'
// ends and the signals that end the group, which the driver's wait watches beside the display.
// Does not: draw, open a window, or start a part twice for one monitor.
#include "platform/posix/every_monitor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace posix {

namespace {

using Clock = std::chrono::steady_clock;

// How long the parts have to end after SIGTERM before they are killed.
constexpr auto kEndGrace = std::chrono::seconds(1);
// How long a monitor whose part ended with it gets no new part.
constexpr auto kGoneMemory = std::chrono::seconds(2);

struct Part {
    std::string monitor;
    bool keyboard = false;
};

class Group {
  public:
    Group(const Driver& driver, const GroupRequest& request) : driver_(driver), request_(request) {}
    int Run();

  private:
    void StartMissingParts();
    bool StartPart(const std::string& monitor, bool keyboard);
    void TakeSignals();
    void PartEnded(pid_t pid, int code);
    void EndAll(int code);
    int UntilRemembered();

    const Driver& driver_;
    const GroupRequest& request_;
    std::map<pid_t, Part> parts_;
    std::map<std::string, Clock::time_point> gone_;
    bool keyboardGiven_ = false;
    sigset_t taken_{};
    sigset_t before_{};
    int signals_ = -1;
    bool ending_ = false;
    bool killed_ = false;
    int exitCode_ = 0;
    Clock::time_point killAt_{};
};

// The environment of a part: this one's, with QV_DRIVER naming the driver that this process
// started, so that every part shows on the same display system.
std::vector<std::string> PartEnvironment(const char* driverName) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "QV_DRIVER=", 10) != 0) entries.emplace_back(*entry);
    entries.push_back(std::string("QV_DRIVER=") + driverName);
    return entries;
}

// The file that `executable` names: the parts then bear the program's own name (the kernel names a
// process after the file it runs, and /proc/self/exe would make it "exe"). The link itself where
// the file is gone (an upgrade replaced it) or the path is not one that the link names.
std::string ExecutablePath(const std::string& executable) {
    if (executable != "/proc/self/exe") return executable;
    char path[4096];
    const ssize_t length = readlink(executable.c_str(), path, sizeof path - 1);
    if (length <= 0) return executable;
    path[length] = '\0';
    return access(path, X_OK) == 0 ? std::string(path) : executable;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool Group::StartPart(const std::string& monitor, bool keyboard) {
    std::vector<std::string> arguments{request_.program};
    arguments.insert(arguments.end(), request_.arguments.begin(), request_.arguments.end());
    arguments.insert(arguments.end(), {"--monitor", monitor});
    if (keyboard) arguments.emplace_back("--keyboard");
    std::vector<std::string> environment = PartEnvironment(driver_.name);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    const std::string path = ExecutablePath(request_.executable);
    const char* executable = path.c_str();
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "quorvelantix: cannot start the part for monitor %s: %s\n",
                     monitor.c_str(), std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        // Only calls that are safe after a fork until the exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(0); // the first process is gone already
        sigprocmask(SIG_SETMASK, &before_, nullptr);
        execve(executable, argv.data(), envp.data());
        _exit(127);
    }
    parts_[pid] = Part{monitor, keyboard};
    return true;
}

void Group::StartMissingParts() {
    const std::vector<Monitor> monitors = driver_.Monitors();
    for (const Monitor& monitor : monitors) {
        if (!request_.only.empty() && monitor.name != request_.only) continue;
        const bool running = std::any_of(parts_.begin(), parts_.end(), [&](const auto& part) {
            return part.second.monitor == monitor.name;
        });
        if (running) continue;
        // A part that has just told of its monitor's end: the monitor is still listed until
        // the display's word of it comes here too.
        const auto gone = gone_.find(monitor.name);
        if (gone != gone_.end() && Clock::now() - gone->second < kGoneMemory) continue;
        // The first part started takes the keyboard: the primary monitor's, listed first.
        const bool keyboard = request_.keyboard && !keyboardGiven_;
        if (!StartPart(monitor.name, keyboard)) {
            EndAll(1);
            return;
        }
        keyboardGiven_ = keyboardGiven_ || keyboard;
    }
}

void Group::EndAll(int code) {
    if (ending_) return;
    ending_ = true;
    exitCode_ = code;
    killAt_ = Clock::now() + kEndGrace;
    for (const auto& part : parts_)
        kill(part.first, SIGTERM);
}

// Milliseconds until the first monitor that is remembered as gone is forgotten (-1: none is):
// a monitor that is listed again by then gets its part without waiting for the display's next
// word.
int Group::UntilRemembered() {
    const auto now = Clock::now();
    std::erase_if(gone_, [&](const auto& gone) { return now - gone.second >= kGoneMemory; });
    if (gone_.empty()) return -1;
    const auto first =
        std::min_element(gone_.begin(), gone_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto left = first->second + kGoneMemory - now;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void Group::PartEnded(pid_t pid, int code) {
    const auto found = parts_.find(pid);
    if (found == parts_.end()) return;
    const Part part = found->second;
    parts_.erase(found);
    if (ending_) return;
    // A monitor that went away takes its part with it; the others go on. The part that had the
    // keyboard cannot be replaced without it: the saver ends, as after input.
    if (code == MonitorGoneExit && !part.keyboard) {
        gone_[part.monitor] = Clock::now();
        return;
    }
    EndAll(code == MonitorGoneExit ? 0 : code);
}

void Group::TakeSignals() {
    sigemptyset(&taken_);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&taken_, signal);
    sigprocmask(SIG_BLOCK, &taken_, &before_);
    signals_ = signalfd(-1, &taken_, SFD_CLOEXEC | SFD_NONBLOCK);
}

int Group::Run() {
    TakeSignals();
    if (signals_ < 0) {
        std::fprintf(stderr, "quorvelantix: cannot watch the parts of the saver: %s\n",
                     std::strerror(errno));
        return 1;
    }
    StartMissingParts();
    while (!(ending_ && parts_.empty())) {
        int wait = -1;
        if (ending_) {
            const auto left = killAt_ - Clock::now();
            wait = static_cast<int>(std::max<long long>(
                1, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
            if (left <= Clock::duration::zero() && !killed_) {
                for (const auto& part : parts_)
                    kill(part.first, SIGKILL);
                killed_ = true;
            }
            if (killed_) wait = 100;
        } else if (request_.followMonitors) {
            wait = UntilRemembered();
        }
        driver_.WaitForInput(signals_, wait);
        signalfd_siginfo info{};
        while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo != SIGCHLD) EndAll(0);
        }
        int status = 0;
        pid_t pid = 0;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            PartEnded(pid, code);
        }
        if (!ending_ && request_.followMonitors) StartMissingParts();
    }
    close(signals_);
    sigprocmask(SIG_SETMASK, &before_, nullptr);
    return exitCode_;
}

} // namespace

int RunOnEveryMonitor(const Driver& driver, const GroupRequest& request) {
    return Group(driver, request).Run();
}

} // namespace posix
