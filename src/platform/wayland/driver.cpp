// The Wayland driver's entry in the table of display drivers.
//
// Platform: a Wayland compositor with xdg-shell and wl_shm; layer-shell for a screen saver.
// Relies on: the files beside this one, each for one concern.
// Does not: start when $WAYLAND_DISPLAY is unset (the X11 driver is tried then).
#include "platform/wayland/wayland.h"

#include <cstdio>

namespace wayland {
namespace {

bool Open(std::string& failure) {
    if (!Connect(failure)) return false;
    if (!OpenWindow(failure)) {
        DestroyWindow();
        Disconnect();
        return false;
    }
    return true;
}

// A saver's run: its first process shows nothing, and a part's window is the layer surface that
// UseMonitor makes; no toplevel comes before either (CreateWindow makes one if asked).
bool OpenForSaver(std::string& failure) {
    if (!Connect(failure)) return false;
    C().windowSetAside = true;
    return true;
}

void Close() {
    if (!HasClient()) return;
    DestroyWindow();
    PrintStatistics();
    if (C().statistics)
        std::fprintf(stderr, "quorvelantix: wayland: deadline waits %llu\n",
                     static_cast<unsigned long long>(C().deadlineWaits));
    Disconnect();
}

posix::Screen Screen() {
    return PrimaryScreen();
}

bool Create(const posix::WindowRequest& request, std::string& failure) {
    return CreateWindow(request, failure);
}

void Show() {
    ShowWindow();
}

void Destroy() {
    DestroyWindow();
}

std::unique_ptr<posix::Drawing> Drawing(std::string& failure) {
    std::unique_ptr<posix::Drawing> drawing = OpenDrawing();
    if (!drawing) failure = "the window's surface is gone: nothing to present to";
    return drawing;
}

void Wait(int wakeFd, int milliseconds) {
    WaitForEvents(wakeFd, milliseconds);
}

// The outputs, in the order the compositor listed them (Wayland has no primary output: the first
// is its first). The first process of a saver asks for them and draws nothing: a toplevel that
// Open made goes.
std::vector<posix::Monitor> Monitors() {
    SetWindowAside();
    DispatchOwnerQueue();
    return ListMonitors();
}

bool UseMonitor(const std::string& name, std::string& failure) {
    return UseOutput(name, false, failure);
}

bool UseWallpaper(const std::string& name, std::string& failure) {
    return UseOutput(name, true, failure);
}

} // namespace
} // namespace wayland

namespace posix {
const Driver WaylandDriver = {
    .name = "wayland",
    .Open = wayland::Open,
    .Close = wayland::Close,
    .PrimaryScreen = wayland::Screen,
    .CreateWindow = wayland::Create,
    .ShowWindow = wayland::Show,
    .DestroyWindow = wayland::Destroy,
    .OpenDrawing = wayland::Drawing,
    .WaitForInput = wayland::Wait,
    .KeepDisplayOn = wayland::KeepDisplayOn,
    .Monitors = wayland::Monitors,
    .UseMonitor = wayland::UseMonitor,
    .CanShowSaver = wayland::LayerShellOffered,
    .OpenForSaver = wayland::OpenForSaver,
    .UseWallpaper = wayland::UseWallpaper,
    .CanShowWallpaper = wayland::LayerShellOfferedForWallpaper,
};
} // namespace posix
