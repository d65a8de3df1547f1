// JSON dumps of the program's state, for the snapshot tool.
#pragma once

#include <ostream>

// The sprite metrics, the four pixel lists and both colour tables.
void WriteSpriteJson(std::ostream& out);

struct TRunSummary {
    long long Frames = 0;
    int ExitCode = 0;
};
// Screen, scale, walls, the random number, steps, frames, the last readout, both balls.
void WriteStateJson(std::ostream& out, const TRunSummary& run);
