// What a run did, for a test to read its pace: QV_STATS_FILE names a file that the program writes
// "steps N, refreshes N, seconds S" to at its end (a wallpaper's part also while it runs, with
// ", held 0|1" after: whether it is paused).
// Platform: Windows.
#pragma once

#include <cstdint>
#include <string>

// How many times WaitForRefresh said the display takes a picture (refresh.cpp): at most one
// picture a refresh is shown.
std::uint64_t RefreshesWaitedFor();

// Writes the counts of the run so far (StepsTaken, RefreshesWaitedFor, `seconds`, then `extra`)
// to QV_STATS_FILE with `suffix` after its name; nothing when the variable is not set.
void WriteRunCounts(const std::string& suffix, double seconds, const std::string& extra = {});
