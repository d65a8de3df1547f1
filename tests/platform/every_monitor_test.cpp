// The first process of a saver on every monitor, with parts that are small shell scripts: which
// part takes the keyboard, which ending ends them all, and that none is left behind.
#include "platform/posix/every_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The display of the fake driver: its monitors, and what happens at each wait. A test that
// changes the monitors counts one display event, which ends a wait as a real display's word of
// the change does.
std::vector<posix::Monitor> monitors;
std::function<void()> onWait;
int displayEvents = 0;
// A group that does not end by itself is ended by a signal once this time has passed, and the
// test fails.
std::chrono::steady_clock::time_point giveUpAt;
bool gaveUp = false;

std::vector<posix::Monitor> Monitors() {
    return monitors;
}

// As long as the group asked: until `wakeFd` is readable, a display event, or `milliseconds`.
void WaitForInput(int wakeFd, int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto until = milliseconds < 0 ? Clock::time_point::max()
                                        : Clock::now() + std::chrono::milliseconds(milliseconds);
    const int events = displayEvents;
    for (;;) {
        if (onWait) onWait();
        if (displayEvents != events) return;
        if (!gaveUp && Clock::now() > giveUpAt) {
            gaveUp = true;
            kill(getpid(), SIGTERM);
        }
        pollfd fd{wakeFd, POLLIN, 0};
        // Short polls, so that onWait sees the parts' progress.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        poll(&fd, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 20)));
        if ((fd.revents & POLLIN) != 0 || Clock::now() >= until) return;
    }
}

const posix::Driver Fake = {.name = "fake", .WaitForInput = WaitForInput, .Monitors = Monitors};

// Ended, but not yet reaped by whoever took it over.
bool Zombie(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
    return true;
}

class Group : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/qv-group-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir_ = folder;
        log_ = dir_ + "/log";
        setenv("QV_TEST_LOG", log_.c_str(), 1);
        monitors = {{"A", 0, 0, 640, 480, true}, {"B", 640, 0, 800, 600, false}};
        onWait = nullptr;
    }
    void TearDown() override {
        onWait = nullptr;
        std::remove(log_.c_str());
        rmdir(dir_.c_str());
        unsetenv("QV_TEST_LOG");
    }

    // Runs the group with parts that run `script` (sh: $1 --monitor, $2 the name, $3 --keyboard).
    int Run(const std::string& script, bool keyboard = true, bool follow = false) {
        posix::GroupRequest request;
        request.executable = "/bin/sh";
        request.program = "sh";
        request.arguments = {"-c", "L=\"$QV_TEST_LOG\"; " + script, "part"};
        request.keyboard = keyboard;
        request.followMonitors = follow;
        giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        gaveUp = false;
        const int code = posix::RunOnEveryMonitor(Fake, request);
        EXPECT_FALSE(gaveUp) << "the group did not end by itself";
        return code;
    }

    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Logged(const std::string& line) const {
        return ("\n" + Log()).find("\n" + line + "\n") != std::string::npos;
    }

    std::string dir_;
    std::string log_;
};

// Each part says it started (with --keyboard where it got it) and waits to be ended.
constexpr const char* kStart = "echo \"start $2 $3\" >> \"$L\"; "
                               "trap 'echo \"term $2\" >> \"$L\"; exit 0' TERM; ";
constexpr const char* kWaitForEver = "while :; do sleep 0.02; done";

TEST_F(Group, AnyPartEndingByInputEndsThemAll) {
    const int code = Run(std::string(kStart) +
                         "if [ \"$2\" = B ]; then while ! grep -q 'start A' \"$L\"; do sleep "
                         "0.02; done; echo \"end B\" >> \"$L\"; exit 0; fi; " +
                         kWaitForEver);
    EXPECT_EQ(code, 0);
    // The primary monitor, listed first, has the keyboard; the other part does not.
    EXPECT_TRUE(Logged("start A --keyboard")) << Log();
    EXPECT_TRUE(Logged("start B ")) << Log();
    EXPECT_TRUE(Logged("end B")) << Log();
    EXPECT_TRUE(Logged("term A")) << Log();
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a part was left";
}

TEST_F(Group, APartWhoseMonitorWentAwayEndsAlone) {
    // B's monitor goes (exit code 3); A goes on, is not ended, and ends itself later.
    const int code = Run(std::string(kStart) +
                         "if [ \"$2\" = B ]; then echo \"gone B\" >> \"$L\"; exit 3; fi; "
                         "while ! grep -q 'gone B' \"$L\"; do sleep 0.02; done; sleep 0.3; "
                         "echo \"end A\" >> \"$L\"; exit 0");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Logged("gone B")) << Log();
    EXPECT_TRUE(Logged("end A")) << Log();
    EXPECT_FALSE(Logged("term A")) << Log();
}

