// Start-up: measure the screen, derive the world, build everything that is built once, show the
// first picture, start the simulation thread and run the message loop. A step that fails (the
// window, the frame buffers, the thread) ends the program with a message and exit code 1.
#include "app/app.h"
#include "app/thread.h"
#include "common/world.h"
#include "extended/x87.h"
#include "platform/graphics.h"
#include "platform/rtl.h"
#include "render/render.h"
#include "sim/sim.h"
#include "sprite/sprite.h"

namespace {

template <typename T> void Release(std::vector<T>& list) {
    std::vector<T>().swap(list);
}

void ReleaseEverything() {
    // Normally the shutdown has done this; a loop that ended another way must not leave the
    // thread drawing into buffers that are about to go.
    StopSimulationAndFreeBuffers();
    Release(ShadowEdgePixels);
    Release(ShadowPixels);
    Release(EdgePixels);
    Release(BodyPixels);
    Release(FrameRows);
    Release(BackgroundRows);
}

// A start-up step the toy cannot go on without failed: the user is told why (a message box on
// Windows, where a GUI program has no console; a line on standard error elsewhere) and the
// program ends with exit code 1.
int StartupFailed(const char* reason) {
    MessageBoxA(WindowHandle, reason, "quorvelantix", MB_OK | MB_ICONERROR | MB_TOPMOST);
    ReleaseEverything();
    return 1;
}

} // namespace

int ProgramMain() {
    UseExtendedPrecision();
    SetUpWorld(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    RegisterAndCreateWindow();
    if (WindowHandle == nullptr) return StartupFailed("the window could not be created");
    BuildSprite();
    CreateFrameBuffers();
    if (Background->Width() == 0 || BufferWidth() == 0)
        return StartupFailed("not enough memory for the two frame buffers of this screen");
    ShowWindow(WindowHandle, SW_SHOWMAXIMIZED);
    RestoreFelt();
    ResetScene();
    RedrawAll();
    Running = true;
    DWORD threadId = 0;
    SimulationThreadHandle = CreateThread(nullptr, 0, SimulationThread, nullptr, 0, &threadId);
    if (SimulationThreadHandle == nullptr)
        return StartupFailed("the simulation thread could not be started");
    SetThreadPriority(SimulationThreadHandle, THREAD_PRIORITY_HIGHEST);

    MSG message{};
    // -1 reports a failure, not a message: treating it as one would spin for ever.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }

    ReleaseEverything();
    return 0;
}
