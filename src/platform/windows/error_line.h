// One line on standard error, for a person who started the program from a console or a script.
// Platform: Windows only. A GUI program started from Explorer has no standard error: the line then
// goes nowhere, and the exit code alone tells.
#pragma once

#include "platform/win32.h"

#include <string>

inline void ErrorLine(const std::string& text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    const std::string line = "quorvelantix: " + text + "\n";
    DWORD written = 0;
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
