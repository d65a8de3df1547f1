// The processes of one screen saver over several monitors, which end together.
// Platform: Windows only.
#pragma once

#include "platform/windows/monitors.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The full path of a process's program; empty when it cannot be read.
std::wstring ProgramPath(HANDLE process);

// A job that ends every process in it when its last handle closes (this process's end); null
// where the system refuses one.
HANDLE KillOnCloseJob();

// Starts `path` with `arguments`, in `job` (where there is one) before it runs a single
// instruction; its process handle, or null when it could not start.
HANDLE StartInJob(const std::wstring& path, const std::string& arguments, HANDLE job);

// Whether `process` could have started this process as a part of its group: it still runs, runs
// this program and started before this process. An id alone may have been handed to another
// process since.
bool CouldHaveStartedThis(HANDLE process);

// The first /s process leads a group: it starts one process of its own program for each other
// monitor. Every member watches the others; when any one of them ends (by its input, or in any
// other way), the toy of every other one ends as its own input would end it.
class TSaverGroup {
  public:
    // The most processes a member can watch at once, itself not counted: one wait takes at most
    // MAXIMUM_WAIT_OBJECTS handles, the group's event among them.
    static constexpr std::size_t MostOthers = MAXIMUM_WAIT_OBJECTS - 1;

    TSaverGroup() = default;
    TSaverGroup(const TSaverGroup&) = delete;
    TSaverGroup& operator=(const TSaverGroup&) = delete;
    ~TSaverGroup() { Leave(); }

    // The first process: starts a process for each of `areas` (at most MostOthers) at its own
    // pace (0 as fast as it goes); false when it could start none of them.
    bool Lead(const std::vector<TMonitorArea>& areas, std::uint32_t stepsPerSecond);
    // A monitor's process: joins the group that the first process `id` leads; false when no
    // saver of this program with that id runs.
    bool Join(std::uint32_t id);
    // From the thread that runs the toy: from now on the group's end ends the toy's window there.
    void Watch();
    // This process's toy is over: the others are told, the first process waits (a few seconds
    // at most) until its monitors' processes have ended and ends any that has not. Safe to
    // repeat.
    void Leave();

  private:
    static DWORD WINAPI WatchThread(LPVOID group);

    HANDLE event_ = nullptr;
    HANDLE job_ = nullptr;
    HANDLE watcher_ = nullptr;
    // The first process: its monitors' processes; a monitor's process: the first process.
    std::vector<HANDLE> others_;
    bool leads_ = false;
    DWORD toyThread_ = 0;
    std::atomic<bool> over_{false};
};
