// Power requests of the subset: keeping the display on while the program shows its window.
//
// Platforms: Linux (any POSIX system).
// Relies on: the driver's KeepDisplayOn, where the display system offers a way to ask.
// Does not: keep the machine itself awake (only the display matters to a full-screen animation),
// or count requests per thread: the last call decides, as for the program's one thread that asks.
#include "platform/posix/kernel.h"
#include "platform/posix/user.h"

#include <mutex>

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE state) {
    posix::ReportCall("SetThreadExecutionState");
    static std::mutex lock;
    static EXECUTION_STATE current = ES_CONTINUOUS;
    const posix::Driver* driver = posix::ActiveDriver();
    if (driver == nullptr || !posix::OnOwnerThread()) return 0;
    std::lock_guard hold(lock);
    const EXECUTION_STATE previous = current;
    // Without ES_CONTINUOUS the request is a one-off nudge of the idle timers, which the
    // display systems here do not have; only a lasting request is passed on.
    if ((state & ES_CONTINUOUS) != 0) {
        current = state;
        if (driver->KeepDisplayOn != nullptr)
            driver->KeepDisplayOn((state & ES_DISPLAY_REQUIRED) != 0);
    }
    return previous;
}
