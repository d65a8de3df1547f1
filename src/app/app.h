// The application shell: the world derived from the screen, the window, start-up and shutdown.
#pragma once

#include "app/mode.h"
#include "platform/win32.h"

#include <cstdint>

// How this run shows the toy; the platform's entry decides it from the command line.
struct TRunPlan {
    TRunMode Mode = TRunMode::Normal;
    // Preview: the window whose client area the toy covers as a child window, and that area's
    // size, which the world is sized to instead of the screen's.
    HWND Parent = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Without a parent and with a size: the window covers this rectangle of the screen (one
    // monitor of several, X and Y in virtual-screen coordinates) instead of the primary screen,
    // and the world is sized to it.
    std::int32_t X = 0;
    std::int32_t Y = 0;
    // False for the windows of a saver's other monitors: the window is never activated, takes no
    // keyboard, and losing the focus (to the part that has it) does not end it.
    bool TakesFocus = true;
    // Simulation steps a second (TPace's bounds), or 0: as fast as it goes, each frame copied to
    // the window as it is composed.
    std::uint32_t StepsPerSecond = 0;
    // Called once the window is made, before it is shown: a wallpaper's platform puts it where it
    // belongs (behind the desktop's icons) and watches what pauses it.
    void (*WindowMade)(HWND window) = nullptr;
};

extern TRunPlan RunPlan;
// The class of the toy's window, by which a saver's other processes find it.
constexpr const char* WindowClassName = "Quorvelantix";
extern WNDCLASSEXA WindowClass;
extern HANDLE SimulationThreadHandle;

// Registers the window class and creates the window, hidden: full screen, or a child of
// RunPlan.Parent that covers its client area.
void RegisterAndCreateWindow();
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The shutdown of a left click or a close: stops the simulation, frees the frame buffers,
// unregisters the class, has the desktop redrawn and ends the message loop.
void Shutdown();
// Stops the simulation thread if it still runs and frees the frame buffers; safe to repeat.
void StopSimulationAndFreeBuffers();

// The whole run, start-up to process end, in the modes that show the toy (Normal, Saver, Preview,
// HostWindow); returns the process's exit code: 0, or 1 when start-up failed (after telling the
// user why).
int ProgramMain(const TRunPlan& plan = {});

// A window that the toy was given changed size: the toy starts afresh at the new size, as a
// fresh start at that size would. Its own window's procedure calls this; ends the run (exit code
// 1, with the reason) when the frame buffers for the new size cannot be made.
void RestartAtSize(std::int32_t width, std::int32_t height);
// The host of a window that the toy was given asks for a new run in it (the X11 screen locker
// xsecurelock resets its saver so when its prompt closes): the toy starts afresh at its size, in
// the same process. The platform posts this message to the window; only that mode heeds it.
constexpr UINT StartAfreshMessage = WM_APP + 1;
void StartAfresh();

// Which input ends the toy in a mode: a left click in the normal run; in the Windows saver, any
// key or button, the pointer moved more than PointerSlack pixels from where it first was, or the
// window losing activation (unless `focusEnds` is false: a saver window that never takes the
// focus); nothing in a preview or a window that the toy was given.
class TEndingInput {
  public:
    static constexpr int PointerSlack = 4;
    explicit TEndingInput(TRunMode mode, bool focusEnds = true)
        : mode_(mode), focusEnds_(focusEnds) {}
    bool Ends(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    TRunMode mode_;
    bool focusEnds_;
    bool pointerKnown_ = false;
    int startX_ = 0;
    int startY_ = 0;
};
