// Message queues of the subset: one per thread, woken through an eventfd; posting, sending and
// the message loop's calls, with the quit rule.
//
// Platforms: Linux (eventfd, poll).
// Relies on: the driver's WaitForInput on the thread that owns the window; poll elsewhere.
// Does not: filter messages by window or range, make characters from keys (TranslateMessage does
// nothing), or time out a wait.
#include "platform/posix/kernel.h"
#include "platform/posix/user.h"

#include <atomic>
#include <cstdlib>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace posix {

Queue::Queue() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Queue::~Queue() {
    if (wake_ >= 0) close(wake_);
}

// The counter only wakes a waiter; what was posted is in `messages`, so a failed write of an
// already non-zero counter loses nothing.
void Queue::Wake() const {
    const std::uint64_t one = 1;
    if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) return;
}

void Queue::Drain() const {
    std::uint64_t count = 0;
    if (wake_ >= 0 && read(wake_, &count, sizeof count) < 0) return;
}

Queue& QueueLocked(std::thread::id thread) {
    auto& q = Subset().queues[thread];
    if (!q) q = std::make_unique<Queue>();
    return *q;
}

bool IsLiveWindowLocked(HWND window) {
    return window != nullptr && Subset().window.get() == window && !window->destroyed.load();
}

bool IsLiveWindow(HWND window) {
    std::lock_guard lock(Subset().mutex);
    return IsLiveWindowLocked(window);
}

void PostLocked(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time, POINT point) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = time;
    msg.pt = point;
    Queue& q = QueueLocked(window->owner);
    q.messages.push_back(msg);
    q.Wake();
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsLiveWindow(window) || window->proc == nullptr) return 0;
    return window->proc(window, message, wParam, lParam);
}

void Sink::Post(UINT message, WPARAM wParam, LPARAM lParam, DWORD time, POINT point) {
    std::lock_guard lock(Subset().mutex);
    HWND window = Subset().window.get();
    if (IsLiveWindowLocked(window)) PostLocked(window, message, wParam, lParam, time, point);
}

[[noreturn]] void Sink::ConnectionLost() {
    // Nothing more can be drawn or received; the toy ends as if clicked, touching nothing.
    _exit(0);
}

namespace {
std::atomic<bool> monitorGone{false};
}

void Sink::MonitorGone() {
    // The window can no longer be seen anywhere: the run ends as after a close.
    monitorGone = true;
    CloseWindowFromAnyThread();
}

bool MonitorWasGone() {
    return monitorGone.load();
}

} // namespace posix

void posix::CloseWindowFromAnyThread() {
    PostToWindowFromAnyThread(WM_CLOSE);
}

void posix::PostToWindowFromAnyThread(UINT message) {
    std::lock_guard lock(posix::Subset().mutex);
    const HWND window = posix::Subset().window.get();
    if (posix::IsLiveWindowLocked(window)) posix::PostLocked(window, message, 0, 0);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    posix::ReportCall("PostMessageA");
    std::lock_guard lock(posix::Subset().mutex);
    if (!posix::IsLiveWindowLocked(window)) return FALSE;
    posix::PostLocked(window, message, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    posix::ReportCall("PostQuitMessage");
    std::lock_guard lock(posix::Subset().mutex);
    posix::Queue& q = posix::QueueLocked(std::this_thread::get_id());
    q.quit = true;
    q.quitCode = exitCode;
    q.Wake();
}

BOOL GetMessageA(MSG* message, HWND, UINT, UINT) {
    posix::ReportCall("GetMessageA");
    if (message == nullptr) return -1;
    const auto self = std::this_thread::get_id();
    for (;;) {
        int wake = -1;
        {
            std::lock_guard lock(posix::Subset().mutex);
            posix::Queue& q = posix::QueueLocked(self);
            // Drained before the queue is read: a post after this read wakes the wait below.
            q.Drain();
            if (!q.messages.empty()) {
                *message = q.messages.front();
                q.messages.pop_front();
                return TRUE;
            }
            if (q.quit) {
                // The quit message comes once the queue holds nothing else.
                *message = MSG{};
                message->message = WM_QUIT;
                message->wParam = static_cast<WPARAM>(q.quitCode);
                q.quit = false;
                return FALSE;
            }
            wake = q.WakeFd();
        }
        const posix::Driver* driver = posix::ActiveDriver();
        if (driver != nullptr && posix::OnOwnerThread()) {
            posix::CopyUncoveredOnOwnerThread();
            driver->WaitForInput(wake, -1);
        } else {
            pollfd fd{wake, POLLIN, 0};
            poll(&fd, 1, -1);
        }
    }
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr) return 0;
    return posix::Send(message->hwnd, message->message, message->wParam, message->lParam);
}
