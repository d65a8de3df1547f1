// The connection to the compositor and the globals it offers.
//
// Platform: a Wayland compositor that $WAYLAND_DISPLAY (or $WAYLAND_SOCKET) leads to.
// Relies on: libwayland-client; wl_compositor 4 (buffer damage), wl_shm and xdg_wm_base, which
// every desktop compositor offers; wp_viewporter, wp_fractional_scale_manager_v1,
// zwp_idle_inhibit_manager_v1, zxdg_output_manager_v1 and zwlr_layer_shell_v1 when there.
// Does not: reconnect (a compositor that goes away ends the program, as a click would), read the
// socket on a drawing thread's behalf (those dispatch their own queue), or poll the socket while a
// paced run's drawing thread reads it (that thread wakes this one for the events of its queue).
#include "platform/wayland/wayland.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <wayland-client.h>

#include "fractional-scale-v1-client.h"
#include "idle-inhibit-unstable-v1-client.h"
#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace wayland {
namespace {

std::unique_ptr<Client> client;

void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmBaseListener = {OnPing};

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    Client& c = C();
    const std::string_view kind(interface);
    auto bind = [&](const wl_interface* type, std::uint32_t wanted) {
        return wl_registry_bind(registry, name, type, std::min(version, wanted));
    };
    if (kind == wl_compositor_interface.name && version >= 4) {
        c.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (kind == wl_shm_interface.name) {
        c.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (kind == xdg_wm_base_interface.name) {
        c.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c.wmBase, &wmBaseListener, nullptr);
    } else if (kind == wp_viewporter_interface.name) {
        c.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (kind == wp_fractional_scale_manager_v1_interface.name) {
        c.fractionalScaleManager = static_cast<wp_fractional_scale_manager_v1*>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (kind == zwp_idle_inhibit_manager_v1_interface.name) {
        c.idleInhibitManager = static_cast<zwp_idle_inhibit_manager_v1*>(
            bind(&zwp_idle_inhibit_manager_v1_interface, 1));
    } else if (kind == zxdg_output_manager_v1_interface.name && c.xdgOutputManager == nullptr) {
        c.xdgOutputManager =
            static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
        NameOutputs();
    } else if (kind == zwlr_layer_shell_v1_interface.name && c.layerShell == nullptr) {
        c.layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
    } else if (kind == "zwlr_foreign_toplevel_manager_v1" && c.toplevelManagerName == 0) {
        c.toplevelManagerName = name;
        c.toplevelManagerVersion = version;
    } else if (kind == wl_output_interface.name) {
        AddOutput(name, version);
    } else if (kind == wl_seat_interface.name) {
        AddSeat(name, version);
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t name) {
    OutputRemoved(name);
    RemoveOutput(name);
    RemoveSeat(name);
}
const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};

bool EnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

[[noreturn]] void Lost() {
    posix::Sink::ConnectionLost();
}

} // namespace

Client& C() {
    return *client;
}

bool HasClient() {
    return client != nullptr;
}

bool Connect(std::string& failure) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* socket = std::getenv("WAYLAND_SOCKET");
    if ((name == nullptr || *name == '\0') && (socket == nullptr || *socket == '\0')) {
        failure = "WAYLAND_DISPLAY is not set";
        return false;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        failure = std::string("cannot connect to the compositor at '") +
                  (name != nullptr ? name : "WAYLAND_SOCKET") + "': " + std::strerror(errno);
        return false;
    }
    client = std::make_unique<Client>();
    Client& c = *client;
    c.display = display;
    c.ownerWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    c.statistics = EnvironmentFlag("QV_WAYLAND_STATS");
    c.registry = wl_display_get_registry(display);
    wl_registry_add_listener(c.registry, &registryListener, nullptr);
    // The first round trip lists the globals; the second brings what the bound ones say at once
    // (the outputs' modes and scales, the seat's capabilities).
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
        failure = "the compositor closed the connection while listing its globals";
        Disconnect();
        return false;
    }
    const char* missing = c.compositor == nullptr ? "wl_compositor 4"
                          : c.shm == nullptr      ? "wl_shm"
                          : c.wmBase == nullptr   ? "xdg_wm_base"
                                                  : nullptr;
    if (missing != nullptr) {
        failure = std::string("the compositor does not offer ") + missing;
        Disconnect();
        return false;
    }
    return true;
}

