// The kernel part of the Win32 subset in the browser: threads that take turns, waiting for them,
// Sleep and GetModuleHandleA.
//
// Platform: WebAssembly in a Worker, one thread.
// Relies on: the routines registered with web::RegisterSlicedThread (the program's loop in
// slices); the worker's script calls web::RunThreads between its tasks.
// Does not: run a routine it does not know in slices (CreateThread fails for it), preempt, or
// sleep: the other threads take their turns between the owner thread's messages, so Sleep has
// nobody to wait for.
#include "platform/posix/kernel.h"
#include "platform/web/web.h"

#include <cerrno>
#include <map>
#include <memory>
#include <vector>

struct HINSTANCE__ {};

namespace {

struct Body {
    LPTHREAD_START_ROUTINE routine;
    void (*begin)();
    bool (*slice)(std::uint64_t);
};

struct ThreadRecord {
    Body body;
    bool begun = false;
    bool done = false;
};

std::vector<Body>& Bodies() {
    static std::vector<Body> bodies;
    return bodies;
}

std::map<const void*, std::unique_ptr<ThreadRecord>>& Records() {
    static std::map<const void*, std::unique_ptr<ThreadRecord>> records;
    return records;
}

void (*callHook)(const char*) = nullptr;
void (*startHook)() = nullptr;
void (*endHook)() = nullptr;
int lastPriority = 0;
HINSTANCE__ moduleInstance;

ThreadRecord* Find(HANDLE handle) {
    const auto it = Records().find(handle);
    return it != Records().end() ? it->second.get() : nullptr;
}

// One turn of a thread: false once its routine has ended.
bool Turn(ThreadRecord& t, std::uint64_t passes) {
    if (t.done) return false;
    if (!t.begun) {
        t.begun = true;
        if (startHook != nullptr) startHook();
        t.body.begin();
    }
    if (t.body.slice(passes)) return true;
    if (endHook != nullptr) endHook();
    t.done = true;
    return false;
}

} // namespace

namespace web {

void RegisterSlicedThread(LPTHREAD_START_ROUTINE routine, void (*begin)(),
                          bool (*slice)(std::uint64_t)) {
    Bodies().push_back({routine, begin, slice});
}

bool RunThreads(std::uint64_t passes) {
    bool any = false;
    for (auto& [handle, record] : Records())
        any = Turn(*record, passes) || any;
    return any;
}

} // namespace web

namespace posix {

void SetCallHook(void (*hook)(const char*)) {
    callHook = hook;
}

void ReportCall(const char* call) {
    if (callHook != nullptr) callHook(call);
}

void SetThreadHooks(void (*)(pid_t, int), void (*started)(), void (*ended)()) {
    startHook = started;
    endHook = ended;
}

int LastThreadPriority() {
    return lastPriority;
}

} // namespace posix

HMODULE GetModuleHandleA(LPCSTR name) {
    return name == nullptr ? &moduleInstance : nullptr;
}

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID, DWORD,
                    DWORD* threadId) {
    posix::ReportCall("CreateThread");
    static DWORD nextId = 1000;
    for (const Body& body : Bodies()) {
        if (body.routine != start) continue;
        if (threadId != nullptr) *threadId = nextId++;
        auto record = std::make_unique<ThreadRecord>();
        record->body = body;
        HANDLE handle = record.get();
        Records().emplace(handle, std::move(record));
        return handle;
    }
    return nullptr; // a routine that cannot take turns would never give the page its thread back
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    posix::ReportCall("SetThreadPriority");
    if (Find(thread) == nullptr) return FALSE;
    lastPriority = priority;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    posix::ReportCall("WaitForSingleObject");
    constexpr DWORD kTimeout = 0x102;
    constexpr DWORD kFailed = 0xFFFFFFFFu;
    ThreadRecord* t = Find(handle);
    if (t == nullptr) return kFailed;
    // The waiting thread gives its turn to the one it waits for: one turn for a limited wait,
    // turns until it ends for an unlimited one.
    if (milliseconds == INFINITE) {
        while (Turn(*t, UINT64_MAX)) {
        }
    } else if (Turn(*t, 1)) {
        return kTimeout;
    }
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE handle) {
    posix::ReportCall("CloseHandle");
    // Closing a handle does not stop its thread; one still running keeps its turns.
    const auto it = Records().find(handle);
    if (it == Records().end()) return FALSE;
    if (it->second->done) Records().erase(it);
    return TRUE;
}

void Sleep(DWORD) {
    posix::ReportCall("Sleep");
}

// The subset's queues wake a waiting thread through an eventfd, which the browser has not: here
// the owner thread's wait ends through the worker's script (web::WakeOwner), and a queue without
// its descriptor leaves the waking to that.
extern "C" int eventfd(unsigned, int) {
    errno = ENOSYS;
    return -1;
}
