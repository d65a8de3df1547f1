// The wallpaper's icon in the notification area: its menu (Pause or Resume, Start at sign-in,
// Quit) and the hidden window that owns it.
// Platform: Windows Vista and later. Relies on shell32's Shell_NotifyIcon, user32's popup menus,
// the registered TaskbarCreated message that Explorer broadcasts when it starts, and sign_in.cpp
// for the Run value. Does not end or pause the wallpaper's parts itself: it asks its owner
// (wallpaper.cpp).
#include "platform/windows/tray.h"

#include "platform/windows/sign_in.h"
#include "platform/windows/tray_ids.h"

#include <shellapi.h>

#include <cwchar>

namespace {

constexpr UINT IconId = 1;

TTrayOwner* Owner = nullptr;
UINT TaskbarCreated = 0;

void AddIcon(HWND window) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window;
    icon.uID = IconId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = TrayCallbackMessage;
    icon.hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
    std::wcsncpy(icon.szTip, L"quorvelantix wallpaper", sizeof(icon.szTip) / sizeof(wchar_t) - 1);
    Shell_NotifyIconW(NIM_ADD, &icon);
}

void Choose(UINT command) {
    switch (command) {
    case TrayPauseCommand:
        Owner->SetPaused(!Owner->Paused());
        break;
    case TraySignInCommand:
        SetStartAtSignIn(!StartsAtSignIn());
        break;
    case TrayQuitCommand:
        Owner->Quit();
        break;
    default:
        break;
    }
}

void ShowMenu(HWND window) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    AppendMenuW(menu, MF_STRING, TrayPauseCommand, Owner->Paused() ? L"Resume" : L"Pause");
    AppendMenuW(menu, MF_STRING | (StartsAtSignIn() ? MF_CHECKED : MF_UNCHECKED), TraySignInCommand,
                L"Start at sign-in");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, TrayQuitCommand, L"Quit");
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if its owner is in the foreground.
    SetForegroundWindow(window);
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen != 0) Choose(chosen);
}

LRESULT CALLBACK TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == TaskbarCreated && TaskbarCreated != 0) {
        AddIcon(window);
        Owner->DesktopChanged();
        return 0;
    }
    switch (message) {
    case TrayCallbackMessage:
        if (LOWORD(lParam) == WM_RBUTTONUP || LOWORD(lParam) == WM_CONTEXTMENU ||
            LOWORD(lParam) == WM_LBUTTONUP)
            ShowMenu(window);
        return 0;
    case WM_COMMAND:
        Choose(LOWORD(wParam));
        return 0;
    case WM_DISPLAYCHANGE:
        Owner->DesktopChanged();
        return 0;
    case WM_CLOSE:
        Owner->Quit();
        return 0;
    case WM_ENDSESSION:
        if (wParam != FALSE) Owner->Quit();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

HWND CreateTray(TTrayOwner& owner) {
    Owner = &owner;
    TaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = TrayProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = TrayWindowClass;
    RegisterClassExA(&windowClass);
    // Top-level, never shown: a message-only window would not hear the desktop's broadcasts.
    HWND window =
        CreateWindowExA(WS_EX_TOOLWINDOW, TrayWindowClass, "quorvelantix wallpaper", WS_POPUP, 0, 0,
                        0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window != nullptr) AddIcon(window);
    return window;
}

void RemoveTray(HWND window) {
    if (window == nullptr) return;
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window;
    icon.uID = IconId;
    Shell_NotifyIconW(NIM_DELETE, &icon);
    DestroyWindow(window);
}