void Disconnect() {
    if (!client) return;
    Client& c = *client;
    ForgetToplevels();
    ReleaseCursor();
    ReleaseInput();
    for (auto& output : c.outputs) {
        if (output->xdgOutput != nullptr) zxdg_output_v1_destroy(output->xdgOutput);
        if (wl_output_get_version(output->proxy) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output->proxy);
        else
            wl_output_destroy(output->proxy);
    }
    c.outputs.clear();
    if (c.fractionalScaleManager != nullptr)
        wp_fractional_scale_manager_v1_destroy(c.fractionalScaleManager);
    if (c.idleInhibitManager != nullptr) zwp_idle_inhibit_manager_v1_destroy(c.idleInhibitManager);
    if (c.viewporter != nullptr) wp_viewporter_destroy(c.viewporter);
    if (c.xdgOutputManager != nullptr) zxdg_output_manager_v1_destroy(c.xdgOutputManager);
    if (c.layerShell != nullptr) {
        if (zwlr_layer_shell_v1_get_version(c.layerShell) >=
            ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(c.layerShell);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(c.layerShell));
    }
    if (c.wmBase != nullptr) xdg_wm_base_destroy(c.wmBase);
    if (c.shm != nullptr) wl_shm_destroy(c.shm);
    if (c.compositor != nullptr) wl_compositor_destroy(c.compositor);
    if (c.registry != nullptr) wl_registry_destroy(c.registry);
    wl_display_flush(c.display);
    wl_display_disconnect(c.display);
    if (c.ownerWakeFd >= 0) close(c.ownerWakeFd);
    client.reset();
}

void DispatchOwnerQueue() {
    if (wl_display_dispatch_pending(C().display) < 0) Lost();
}

bool DispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    wl_display* display = C().display;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // What another thread read for this queue waits in it: dispatched before any sleep, and
        // the condition checked after every dispatch, never only after a poll.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return false;
        }
        if (done()) {
            wl_display_cancel_read(display);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(display);
            ++C().deadlineWaits;
            return true;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            if (wl_display_read_events(display) < 0) return false;
        } else {
            wl_display_cancel_read(display);
            if (ready < 0 && errno != EINTR) return false;
        }
        if (wl_display_dispatch_pending(display) < 0) return false;
    }
}

namespace {

void TakeOwnerEvents() {
    TakeLayerConfigure();
    TakeKeyboardLoss();
}

// While the socket is lent: what the drawing thread read for this queue, then a sleep until it
// says more came, `wakeFd` or `milliseconds`. No read is prepared here, which would hold that
// thread's reads until this one woke.
void WaitForLentEvents(int wakeFd, int milliseconds) {
    Client& c = C();
    DispatchOwnerQueue();
    TakeOwnerEvents();
    bool unsent = false;
    if (wl_display_flush(c.display) < 0) {
        if (errno != EAGAIN) Lost();
        unsent = true;
    }
    pollfd fds[3] = {{c.ownerWakeFd, POLLIN, 0},
                     {unsent ? wl_display_get_fd(c.display) : -1, POLLOUT, 0},
                     {wakeFd, POLLIN, 0}};
    poll(fds, wakeFd >= 0 ? 3 : 2, milliseconds);
    if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        if (read(c.ownerWakeFd, &count, sizeof count) < 0 && errno != EAGAIN) Lost();
    }
    DispatchOwnerQueue();
    if (wl_display_get_error(c.display) != 0) Lost();
    TakeOwnerEvents();
}

} // namespace

void WaitForEvents(int wakeFd, int milliseconds) {
    Client& c = C();
    wl_display* display = c.display;
    if (SocketLent()) {
        WaitForLentEvents(wakeFd, milliseconds);
        return;
    }
    bool dispatched = false;
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) Lost();
        dispatched = true;
    }
    // Events another thread read for this queue were just handled: the caller looks at them
    // before any sleep, since the socket will not tell of them again.
    if (dispatched) {
        wl_display_cancel_read(display);
        TakeOwnerEvents();
        if (wl_display_flush(display) < 0 && errno != EAGAIN) Lost();
        return;
    }
    // Requests wait in the buffer until flushed; a full socket is flushed when it drains.
    bool unsent = false;
    if (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display);
            Lost();
        }
        unsent = true;
    }
    // The owner's wake-up: the socket was lent to a drawing thread meanwhile.
    pollfd fds[3] = {
        {wl_display_get_fd(display), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0},
        {c.ownerWakeFd, POLLIN, 0},
        {wakeFd, POLLIN, 0}};
    const int ready = poll(fds, wakeFd >= 0 ? 3 : 2, milliseconds);
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        if (wl_display_read_events(display) < 0) Lost();
    } else {
        wl_display_cancel_read(display);
    }
    if ((fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        if (read(c.ownerWakeFd, &count, sizeof count) < 0 && errno != EAGAIN) Lost();
    }
    DispatchOwnerQueue();
    if (wl_display_get_error(display) != 0) Lost();
    TakeOwnerEvents();
}

} // namespace wayland
