// The kernel part of the Win32 subset for POSIX systems: threads, waiting for them, Sleep and
// GetModuleHandleA.
//
// Platforms: Linux (any display driver).
// Relies on: std::thread, and gettid for the hook that applies priorities.
// Does not: suspend threads or take creation flags, wait on anything but a thread's handle, or
// change scheduling by itself (SetThreadPriority keeps the priority and tells the platform's hook).
#include "platform/posix/kernel.h"
#include "platform/win32.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

struct HINSTANCE__ {};

namespace {

struct ThreadRecord {
    ~ThreadRecord() {
        // A thread neither joined nor let go must not end the process when its record goes.
        if (thread.joinable()) thread.detach();
    }
    std::thread thread;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    pid_t tid = 0;
    std::optional<int> priority;
};

struct Threads {
    std::mutex mutex;
    std::map<const void*, std::shared_ptr<ThreadRecord>> records;
};

// Never destroyed, as the GDI objects: a handle may be closed while the process exits.
Threads& T() {
    static Threads* threads = new Threads;
    return *threads;
}

std::atomic<void (*)(const char*)> callHook{nullptr};
std::atomic<void (*)(pid_t, int)> priorityHook{nullptr};
std::atomic<void (*)()> startHook{nullptr};
std::atomic<void (*)()> endHook{nullptr};
std::atomic<int> lastPriority{0};
HINSTANCE__ moduleInstance;

void ApplyPriority(pid_t tid, int priority) {
    if (auto hook = priorityHook.load()) hook(tid, priority);
}

std::shared_ptr<ThreadRecord> FindThread(HANDLE handle) {
    std::lock_guard lock(T().mutex);
    auto it = T().records.find(handle);
    return it != T().records.end() ? it->second : nullptr;
}

} // namespace

namespace posix {

void SetCallHook(void (*hook)(const char*)) {
    callHook = hook;
}

void ReportCall(const char* call) {
    if (auto hook = callHook.load()) hook(call);
}

void SetThreadHooks(void (*applyPriority)(pid_t, int), void (*started)(), void (*ended)()) {
    priorityHook = applyPriority;
    startHook = started;
    endHook = ended;
}

int LastThreadPriority() {
    return lastPriority.load();
}

} // namespace posix

HMODULE GetModuleHandleA(LPCSTR name) {
    return name == nullptr ? &moduleInstance : nullptr;
}

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD,
                    DWORD* threadId) {
    posix::ReportCall("CreateThread");
    static std::atomic<DWORD> nextId{1000};
    if (threadId != nullptr) *threadId = nextId++;
    auto record = std::make_shared<ThreadRecord>();
    try {
        record->thread = std::thread([record, start, param] {
            {
                std::lock_guard lock(record->mutex);
                record->tid = static_cast<pid_t>(syscall(SYS_gettid));
                if (record->priority) ApplyPriority(record->tid, *record->priority);
            }
            if (auto started = startHook.load()) started();
            start(param);
            if (auto ended = endHook.load()) ended();
            std::lock_guard lock(record->mutex);
            record->done = true;
            record->finished.notify_all();
        });
    } catch (const std::system_error&) {
        return nullptr; // the system has no thread to give (its limit, or memory for the stack)
    }
    HANDLE handle = record.get();
    std::lock_guard lock(T().mutex);
    T().records.emplace(handle, std::move(record));
    return handle;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    posix::ReportCall("SetThreadPriority");
    const auto record = FindThread(thread);
    if (!record) return FALSE;
    lastPriority = priority;
    std::lock_guard lock(record->mutex);
    record->priority = priority;
    if (record->tid != 0 && !record->done) ApplyPriority(record->tid, priority);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    posix::ReportCall("WaitForSingleObject");
    constexpr DWORD kTimeout = 0x102;
    constexpr DWORD kFailed = 0xFFFFFFFFu;
    const auto record = FindThread(handle);
    if (!record) return kFailed;
    std::unique_lock lock(record->mutex);
    auto done = [&record] { return record->done; };
    if (milliseconds == INFINITE)
        record->finished.wait(lock, done);
    else if (!record->finished.wait_for(lock, std::chrono::milliseconds(milliseconds), done))
        return kTimeout;
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE handle) {
    posix::ReportCall("CloseHandle");
    std::shared_ptr<ThreadRecord> record;
    {
        std::lock_guard lock(T().mutex);
        auto it = T().records.find(handle);
        if (it == T().records.end()) return FALSE;
        record = std::move(it->second);
        T().records.erase(it);
    }
    // Closing a handle does not stop its thread; a thread still running is let go.
    bool finished = false;
    {
        std::lock_guard lock(record->mutex);
        finished = record->done;
    }
    if (finished)
        record->thread.join();
    else
        record->thread.detach();
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    posix::ReportCall("Sleep");
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
