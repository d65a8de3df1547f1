// The screen saver's pace in the user's registry.
// Platform: Windows (MinGW-w64, 32- and 64-bit). Relies on advapi32's registry functions, which
// every Windows has. Does not decide when the stored pace counts (saver.cpp does: /s and /p, unless
// the command line gives one) and shows nothing (settings_dialog.cpp does).
#include "platform/windows/settings.h"

#include "platform/win32.h"

namespace {

constexpr const char* SettingsKey = "Software\\quorvelantix";
constexpr const char* PaceValueName = "StepsPerSecond";

} // namespace

std::uint32_t ReadStoredPace() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return TStoredPace::Default;
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG result = RegQueryValueExA(key, PaceValueName, nullptr, &type,
                                         reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // Anything else was not written by the dialog: a person's slip in an editor, or another
    // program's. The saver starts at its own pace rather than refuse.
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value) ||
        value < TStoredPace::Lowest || value > TStoredPace::Highest)
        return TStoredPace::Default;
    return value;
}

long StorePace(std::uint32_t stepsPerSecond) {
    if (stepsPerSecond < TStoredPace::Lowest || stepsPerSecond > TStoredPace::Highest)
        return ERROR_INVALID_PARAMETER;
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    const DWORD value = stepsPerSecond;
    result = RegSetValueExA(key, PaceValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof(value));
    RegCloseKey(key);
    return result;
}
