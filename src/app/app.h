// The application shell: the world derived from the screen, the window, start-up and shutdown.
#pragma once

#include "platform/win32.h"

#include <cstdint>

extern WNDCLASSEXA WindowClass;
extern HANDLE SimulationThreadHandle;

// Registers the window class and creates the window, hidden.
void RegisterAndCreateWindow();
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The shutdown of a left click or a close: stops the simulation, frees the frame buffers,
// unregisters the class, has the desktop redrawn and ends the message loop.
void Shutdown();
// Stops the simulation thread if it still runs and frees the frame buffers; safe to repeat.
void StopSimulationAndFreeBuffers();

// The whole run, start-up to process end; returns the process's exit code: 0, or 1 when start-up
// failed (after telling the user why).
int ProgramMain();
