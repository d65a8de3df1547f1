// Start and end of the subset: the driver in use, the thread hooks, and forgetting everything.
//
// Platforms: Linux (any POSIX system).
// Relies on: the driver's Open and Close; setpriority for thread priorities.
// Does not: start by itself: nothing is opened before Start, and no static initializer works.
#include "platform/posix/platform.h"
#include "platform/posix/kernel.h"
#include "platform/posix/picture.h"
#include "platform/posix/user.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>

namespace posix {

namespace {

// Applies a Windows thread priority as a nice value relative to the process's.
void ApplyPriority(pid_t tid, int priority) {
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    if (errno != 0) return;
    // Lowering the nice value needs a privilege that a desktop user may lack: best effort.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::clamp(base - priority, -20, 19));
}

// A thread that CreateThread started ends: its drawing state goes before anyone waiting hears
// that it has ended, and the window's picture learns who may still read it.
void ThreadEnds() {
    CloseThreadDrawing();
    PictureThreadEnded();
}

} // namespace

// Never destroyed: threads let go by CloseHandle may still post while the process exits.
SubsetState& Subset() {
    static SubsetState* state = new SubsetState;
    return *state;
}

bool OnOwnerThread() {
    SubsetState& s = Subset();
    std::lock_guard lock(s.mutex);
    return s.driver != nullptr && std::this_thread::get_id() == s.owner;
}

const Driver* ActiveDriver() {
    std::lock_guard lock(Subset().mutex);
    return Subset().driver;
}

bool Start(const Driver& driver, std::string& failure, bool saver) {
    if (ActiveDriver() != nullptr) {
        failure = "the platform has started already";
        return false;
    }
    SetThreadHooks(ApplyPriority, PictureThreadStarted, ThreadEnds);
    const auto open = saver && driver.OpenForSaver != nullptr ? driver.OpenForSaver : driver.Open;
    if (!open(failure)) {
        driver.Close();
        return false;
    }
    const Screen screen = driver.PrimaryScreen();
    NoteRunStart();
    std::lock_guard lock(Subset().mutex);
    Subset().driver = &driver;
    Subset().owner = std::this_thread::get_id();
    Subset().screen = screen;
    return true;
}

void End() {
    const Driver* driver = ActiveDriver();
    if (driver == nullptr) return;
    CloseThreadDrawing();
    driver->Close();
    SubsetState& s = Subset();
    std::lock_guard lock(s.mutex);
    s.driver = nullptr;
    s.owner = {};
    s.classes.Clear();
    s.window.reset();
    s.queues.clear();
    s.desktopInvalidated = false;
    s.screen = {};
    s.runFailure.clear();
    ForgetPictureState();
}

std::string RunFailure() {
    std::lock_guard lock(Subset().mutex);
    return Subset().runFailure;
}

void CutRunShort(const std::string& reason) {
    std::lock_guard lock(Subset().mutex);
    SubsetState& s = Subset();
    if (s.runFailure.empty()) s.runFailure = reason;
    if (IsLiveWindowLocked(s.window.get())) PostLocked(s.window.get(), WM_CLOSE, 0, 0);
}

WindowRecord Window() {
    std::lock_guard lock(Subset().mutex);
    return Subset().window ? Subset().window->record : WindowRecord{};
}

bool ClassRegistered(const std::string& name) {
    std::lock_guard lock(Subset().mutex);
    return Subset().classes.Find(name.c_str()) != nullptr;
}

bool DesktopInvalidated() {
    std::lock_guard lock(Subset().mutex);
    return Subset().desktopInvalidated;
}

} // namespace posix