TEST_F(Group, ThePartWithTheKeyboardLosingItsMonitorEndsThemAll) {
    const int code = Run(std::string(kStart) +
                         "if [ \"$2\" = A ]; then while ! grep -q 'start B' \"$L\"; do sleep "
                         "0.02; done; exit 3; fi; " +
                         kWaitForEver);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Logged("term B")) << Log();
}

TEST_F(Group, APartThatFailsEndsThemAllWithItsCode) {
    const int code = Run(std::string(kStart) +
                         "if [ \"$2\" = B ]; then while ! grep -q 'start A' \"$L\"; do sleep "
                         "0.02; done; exit 2; fi; " +
                         kWaitForEver);
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(Logged("term A")) << Log();
}

TEST_F(Group, ASignalToTheFirstProcessEndsThemAll) {
    bool sent = false;
    onWait = [&] {
        if (!sent && Logged("start A --keyboard") && Logged("start B ")) {
            sent = true;
            kill(getpid(), SIGTERM);
        }
    };
    EXPECT_EQ(Run(std::string(kStart) + kWaitForEver), 0);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(Logged("term A")) << Log();
    EXPECT_TRUE(Logged("term B")) << Log();
}

TEST_F(Group, AMonitorThatComesGetsAPartWhenFollowed) {
    onWait = [&] {
        if (monitors.size() == 2 && Logged("start B ")) {
            monitors.push_back({"C", 1440, 0, 320, 200});
            ++displayEvents;
        }
    };
    const int code = Run(
        std::string(kStart) + "if [ \"$2\" = C ]; then exit 0; fi; " + kWaitForEver, true, true);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Logged("start C ")) << Log();
    EXPECT_TRUE(Logged("term A")) << Log();
    EXPECT_TRUE(Logged("term B")) << Log();
}

TEST_F(Group, AMonitorBackSoonAfterItsPartEndedGetsANewPart) {
    // B's monitor goes and comes back while its part's end is fresh: no display event follows,
    // and B still gets its part again.
    int step = 0;
    onWait = [&] {
        if (step == 0 && Logged("gone B")) {
            monitors.pop_back();
            ++displayEvents;
            step = 1;
        } else if (step == 1) {
            monitors.push_back({"B", 640, 0, 800, 600, false});
            ++displayEvents;
            step = 2;
        }
    };
    const int code = Run(std::string(kStart) +
                             "if [ \"$2\" = B ]; then if ! grep -q 'gone B' \"$L\"; then "
                             "echo \"gone B\" >> \"$L\"; exit 3; fi; exit 0; fi; " +
                             kWaitForEver,
                         true, true);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(step, 2);
    const std::string log = Log();
    std::size_t starts = 0;
    for (std::size_t at = log.find("start B "); at != std::string::npos;
         at = log.find("start B ", at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u) << log;
    EXPECT_TRUE(Logged("term A")) << log;
}

TEST_F(Group, WithoutKeyboardNoPartTakesIt) {
    onWait = [&] {
        if (Logged("start A ") && Logged("start B ")) kill(getpid(), SIGTERM);
    };
    EXPECT_EQ(Run(std::string(kStart) + kWaitForEver, false), 0);
    EXPECT_FALSE(Logged("start A --keyboard")) << Log();
}

// Parts that ignore SIGTERM are killed once their time is up.
TEST_F(Group, PartsThatDoNotEndAreKilled) {
    const int code = Run("echo \"start $2\" >> \"$L\"; trap '' TERM; "
                         "if [ \"$2\" = B ]; then while ! grep -q 'start A' \"$L\"; do sleep "
                         "0.02; done; exit 0; fi; while :; do sleep 0.02; done");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a part was left";
}

// The parts end with the first process, however it ends.
TEST_F(Group, NoPartOutlivesTheFirstProcess) {
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        Run(std::string("echo \"pid $$\" >> \"$L\"; ") + kWaitForEver);
        _exit(0);
    }
    std::vector<pid_t> parts;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (parts.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        parts.clear();
        std::istringstream lines(Log());
        std::string word;
        pid_t pid = 0;
        while (lines >> word >> pid)
            parts.push_back(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(parts.size(), 2u) << Log();
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    for (const pid_t part : parts) {
        bool gone = false;
        while (!gone && std::chrono::steady_clock::now() < deadline) {
            gone = kill(part, 0) != 0 || Zombie(part);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(gone) << "part " << part << " outlived the first process";
    }
}

} // namespace
