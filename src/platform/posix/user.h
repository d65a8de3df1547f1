// What the files of the subset share: the window record, the lock that guards it, the window
// class table and the per-thread message queues, and the driver in use.
//
// Platforms: Linux (any POSIX system with eventfd and poll).
// Relies on: the C++ standard library.
// Does not: call a driver while holding the lock (a driver calls back into the subset).
#pragma once

#include "platform/posix/driver.h"
#include "platform/posix/platform.h"
#include "platform/posix/window_classes.h"
#include "platform/win32.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// The one window. Kept until the platform ends, so that a handle never dangles; its procedure
// and owner never change once it is made. Its size changes only when a window that the driver was
// given changes size (Sink::Resized); drawing threads read it without the lock.
struct HWND__ {
    posix::WindowRecord record; // under the lock
    WNDPROC proc = nullptr;
    std::thread::id owner;
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<bool> destroyed{false};
};

namespace posix {

// A thread's messages, with an eventfd that wakes the thread when something is posted.
class Queue {
  public:
    Queue();
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    int WakeFd() const { return wake_; }
    void Wake() const;
    void Drain() const;
    std::deque<MSG> messages;
    bool quit = false;
    int quitCode = 0;

  private:
    int wake_;
};

struct SubsetState {
    std::mutex mutex;
    const Driver* driver = nullptr; // set and cleared by the owner thread, around everything else
    std::thread::id owner;
    WindowClasses classes;
    std::unique_ptr<HWND__> window;
    std::map<std::thread::id, std::unique_ptr<Queue>> queues;
    bool desktopInvalidated = false;
    // The primary screen as the driver last told it, for callers on threads that must not ask it.
    Screen screen;
    std::string runFailure; // the first reason the run was cut short
};

SubsetState& Subset();

Queue& QueueLocked(std::thread::id thread);
bool IsLiveWindowLocked(HWND window);
bool IsLiveWindow(HWND window);
// Posts to the queue of the window's owner; the caller holds the lock.
void PostLocked(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time = 0,
                POINT point = {});
// Calls the window's procedure now, on the calling thread, if the window lives.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool OnOwnerThread();

// Closes the calling thread's drawing state (the thread ends, or the platform does).
void CloseThreadDrawing();
// The calling thread's drawing state, opened at its first use; null when it cannot be (the run is
// then cut short).
Drawing* CallingThreadDrawing();
// The owner thread, about to wait for messages: copies uncovered parts of the window when no other
// thread will (picture.h).
void CopyUncoveredOnOwnerThread();

// Keeps the first reason and has the window closed, so that the program's own shutdown runs.
void CutRunShort(const std::string& reason);

} // namespace posix
