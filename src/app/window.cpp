// The one window: a top-most borderless pop-up over the primary screen. A left click ends the
// program; everything else goes to the default handling.
#include "app/app.h"
#include "common/world.h"
#include "platform/graphics.h"
#include "render/render.h"

WNDCLASSEXA WindowClass = {};
HANDLE SimulationThreadHandle = nullptr;

namespace {
constexpr const char* ClassName = "Quorvelantix";
}

void RegisterAndCreateWindow() {
    WindowClass.cbSize = sizeof(WNDCLASSEXA);
    WindowClass.lpfnWndProc = WindowProc;
    WindowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    WindowClass.lpszClassName = ClassName;
    RegisterClassExA(&WindowClass);
    WindowHandle =
        CreateWindowExA(WS_EX_TOPMOST, ClassName, "", WS_POPUP, 0, 0, ScreenWidth, ScreenHeight,
                        nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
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
    switch (message) {
    case WM_LBUTTONDOWN:
        PostMessageA(WindowHandle, WM_DESTROY, 0, 0);
        return 0;
    case WM_DESTROY:
        Shutdown();
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
