// Holding a paced run's pictures: while held, the display's pace (refresh.cpp) says that nothing
// can be seen, so the run takes no step and draws nothing, and the held time is not counted.
// Platform: Windows.
#pragma once

// From any thread; the simulation thread sees it at its next wait.
void HoldRefreshes(bool held);
