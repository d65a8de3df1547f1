// The counts a run writes for a test (pace_report.h).
// Platform: Windows (MinGW-w64, 32- and 64-bit). Relies on the C run-time's files and on
// StepsTaken and RefreshesWaitedFor. Does not decide when the counts are written (saver.cpp and
// wallpaper.cpp do).
#include "common/world.h"
#include "platform/win32.h"
#include "platform/windows/pace_report.h"

#include <cstdio>

void WriteRunCounts(const std::string& suffix, double seconds, const std::string& extra) {
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("QV_STATS_FILE", path, sizeof(path));
    if (length == 0 || length >= sizeof(path)) return;
    // Written aside, then moved over the file: a reader never sees half a line.
    const std::string target = std::string(path, length) + suffix;
    const std::string aside = target + ".new";
    std::FILE* file = std::fopen(aside.c_str(), "w");
    if (file == nullptr) return;
    std::fprintf(file, "steps %llu, refreshes %llu, seconds %.3f%s\n",
                 static_cast<unsigned long long>(StepsTaken.load()),
                 static_cast<unsigned long long>(RefreshesWaitedFor()), seconds, extra.c_str());
    std::fclose(file);
    MoveFileExA(aside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}
