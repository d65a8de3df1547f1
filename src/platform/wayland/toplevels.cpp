// A wallpaper's view of the other windows: whether a fullscreen or maximised one is on its
// output, which hides the wallpaper there even where the compositor goes on sending frame
// callbacks to what it does not show.
//
// Platform: a Wayland compositor with wlr-foreign-toplevel-management-unstable-v1 (sway, Wayfire,
// labwc, Hyprland; not KWin or GNOME, where the wallpaper pauses by frame callbacks alone).
// Relies on: zwlr_foreign_toplevel_manager_v1 1 to 3; each handle's state array and output_enter
// and output_leave, taken together at its done event; the owner thread's queue.
// Does not: look at windows that are neither fullscreen nor maximised, however much of the output
// they cover, or at windows of other workspaces that the compositor still says are on the output
// (sway tells of shown workspaces only).
#include "platform/wayland/wayland.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <wayland-client.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace wayland {
namespace {

struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // As the events since the last done tell them, and as that done made them.
    bool pendingCovers = false;
    bool covers = false;
    std::vector<wl_output*> pendingOutputs;
    std::vector<wl_output*> outputs;
};

struct Watch {
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels;
};

// Between WatchToplevels and ForgetToplevels, on the owner thread.
std::unique_ptr<Watch> watch;
// Read by the drawing thread that waits for the display's pace.
std::atomic<bool> covered{false};

void Recount() {
    if (watch == nullptr) return;
    const Client& c = C();
    wl_output* ours = nullptr;
    for (const auto& output : c.outputs)
        if (output->name == c.saverOutput) ours = output->proxy;
    const bool now = ours != nullptr &&
                     std::any_of(watch->toplevels.begin(), watch->toplevels.end(), [&](auto& t) {
                         return t->covers && std::find(t->outputs.begin(), t->outputs.end(),
                                                       ours) != t->outputs.end();
                     });
    covered = now;
}

Toplevel* Find(zwlr_foreign_toplevel_handle_v1* handle) {
    for (auto& t : watch->toplevels)
        if (t->handle == handle) return t.get();
    return nullptr;
}

void OnTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void OnAppId(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}

void OnOutputEnter(void*, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output) {
    Toplevel* t = Find(handle);
    if (t != nullptr && std::find(t->pendingOutputs.begin(), t->pendingOutputs.end(), output) ==
                            t->pendingOutputs.end())
        t->pendingOutputs.push_back(output);
}

void OnOutputLeave(void*, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output) {
    Toplevel* t = Find(handle);
    if (t != nullptr) std::erase(t->pendingOutputs, output);
}

void OnState(void*, zwlr_foreign_toplevel_handle_v1* handle, wl_array* state) {
    Toplevel* t = Find(handle);
    if (t == nullptr) return;
    bool large = false, minimised = false;
    const std::size_t count = state->size / sizeof(std::uint32_t);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        std::memcpy(&value, static_cast<const char*>(state->data) + i * sizeof value, sizeof value);
        if (value == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED ||
            value == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN)
            large = true;
        if (value == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) minimised = true;
    }
    t->pendingCovers = large && !minimised;
}

void OnDone(void*, zwlr_foreign_toplevel_handle_v1* handle) {
    Toplevel* t = Find(handle);
    if (t == nullptr) return;
    t->covers = t->pendingCovers;
    t->outputs = t->pendingOutputs;
    Recount();
}

void OnClosed(void*, zwlr_foreign_toplevel_handle_v1* handle) {
    std::erase_if(watch->toplevels, [handle](auto& t) { return t->handle == handle; });
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    Recount();
}

void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    OnTitle, OnAppId, OnOutputEnter, OnOutputLeave, OnState, OnDone, OnClosed, OnParent};

void OnToplevel(void*, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    auto t = std::make_unique<Toplevel>();
    t->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, nullptr);
    watch->toplevels.push_back(std::move(t));
}

void OnFinished(void*, zwlr_foreign_toplevel_manager_v1* manager) {
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    if (watch != nullptr && watch->manager == manager) watch->manager = nullptr;
}

const zwlr_foreign_toplevel_manager_v1_listener managerListener = {OnToplevel, OnFinished};

} // namespace

void WatchToplevels() {
    Client& c = C();
    if (watch != nullptr || c.toplevelManagerName == 0) return;
    watch = std::make_unique<Watch>();
    watch->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
        c.registry, c.toplevelManagerName, &zwlr_foreign_toplevel_manager_v1_interface,
        std::min<std::uint32_t>(c.toplevelManagerVersion, 3)));
    zwlr_foreign_toplevel_manager_v1_add_listener(watch->manager, &managerListener, nullptr);
}

bool OutputCovered() {
    return covered.load();
}

void ForgetToplevels() {
    if (watch == nullptr) return;
    for (auto& t : watch->toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
    if (watch->manager != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(watch->manager);
    watch.reset();
    covered = false;
}

} // namespace wayland
