// The processes of one screen saver over several monitors, and how they end together.
// Platform: Windows (MinGW-w64, 32- and 64-bit). Relies on a named event of the session
// (Local\quorvelantix-screen-saver-ID, ID the first process's id) that a member sets when its toy
// ends, on process handles, which the system signals when a process ends however it ends, and on
// a job object that ends the monitors' processes when the first process goes (its last handle to
// the job closes with it). A watching thread ends the toy through the window's own shutdown
// (WM_DESTROY to the window of the toy's class, as the ending input does). Does not decide which
// input ends a toy (TEndingInput does) nor which monitors need a process (monitors.cpp does).
#include "platform/windows/saver_group.h"

#include "app/app.h"

#include <string>

namespace {

// How long the first process waits, once its own toy has ended, for its monitors' processes to
// end theirs (their shutdown takes a tenth of a second) before the job ends them.
constexpr DWORD OthersEndMs = 5000;
// How often a watching thread that has seen the group end looks for the toy's window, which
// start-up may not have made yet.
constexpr DWORD WindowLookMs = 20;

std::wstring EventName(std::uint32_t id) {
    return L"Local\\quorvelantix-screen-saver-" + std::to_wstring(id);
}

std::uint64_t StartTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Waits until every one of `processes` has ended or `ms` milliseconds have passed, while the
// messages that other threads send to this thread's windows are handled: the toy's window stays
// until the process ends, and a process that is ending sends to every window of the desktop
// (its shutdown has the desktop redrawn), which would otherwise wait for this thread.
void AwaitEnds(std::vector<HANDLE> processes, DWORD ms) {
    const ULONGLONG deadline = GetTickCount64() + ms;
    while (!processes.empty()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return;
        const DWORD count = static_cast<DWORD>(processes.size());
        const DWORD woke = MsgWaitForMultipleObjects(
            count, processes.data(), FALSE, static_cast<DWORD>(deadline - now), QS_SENDMESSAGE);
        if (woke < WAIT_OBJECT_0 + count) {
            processes.erase(processes.begin() + (woke - WAIT_OBJECT_0));
        } else if (woke == WAIT_OBJECT_0 + count) {
            // Handles the sent messages only; what was posted stays in the queue.
            MSG message{};
            PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        } else {
            return;
        }
    }
}

// Ends the toy's window, found by its class: the toy's thread has other windows too (the input
// method's, a message box).
BOOL CALLBACK EndToyWindow(HWND window, LPARAM found) {
    char name[32] = {};
    if (GetClassNameA(window, name, sizeof(name)) <= 0 || lstrcmpA(name, WindowClassName) != 0)
        return TRUE;
    PostMessageA(window, WM_DESTROY, 0, 0);
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

} // namespace

std::wstring ProgramPath(HANDLE process) {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD length = static_cast<DWORD>(path.size());
        if (QueryFullProcessImageNameW(process, 0, path.data(), &length))
            return std::wstring(path.data(), length);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

// Whether `process` is a saver that could have started this process: it still runs, runs this
// program and started before this process. An id alone may have been handed to another process
// since.
HANDLE KillOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

HANDLE StartInJob(const std::wstring& path, const std::string& arguments, HANDLE job) {
    std::wstring line = L"\"" + path + L"\" " + std::wstring(arguments.begin(), arguments.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that it cannot outlive this process even at once.
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &started))
        return nullptr;
    // A system that keeps this process in a job of its own may refuse a second one: the process
    // then still ends with its group's event or with this process's handle.
    if (job != nullptr) AssignProcessToJobObject(job, started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return started.hProcess;
}

bool CouldHaveStartedThis(HANDLE process) {
    if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return false;
    const std::wstring its = ProgramPath(process);
    const std::wstring own = ProgramPath(GetCurrentProcess());
    if (its.empty() || own.empty()) return false;
    if (CompareStringOrdinal(its.c_str(), static_cast<int>(its.size()), own.c_str(),
                             static_cast<int>(own.size()), TRUE) != CSTR_EQUAL)
        return false;
    const std::uint64_t itsStart = StartTime(process);
    const std::uint64_t ownStart = StartTime(GetCurrentProcess());
    return itsStart != 0 && ownStart != 0 && itsStart <= ownStart;
}

bool TSaverGroup::Lead(const std::vector<TMonitorArea>& areas, std::uint32_t stepsPerSecond) {
    const std::uint32_t id = GetCurrentProcessId();
    event_ = CreateEventW(nullptr, TRUE, FALSE, EventName(id).c_str());
    if (event_ == nullptr) return false;
    // Left over from an earlier process of the same id, it may be set already.
    ResetEvent(event_);
    leads_ = true;
    job_ = KillOnCloseJob();
    const std::wstring path = ProgramPath(GetCurrentProcess());
    if (path.empty()) return false;
    for (const TMonitorArea& area : areas) {
        if (others_.size() == MostOthers) break;
        const HANDLE started =
            StartInJob(path, MonitorArguments(area, id, true, stepsPerSecond), job_);
        if (started != nullptr) others_.push_back(started);
    }
    return !others_.empty();
}

bool TSaverGroup::Join(std::uint32_t id) {
    HANDLE event = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, EventName(id).c_str());
    HANDLE first = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    // Only a member sets the event: a process that is none must not end the group's saver.
    if (event == nullptr || first == nullptr || !CouldHaveStartedThis(first)) {
        if (event != nullptr) CloseHandle(event);
        if (first != nullptr) CloseHandle(first);
        return false;
    }
    event_ = event;
    others_.push_back(first);
    return true;
}

void TSaverGroup::Watch() {
    if (event_ == nullptr || watcher_ != nullptr) return;
    toyThread_ = GetCurrentThreadId();
    watcher_ = CreateThread(nullptr, 0, WatchThread, this, 0, nullptr);
}

DWORD WINAPI TSaverGroup::WatchThread(LPVOID data) {
    auto& group = *static_cast<TSaverGroup*>(data);
    std::vector<HANDLE> handles{group.event_};
    handles.insert(handles.end(), group.others_.begin(), group.others_.end());
    // The event, or any other member's end without it (a process that failed or was ended).
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    while (!group.over_.load()) {
        bool found = false;
        EnumThreadWindows(group.toyThread_, EndToyWindow, reinterpret_cast<LPARAM>(&found));
        if (found) break;
        Sleep(WindowLookMs);
    }
    return 0;
}

void TSaverGroup::Leave() {
    over_.store(true);
    if (event_ != nullptr) SetEvent(event_);
    if (watcher_ != nullptr) {
        WaitForSingleObject(watcher_, INFINITE);
        CloseHandle(watcher_);
        watcher_ = nullptr;
    }
    if (leads_) AwaitEnds(others_, OthersEndMs);
    // Closing the job ends whatever of it still runs.
    if (job_ != nullptr) CloseHandle(job_);
    job_ = nullptr;
    for (HANDLE process : others_)
        CloseHandle(process);
    others_.clear();
    if (event_ != nullptr) CloseHandle(event_);
    event_ = nullptr;
}
