// What a run did, for a test to read its pace: QV_STATS_FILE names a file that the program writes
// "steps N, refreshes N, seconds S" to at its end.
// Platform: Windows.
#pragma once

#include <cstdint>

// How many times WaitForRefresh said the display takes a picture (refresh.cpp): at most one
// picture a refresh is shown.
std::uint64_t RefreshesWaitedFor();
