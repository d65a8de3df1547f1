// Start-up: measure the screen, derive the world, build everything that is built once, show the
// first picture, start the simulation thread and run the message loop.
#include "common/world.h"
#include "platform/graphics.h"
#include "platform/rtl.h"

namespace {

template <typename T> void Release(std::vector<T>& list) {
    std::vector<T>().swap(list);
}

} // namespace

int ProgramMain() {
    UseExtendedPrecision();
    ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    Scale = static_cast<long double>(ScreenWidth) / WorldWidth;
    RegisterAndCreateWindow();
    BallDiameter = 24.0L;
    BallRadius = BallDiameter / 2.0L;
    BuildSprite();
    MinX = BallRadius;
    MaxX = WorldWidth - BallRadius;
    MinY = BallRadius;
    MaxY = (static_cast<long double>(ScreenHeight) / Scale) - BallRadius;
    ShadowLevel = 300;
    CreateFrameBuffers();
    ShowWindow(WindowHandle, SW_SHOWMAXIMIZED);
    StepsPerFrame = 10;
    ResetScene();
    RedrawAll();
    Running = true;
    DWORD threadId = 0;
    SimulationThreadHandle = CreateThread(nullptr, 0, SimulationThread, nullptr, 0, &threadId);
    SetThreadPriority(SimulationThreadHandle, THREAD_PRIORITY_HIGHEST);

    MSG message{};
    // -1 reports a failure, not a message: treating it as one would spin for ever.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }

    // Normally the shutdown has stopped the thread; a loop that ended another way must not leave
    // it drawing into buffers that are about to go.
    if (SimulationThreadHandle != nullptr) {
        Running = false;
        WaitForSingleObject(SimulationThreadHandle, INFINITE);
        CloseHandle(SimulationThreadHandle);
        SimulationThreadHandle = nullptr;
    }
    Frame.reset();
    Background.reset();
    Release(ShadowEdgePixels);
    Release(ShadowPixels);
    Release(EdgePixels);
    Release(BodyPixels);
    Release(FrameRows);
    Release(BackgroundRows);
    return 0;
}
