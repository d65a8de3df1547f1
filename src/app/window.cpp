// The one window: a top-most borderless pop-up over the primary screen (or the one monitor the run
// was given), or a child window over the client area of the window a preview was given. The input
// of the run's mode ends the program; everything else goes to the default handling.
#include "app/app.h"
#include "common/world.h"
#include "platform/graphics.h"
#include "render/render.h"

WNDCLASSEXA WindowClass = {};
HANDLE SimulationThreadHandle = nullptr;

namespace {
constexpr const char* ClassName = WindowClassName;
}

void RegisterAndCreateWindow() {
    WindowClass.cbSize = sizeof(WNDCLASSEXA);
    WindowClass.lpfnWndProc = WindowProc;
    WindowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    WindowClass.lpszClassName = ClassName;
    RegisterClassExA(&WindowClass);
    if (RunPlan.Parent != nullptr) {
        WindowHandle = CreateWindowExA(0, ClassName, "", WS_CHILD, 0, 0, ScreenWidth, ScreenHeight,
                                       RunPlan.Parent, nullptr, GetModuleHandleA(nullptr), nullptr);
        return;
    }
    // A saver's other monitors: never activated, so the focus stays with the first one. A
    // wallpaper lies under every window and never takes the focus.
    const DWORD exStyle = (RunPlan.Mode == TRunMode::Wallpaper ? 0 : WS_EX_TOPMOST) |
                          (RunPlan.TakesFocus ? 0 : WS_EX_NOACTIVATE);
    WindowHandle =
        CreateWindowExA(exStyle, ClassName, "", WS_POPUP, RunPlan.X, RunPlan.Y, ScreenWidth,
                        ScreenHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void StopSimulationAndFreeBuffers() {
    Running = false;
    // The flag alone does not prove that the simulation thread has left its loop; its handle does.
    if (SimulationThreadHandle != nullptr) {
        WaitForSingleObject(SimulationThreadHandle, INFINITE);
        CloseHandle(SimulationThreadHandle);
        SimulationThreadHandle = nullptr;
    }
    Frame.reset();
    Background.reset();
}

void Shutdown() {
    Running = false;
    Sleep(100);
    StopSimulationAndFreeBuffers();
    UnregisterClassA(ClassName, GetModuleHandleA(nullptr));
    InvalidateRect(nullptr, nullptr, FALSE);
    PostQuitMessage(0);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    static TEndingInput ending(RunPlan.Mode, RunPlan.TakesFocus);
    if (ending.Ends(message, wParam, lParam)) {
        PostMessageA(WindowHandle, WM_DESTROY, 0, 0);
        return 0;
    }
    switch (message) {
    case WM_DESTROY:
        Shutdown();
        return 0;
    case WM_SIZE:
        // Only a window that the toy was given, or a saver's or a wallpaper's window that the
        // display sized (a Wayland compositor's own size for its output), changes size under it.
        if (RunPlan.Mode == TRunMode::HostWindow || RunPlan.Mode == TRunMode::Saver ||
            RunPlan.Mode == TRunMode::Wallpaper)
            RestartAtSize(static_cast<std::int32_t>(lParam & 0xFFFF),
                          static_cast<std::int32_t>((lParam >> 16) & 0xFFFF));
        return DefWindowProcA(window, message, wParam, lParam);
    case StartAfreshMessage:
        if (RunPlan.Mode == TRunMode::HostWindow) StartAfresh();
        return 0;
    case WM_SYSCOMMAND:
        // The system's own screen saver and monitor power-down would start over the toy; a
        // wallpaper is not watched and lets them start.
        if (RunPlan.Mode != TRunMode::Wallpaper &&
            ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER))
            return 0;
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
