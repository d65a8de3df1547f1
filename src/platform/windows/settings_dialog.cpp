// The settings dialog of the screen saver: the dialog resource QV_SETTINGS_DIALOG
// (quorvelantix.rc.in) with a trackbar for the pace, the pace as text beside it, OK and Cancel.
// Platform: Windows (MinGW-w64, 32- and 64-bit). Relies on comctl32 for the trackbar, whichever
// version the manifest brings (it names none, so Windows gives the classic 5.8; the messages used
// here are in every version since 4.70), and on settings.cpp for the stored pace. Does not read
// the command line (saver.cpp hands it the owner) and keeps nothing but what OK stores.
#include "platform/windows/settings_dialog.h"

#include "platform/windows/settings.h"
#include "platform/windows/settings_dialog_ids.h"

#include <commctrl.h>

#include <cstdint>
#include <string>

namespace {

constexpr const char* Title = "quorvelantix";
// An arrow key moves the slider by a line, Page Up and Page Down and a click beside the thumb by
// a page; a tick marks every page.
constexpr LPARAM LineSteps = 1000;
constexpr LPARAM PageSteps = 5000;
constexpr WPARAM TickSteps = 5000;
// What the dialog ends with when OK could not store the pace: neither IDOK nor IDCANCEL.
constexpr INT_PTR NotStored = 0x100;

std::uint32_t SliderPace(HWND dialog) {
    return static_cast<std::uint32_t>(
        SendDlgItemMessageA(dialog, QV_SETTINGS_SPEED, TBM_GETPOS, 0, 0));
}

void ShowPace(HWND dialog, std::uint32_t stepsPerSecond) {
    const std::string text = std::to_string(stepsPerSecond) + " steps a second";
    SetDlgItemTextA(dialog, QV_SETTINGS_SPEED_TEXT, text.c_str());
}

INT_PTR CALLBACK SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        const HWND slider = GetDlgItem(dialog, QV_SETTINGS_SPEED);
        SendMessageA(slider, TBM_SETRANGEMIN, FALSE, TStoredPace::Lowest);
        SendMessageA(slider, TBM_SETRANGEMAX, FALSE, TStoredPace::Highest);
        SendMessageA(slider, TBM_SETLINESIZE, 0, LineSteps);
        SendMessageA(slider, TBM_SETPAGESIZE, 0, PageSteps);
        SendMessageA(slider, TBM_SETTICFREQ, TickSteps, 0);
        const std::uint32_t pace = ReadStoredPace();
        SendMessageA(slider, TBM_SETPOS, TRUE, static_cast<LPARAM>(pace));
        ShowPace(dialog, pace);
        // The focus goes to the first control that takes it: the slider, so the arrow keys move
        // it at once.
        return TRUE;
    }
    case WM_HSCROLL:
        // The slider moved, by the mouse or a key.
        ShowPace(dialog, SliderPace(dialog));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            const long result = StorePace(SliderPace(dialog));
            if (result != ERROR_SUCCESS) {
                const std::string text = std::string(Title) +
                                         ": the speed could not be saved in the registry (error " +
                                         std::to_string(result) + ").";
                MessageBoxA(dialog, text.c_str(), Title, MB_OK | MB_ICONERROR);
                EndDialog(dialog, NotStored);
                return TRUE;
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            // Also the title bar's close button and Escape.
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace

int ShowSettingsDialog(HWND owner) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_BAR_CLASSES;
    // Should it fail, the dialog cannot make its trackbar and says so below.
    InitCommonControlsEx(&controls);
    const INT_PTR ended = DialogBoxParamA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(QV_SETTINGS_DIALOG), owner, SettingsProc, 0);
    if (ended == -1 || ended == 0) {
        const std::string text = std::string(Title) +
                                 ": the settings dialog could not be shown (error " +
                                 std::to_string(GetLastError()) + ").";
        MessageBoxA(owner, text.c_str(), Title, MB_OK | MB_ICONERROR);
        return 1;
    }
    return ended == NotStored ? 1 : 0;
}
