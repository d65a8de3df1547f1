// Start-up: measure the screen, derive the world, build everything that is built once, show the
// first picture, start the simulation thread and run the message loop.
#include "app/app.h"
#include "common/world.h"
#include "platform/rtl.h"
#include "render/render.h"
#include "sim/sim.h"
#include "sim/thread.h"
#include "sprite/sprite.h"

namespace {

template <typename T> void Release(std::vector<T>& list) {
    std::vector<T>().swap(list);
}

} // namespace

void SetUpWorld(std::int32_t width, std::int32_t height) {
    ScreenWidth = width;
    ScreenHeight = height;
    Scale = static_cast<long double>(ScreenWidth) / WorldWidth;
    BallDiameter = 24.0L;
    BallRadius = BallDiameter / 2.0L;
    MinX = BallRadius;
    MaxX = WorldWidth - BallRadius;
    MinY = BallRadius;
    MaxY = (static_cast<long double>(ScreenHeight) / Scale) - BallRadius;
    ShadowLevel = 300;
    StepsPerFrame = 10;
}

int ProgramMain() {
    UseExtendedPrecision();
    SetUpWorld(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    RegisterAndCreateWindow();
    BuildSprite();
    CreateFrameBuffers();
    ShowWindow(WindowHandle, SW_SHOWMAXIMIZED);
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

    // Normally the shutdown has done this; a loop that ended another way must not leave the
    // thread drawing into buffers that are about to go.
    StopSimulationAndFreeBuffers();
    Release(ShadowEdgePixels);
    Release(ShadowPixels);
    Release(EdgePixels);
    Release(BodyPixels);
    Release(FrameRows);
    Release(BackgroundRows);
    return 0;
}
