// The screen saver's one setting, its pace, as the user's registry keeps it:
// HKEY_CURRENT_USER\Software\quorvelantix, the REG_DWORD StepsPerSecond.
// Platform: Windows only.
#pragma once

#include "app/pace.h"

#include <cstdint>

// The paces that the settings dialog offers and the registry may hold, and the one without a
// setting: the X11 daemon's Speed slider has the same range and default.
struct TStoredPace {
    static constexpr std::uint32_t Lowest = 1000;
    static constexpr std::uint32_t Highest = 50000;
    static constexpr std::uint32_t Default = TPace::DefaultStepsPerSecond;
};

// The stored pace in steps a second; TStoredPace::Default when there is none, or when what is
// there is no REG_DWORD or lies outside TStoredPace's range.
std::uint32_t ReadStoredPace();

// Keeps `stepsPerSecond` (within TStoredPace's range) as the user's pace; the system's error code
// when it could not, else ERROR_SUCCESS.
long StorePace(std::uint32_t stepsPerSecond);
