// Outputs and the display scale: what the program's screen is in physical pixels.
//
// Platform: a Wayland compositor.
// Relies on: wl_output 2 (its integer scale and current mode); fractional-scale-v1 with
// viewporter for a scale between whole numbers.
// Does not: follow the window to another output once its size is fixed (the program measures
// its screen once), or read xdg-output (the configure event gives the logical size).
#include "platform/wayland/wayland.h"

#include <algorithm>

#include <wayland-client.h>

namespace wayland {
namespace {

void OnGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t) {}

void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
    auto* output = static_cast<Output*>(data);
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    output->modeWidth = width;
    output->modeHeight = height;
}

void OnDone(void*, wl_output*) {}

void OnScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
}

// Bound at version 2: the name and description of version 4 never come.
const wl_output_listener outputListener = {.geometry = OnGeometry,
                                           .mode = OnMode,
                                           .done = OnDone,
                                           .scale = OnScale,
                                           .name = nullptr,
                                           .description = nullptr};

// The output the window is on, or the first one before it is on any.
const Output* WindowOutput() {
    const auto& outputs = C().outputs;
    for (const auto& output : outputs)
        if (output->entered) return output.get();
    return outputs.empty() ? nullptr : outputs.front().get();
}

} // namespace

void AddOutput(std::uint32_t name, std::uint32_t version) {
    if (version < 2) return; // no scale event: the outputs that have one decide
    auto output = std::make_unique<Output>();
    output->name = name;
    output->proxy = static_cast<wl_output*>(
        wl_registry_bind(C().registry, name, &wl_output_interface, std::min(version, 2u)));
    wl_output_add_listener(output->proxy, &outputListener, output.get());
    C().outputs.push_back(std::move(output));
}

void RemoveOutput(std::uint32_t name) {
    auto& outputs = C().outputs;
    const auto gone = std::find_if(outputs.begin(), outputs.end(),
                                   [name](const auto& output) { return output->name == name; });
    if (gone == outputs.end()) return;
    wl_output_destroy((*gone)->proxy);
    outputs.erase(gone);
}

int IntegerScale() {
    int entered = 0, any = 1;
    for (const auto& output : C().outputs) {
        any = std::max(any, output->scale);
        if (output->entered) entered = std::max(entered, output->scale);
    }
    return entered > 0 ? entered : any;
}

void ResolveGeometry(Geometry& g) {
    const bool fractional = g.preferredScale120 > 0 && C().viewporter != nullptr;
    g.viewported = fractional;
    g.bufferScale = fractional ? 1 : IntegerScale();
    g.scale = fractional ? g.preferredScale120 / 120.0 : g.bufferScale;
    if (g.logicalWidth <= 0 || g.logicalHeight <= 0) {
        // The compositor left the size to us: the whole output, as its mode tells it.
        const Output* output = WindowOutput();
        const int modeWidth = output != nullptr && output->modeWidth > 0 ? output->modeWidth : 640;
        const int modeHeight =
            output != nullptr && output->modeHeight > 0 ? output->modeHeight : 480;
        g.logicalWidth = std::max(1, static_cast<int>(modeWidth / g.scale));
        g.logicalHeight = std::max(1, static_cast<int>(modeHeight / g.scale));
    }
    if (fractional) {
        // The buffer size fractional-scale-v1 asks for: scaled, rounded half away from zero.
        g.width = (g.logicalWidth * g.preferredScale120 + 60) / 120;
        g.height = (g.logicalHeight * g.preferredScale120 + 60) / 120;
    } else {
        g.width = g.logicalWidth * g.bufferScale;
        g.height = g.logicalHeight * g.bufferScale;
    }
}

posix::Screen PrimaryScreen() {
    const Geometry& g = C().window.geometry;
    return posix::Screen{0, 0, g.width, g.height, g.scale};
}

} // namespace wayland
