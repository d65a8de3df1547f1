// Start-up: measure the screen (or the area the toy was given), derive the world, build everything
// that is built once, show the first picture, start the simulation thread and run the message
// loop; and the fresh start at a new size. A step that fails (the window, the frame buffers, the
// thread) ends the program with a message and exit code 1.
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

void ReleaseSpriteAndRows() {
    Release(ShadowEdgePixels);
    Release(ShadowPixels);
    Release(EdgePixels);
    Release(BodyPixels);
    Release(FrameRows);
    Release(BackgroundRows);
}

void ReleaseEverything() {
    // Normally the shutdown has done this; a loop that ended another way must not leave the
    // thread drawing into buffers that are about to go.
    StopSimulationAndFreeBuffers();
    ReleaseSpriteAndRows();
}

bool FrameBuffersMade() {
    return Background && Background->Width() > 0 && BufferWidth() > 0;
}

// The first picture of a scene and the thread that moves it; false when the thread could not
// start.
bool StartScene() {
    RestoreFelt();
    ResetScene();
    RedrawAll();
    Running = true;
    DWORD threadId = 0;
    SimulationThreadHandle = CreateThread(nullptr, 0, SimulationThread, nullptr, 0, &threadId);
    if (SimulationThreadHandle == nullptr) return false;
    SetThreadPriority(SimulationThreadHandle, THREAD_PRIORITY_HIGHEST);
    return true;
}

constexpr const char* NoMemory = "not enough memory for the two frame buffers of this screen";
constexpr const char* NoThread = "the simulation thread could not be started";

// A start-up step the toy cannot go on without failed: the user is told why (a message box on
// Windows, where a GUI program has no console; a line on standard error elsewhere) and the
// program ends with exit code 1.
bool RestartFailed = false;

int StartupFailed(const char* reason) {
    MessageBoxA(WindowHandle, reason, "quorvelantix", MB_OK | MB_ICONERROR | MB_TOPMOST);
    ReleaseEverything();
    return 1;
}

// A new run in the window at this size: the world, the sprite and the buffers made again, and a
// new scene. A failure ends the run, as at start-up.
void StartAfreshAt(std::int32_t width, std::int32_t height) {
    StopSimulationAndFreeBuffers();
    ReleaseSpriteAndRows();
    SetUpWorld(width, height);
    BuildSprite();
    CreateFrameBuffers();
    const char* failure = !FrameBuffersMade() ? NoMemory : !StartScene() ? NoThread : nullptr;
    if (failure == nullptr) return;
    MessageBoxA(WindowHandle, failure, "quorvelantix", MB_OK | MB_ICONERROR | MB_TOPMOST);
    RestartFailed = true;
    PostMessageA(WindowHandle, WM_DESTROY, 0, 0);
}

} // namespace

TRunPlan RunPlan;

int ProgramMain(const TRunPlan& plan) {
    RunPlan = plan;
    UseExtendedPrecision();
    if (plan.Width > 0 && plan.Height > 0)
        SetUpWorld(plan.Width, plan.Height);
    else
        SetUpWorld(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    RegisterAndCreateWindow();
    if (WindowHandle == nullptr) return StartupFailed("the window could not be created");
    if (plan.WindowMade != nullptr) plan.WindowMade(WindowHandle);
    BuildSprite();
    CreateFrameBuffers();
    if (!FrameBuffersMade()) return StartupFailed(NoMemory);
    // A window of one monitor is shown where it was made: maximised, it would move to the
    // primary screen. One that takes no focus is shown without activation.
    const bool ownArea = plan.Parent != nullptr || plan.Width > 0;
    ShowWindow(WindowHandle, !plan.TakesFocus ? SW_SHOWNA : ownArea ? SW_SHOW : SW_SHOWMAXIMIZED);
    // Watched like a film: the desktop's screen saver must not start over the toy. A saver mode
    // is the screen saver, and the host that started it decides when it ends.
    const bool keepDisplayOn = plan.Mode == TRunMode::Normal;
    if (keepDisplayOn) SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    if (!StartScene()) return StartupFailed(NoThread);

    MSG message{};
    // -1 reports a failure, not a message: treating it as one would spin for ever.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }

    if (keepDisplayOn) SetThreadExecutionState(ES_CONTINUOUS);
    ReleaseEverything();
    return RestartFailed ? 1 : 0;
}

void RestartAtSize(std::int32_t width, std::int32_t height) {
    if (width == ScreenWidth && height == ScreenHeight) return;
    StartAfreshAt(width, height);
}

void StartAfresh() {
    StartAfreshAt(ScreenWidth, ScreenHeight);
}
