// The pointer's picture over the window: the cursor theme's arrow.
//
// Platform: a Wayland compositor.
// Relies on: libwayland-cursor (the theme named by $XCURSOR_THEME, else the default one, else
// the library's own cursors), $XCURSOR_SIZE (24 when unset), drawn at the window's integer
// scale.
// Does not: animate cursors, or change the picture while the pointer stays over the window.
#include "platform/wayland/wayland.h"

#include <cstdlib>

#include <wayland-client.h>
#include <wayland-cursor.h>

namespace wayland {
namespace {

int CursorSize() {
    const char* value = std::getenv("XCURSOR_SIZE");
    const int size = value != nullptr ? std::atoi(value) : 0;
    return size > 0 && size <= 512 ? size : 24;
}

} // namespace

void ShowArrow(wl_pointer* pointer, std::uint32_t serial) {
    Client& c = C();
    Cursor& cursor = c.cursor;
    if (!cursor.wanted) {
        wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
        return;
    }
    const int scale = c.window.geometry.viewported ? IntegerScale() : c.window.geometry.bufferScale;
    if (cursor.theme == nullptr || cursor.themeScale != scale) {
        if (cursor.theme != nullptr) wl_cursor_theme_destroy(cursor.theme);
        cursor.theme =
            wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), CursorSize() * scale, c.shm);
        cursor.themeScale = scale;
    }
    if (cursor.theme == nullptr) return;
    wl_cursor* arrow = wl_cursor_theme_get_cursor(cursor.theme, "left_ptr");
    if (arrow == nullptr) arrow = wl_cursor_theme_get_cursor(cursor.theme, "default");
    if (arrow == nullptr || arrow->image_count == 0) return;
    wl_cursor_image* image = arrow->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (buffer == nullptr) return;
    if (cursor.surface == nullptr) cursor.surface = wl_compositor_create_surface(c.compositor);
    wl_surface_set_buffer_scale(cursor.surface, scale);
    wl_surface_attach(cursor.surface, buffer, 0, 0);
    wl_surface_damage_buffer(cursor.surface, 0, 0, static_cast<std::int32_t>(image->width),
                             static_cast<std::int32_t>(image->height));
    wl_surface_commit(cursor.surface);
    wl_pointer_set_cursor(pointer, serial, cursor.surface,
                          static_cast<std::int32_t>(image->hotspot_x) / scale,
                          static_cast<std::int32_t>(image->hotspot_y) / scale);
}

void ReleaseCursor() {
    Cursor& cursor = C().cursor;
    if (cursor.surface != nullptr) wl_surface_destroy(cursor.surface);
    if (cursor.theme != nullptr) wl_cursor_theme_destroy(cursor.theme);
    cursor = Cursor{};
}

} // namespace wayland
