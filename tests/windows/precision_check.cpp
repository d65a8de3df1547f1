// Windows only: a console check that threads started by CreateThread compute in x87 extended
// precision, round to nearest: a thread of its own that calls UseExtendedPrecision, then the
// program's real SimulationThread, whose control word is read from outside with GetThreadContext
// while it steps. Relies on the system's CreateThread, SuspendThread and GetThreadContext and on
// the program's start-up routines; the window is created but never shown, and no message loop runs.
// Exit code 0 when every check holds, 1 otherwise.
#include "app/thread.h"
#include "common/world.h"
#include "extended/x87.h"
#include "platform/rtl.h"
#include "platform/win32.h"
#include "support/world_fixture.h"

#include <cstdint>
#include <cstdio>

namespace {

// Folded by the compiler in the 64-bit significand, rounded to nearest: 0xAAAAAAAAAAAAAAAB * 2^-65.
// Truncation would end in ...AA, 53 bits in ...A800: the runtime quotient matches only in the
// mode the program needs.
constexpr long double ThirdNearest = 1.0L / 3.0L;

std::uint16_t ControlWord() {
    std::uint16_t control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return control;
}

// 53-bit precision and rounding toward zero: both fields wrong, so that UseExtendedPrecision has
// to set both.
void SpoilControlWord() {
    auto control = static_cast<std::uint16_t>((ControlWord() & ~0x0F00u) | 0x0200u | 0x0C00u);
    __asm__ __volatile__("fldcw %0" : : "m"(control));
}

long double RuntimeThird() {
    volatile long double numerator = 1.0L;
    volatile long double denominator = 3.0L;
    return numerator / denominator;
}

struct TThreadReport {
    unsigned FreshPrecision = 0;
    bool SpoiltMatches = true;
    unsigned Precision = 0;
    unsigned Rounding = 0;
    long double Third = 0.0L;
};

DWORD WINAPI CheckThread(LPVOID parameter) {
    auto& report = *static_cast<TThreadReport*>(parameter);
    report.FreshPrecision = X87PrecisionControl();
    SpoilControlWord();
    report.SpoiltMatches = RuntimeThird() == ThirdNearest;
    UseExtendedPrecision();
    report.Precision = X87PrecisionControl();
    report.Rounding = (ControlWord() >> 10) & 3u;
    report.Third = RuntimeThird();
    return 0;
}

int failures = 0;

bool Expect(bool holds, const char* what) {
    std::printf("%s: %s\n", holds ? "ok" : "FAIL", what);
    if (!holds) ++failures;
    return holds;
}

void ExpectExtendedThird(long double third, const char* where) {
    char what[160];
    std::snprintf(what, sizeof what, "%s: 1/3 keeps the bits beyond 53", where);
    Expect(static_cast<long double>(static_cast<double>(third)) != third, what);
    std::snprintf(what, sizeof what, "%s: 1/3 is the nearest 64-bit value", where);
    Expect(third == ThirdNearest, what);
}

// The start-up of the program up to the thread, without showing the window.
void PrepareWorld() {
    SetUpWorld(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    RegisterAndCreateWindow();
    BuildSprite();
    CreateFrameBuffers();
    RestoreFelt();
    ResetScene();
}

void CheckSimulationThread() {
    PrepareWorld();
    Running = true;
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, SimulationThread, nullptr, 0, &threadId);
    if (!Expect(thread != nullptr, "CreateThread started SimulationThread")) return;
    // Far past its first pass, so that it is well inside its loop; the bound only stops a hang.
    for (int i = 0; i < 2000 && StepsTaken.load() < 20000; ++i)
        Sleep(10);
    Expect(StepsTaken.load() >= 20000, "SimulationThread steps");

    CONTEXT context{};
    context.ContextFlags = CONTEXT_FLOATING_POINT;
    const bool suspended = SuspendThread(thread) != static_cast<DWORD>(-1);
    const bool read = suspended && GetThreadContext(thread, &context) != FALSE;
    if (suspended) ResumeThread(thread);
    Running = false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (!Expect(read, "SimulationThread's context read while it steps")) return;
#if defined(_WIN64)
    const unsigned control = context.FltSave.ControlWord;
#else
    const unsigned control = context.FloatSave.ControlWord & 0xFFFFu;
#endif
    std::printf("info: SimulationThread's x87 control word is 0x%04X\n", control);
    Expect(((control >> 8) & 3u) == 3u, "SimulationThread: precision control is 64-bit");
    Expect(((control >> 10) & 3u) == 0u, "SimulationThread: rounding to nearest");
}

} // namespace

int main() {
    // Unbuffered, so that each line is in the output file at once: a run that is ended from outside
    // (Wine's server ends its processes with exit code 1) still shows how far it got.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("info: the main thread started with precision control %u\n", X87PrecisionControl());
    UseExtendedPrecision();
    Expect(X87PrecisionControl() == 3u, "main thread: precision control is 64-bit");
    Expect(((ControlWord() >> 10) & 3u) == 0u, "main thread: rounding to nearest");
    ExpectExtendedThird(RuntimeThird(), "main thread");

    TThreadReport report;
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, CheckThread, &report, 0, &threadId);
    Expect(thread != nullptr, "CreateThread started the thread");
    if (thread != nullptr) {
        Expect(WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0, "the thread ended");
        CloseHandle(thread);
        std::printf("info: the new thread started with precision control %u (2 is 53-bit)\n",
                    report.FreshPrecision);
        Expect(!report.SpoiltMatches, "new thread: at 53 bits, toward zero, 1/3 is not the nearest "
                                      "64-bit value (the check can tell)");
        Expect(report.Precision == 3u, "new thread: precision control is 64-bit");
        Expect(report.Rounding == 0u, "new thread: rounding to nearest");
        ExpectExtendedThird(report.Third, "new thread");
    }
    CheckSimulationThread();
    std::printf("%s\n", failures == 0 ? "precision check passed" : "precision check FAILED");
    return failures == 0 ? 0 : 1;
}
