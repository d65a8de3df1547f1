// Outputs and the display scale: what the program's screen is in physical pixels, and the
// monitors a screen saver covers.
//
// Platform: a Wayland compositor.
// Relies on: wl_output 2 (its integer scale, current mode, corner and transform), its name from
// version 4 or else from xdg-output 2; fractional-scale-v1 with viewporter for a scale between
// whole numbers.
// Does not: follow the window to another output once its size is fixed (the program measures
// its screen once; a saver's layer surface takes the size its configure events tell), or read
// xdg-output's logical size (the configure event gives it).
#include "platform/wayland/wayland.h"

#include <algorithm>

#include <wayland-client.h>

#include "xdg-output-unstable-v1-client.h"

namespace wayland {
namespace {

void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t transform) {
    auto* output = static_cast<Output*>(data);
    output->x = x;
    output->y = y;
    output->transform = transform;
}

void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
    auto* output = static_cast<Output*>(data);
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    output->modeWidth = width;
    output->modeHeight = height;
}

void OnDone(void* data, wl_output*) {
    static_cast<Output*>(data)->done = true;
}

void OnScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
}

void OnName(void* data, wl_output*, const char* name) {
    static_cast<Output*>(data)->label = name;
}

void OnDescription(void*, wl_output*, const char*) {}

const wl_output_listener outputListener = {.geometry = OnGeometry,
                                           .mode = OnMode,
                                           .done = OnDone,
                                           .scale = OnScale,
                                           .name = OnName,
                                           .description = OnDescription};

void OnXdgPosition(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void OnXdgSize(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void OnXdgDone(void*, zxdg_output_v1*) {}

void OnXdgName(void* data, zxdg_output_v1*, const char* name) {
    auto* output = static_cast<Output*>(data);
    output->label = name;
    output->awaitingLabel = false;
}

void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener xdgOutputListener = {.logical_position = OnXdgPosition,
                                                   .logical_size = OnXdgSize,
                                                   .done = OnXdgDone,
                                                   .name = OnXdgName,
                                                   .description = OnXdgDescription};

// An output older than wl_output 4 asks xdg-output (2 and later) for its name.
void AskName(Output& output) {
    Client& c = C();
    if (output.xdgOutput != nullptr || c.xdgOutputManager == nullptr ||
        wl_output_get_version(output.proxy) >= WL_OUTPUT_NAME_SINCE_VERSION ||
        zxdg_output_manager_v1_get_version(c.xdgOutputManager) < ZXDG_OUTPUT_V1_NAME_SINCE_VERSION)
        return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(c.xdgOutputManager, output.proxy);
    zxdg_output_v1_add_listener(output.xdgOutput, &xdgOutputListener, &output);
    output.awaitingLabel = true;
}

// The output the window is on (a saver's: the one it was put on), or the first one before it is
// on any.
const Output* WindowOutput() {
    const Client& c = C();
    for (const auto& output : c.outputs)
        if (c.saverOutput != 0 && output->name == c.saverOutput) return output.get();
    for (const auto& output : c.outputs)
        if (output->entered) return output.get();
    return c.outputs.empty() ? nullptr : c.outputs.front().get();
}

// What a saver's part is told to cover: the output's name, else one of our own that stays the
// output's while the compositor runs (the registry's names are the same for every client).
std::string MonitorName(const Output& output) {
    return !output.label.empty() ? output.label : "wl_output-" + std::to_string(output.name);
}

} // namespace

void AddOutput(std::uint32_t name, std::uint32_t version) {
    if (version < 2) return; // no scale event: the outputs that have one decide
    auto output = std::make_unique<Output>();
    output->name = name;
    output->proxy = static_cast<wl_output*>(
        wl_registry_bind(C().registry, name, &wl_output_interface, std::min(version, 4u)));
    wl_output_add_listener(output->proxy, &outputListener, output.get());
    AskName(*output);
    C().outputs.push_back(std::move(output));
}

void RemoveOutput(std::uint32_t name) {
    auto& outputs = C().outputs;
    const auto gone = std::find_if(outputs.begin(), outputs.end(),
                                   [name](const auto& output) { return output->name == name; });
    if (gone == outputs.end()) return;
    if ((*gone)->xdgOutput != nullptr) zxdg_output_v1_destroy((*gone)->xdgOutput);
    if (wl_output_get_version((*gone)->proxy) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release((*gone)->proxy);
    else
        wl_output_destroy((*gone)->proxy);
    outputs.erase(gone);
}

void NameOutputs() {
    for (auto& output : C().outputs)
        AskName(*output);
}

std::vector<posix::Monitor> ListMonitors() {
    std::vector<posix::Monitor> monitors;
    for (const auto& output : C().outputs) {
        if (!output->done || output->awaitingLabel || output->modeWidth <= 0 ||
            output->modeHeight <= 0)
            continue;
        const bool turned = (output->transform & 1) != 0; // 90 or 270 degrees, flipped or not
        posix::Monitor m;
        m.name = MonitorName(*output);
        m.x = output->x;
        m.y = output->y;
        m.width = turned ? output->modeHeight : output->modeWidth;
        m.height = turned ? output->modeWidth : output->modeHeight;
        m.primary = monitors.empty(); // Wayland has none: the compositor's first output
        monitors.push_back(m);
    }
    return monitors;
}

Output* FindOutput(const std::string& name) {
    for (const posix::Monitor& monitor : ListMonitors())
        if (monitor.name == name)
            for (auto& output : C().outputs)
                if (MonitorName(*output) == name) return output.get();
    return nullptr;
}

int IntegerScale() {
    const Client& c = C();
    int entered = 0, any = 1;
    for (const auto& output : c.outputs) {
        any = std::max(any, output->scale);
        if (output->entered) entered = std::max(entered, output->scale);
    }
    if (entered > 0) return entered;
    // A saver's surface before it is shown: the output it is put on.
    for (const auto& output : c.outputs)
        if (c.saverOutput != 0 && output->name == c.saverOutput) return output->scale;
    return any;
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
