// What the rest of the subset learns from its kernel part (threads, waiting, Sleep,
// GetModuleHandleA) and from the memory GDI.
//
// Platforms: Linux (any display driver).
// Relies on: std::thread and the Linux thread id.
// Does not: wait on anything but the threads that CreateThread started, or change a thread's
// scheduling by itself (platform start sets the priority hook).
#pragma once

#include <sys/types.h>

namespace posix {

// Told of every call into the shared code before it acts, on the calling thread (the headless
// driver's trace). Null: nobody is told.
void SetCallHook(void (*hook)(const char* call));
void ReportCall(const char* call);

// `applyPriority` is told, with the thread's id, the priority that SetThreadPriority gave a
// thread that runs (or, as soon as it starts, one that did not run yet). `started` runs on each
// thread that CreateThread started, before its routine; `ended` after its routine and before
// anyone waiting hears that it has ended. Set them before the first CreateThread.
void SetThreadHooks(void (*applyPriority)(pid_t thread, int priority), void (*started)(),
                    void (*ended)());

// The priority of the latest SetThreadPriority that found its thread.
int LastThreadPriority();

} // namespace posix
