# The Wayland display driver: libwayland-client and libwayland-cursor, and the client code of the
# protocols it speaks, generated at build time by wayland-scanner from the system's
# wayland-protocols (xdg-shell; viewporter and fractional-scale-v1 where the compositor offers them).
#
# Declares the driver qv_wayland (qv_display_driver: QV_HAVE_WAYLAND, QV_DISPLAY_DRIVERS) and
# qv_wayland_protocols when every piece is found; without them the Linux program is built with its
# other drivers only.

set(QV_HAVE_WAYLAND OFF)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(QV_WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client wayland-cursor)
  pkg_get_variable(QV_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
  pkg_get_variable(QV_WAYLAND_SCANNER wayland-scanner wayland_scanner)
endif()

if(QV_WAYLAND_CLIENT_FOUND AND QV_WAYLAND_PROTOCOLS_DIR AND QV_WAYLAND_SCANNER
   AND EXISTS ${QV_WAYLAND_PROTOCOLS_DIR}/staging/fractional-scale/fractional-scale-v1.xml)
  enable_language(C)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
  file(MAKE_DIRECTORY ${generated})
  set(protocol_sources)
  foreach(protocol
      stable/xdg-shell/xdg-shell
      stable/viewporter/viewporter
      staging/fractional-scale/fractional-scale-v1)
    get_filename_component(name ${protocol} NAME)
    set(xml ${QV_WAYLAND_PROTOCOLS_DIR}/${protocol}.xml)
    add_custom_command(
      OUTPUT ${generated}/${name}-client.h ${generated}/${name}.c
      COMMAND ${QV_WAYLAND_SCANNER} client-header ${xml} ${generated}/${name}-client.h
      COMMAND ${QV_WAYLAND_SCANNER} private-code ${xml} ${generated}/${name}.c
      DEPENDS ${xml}
      COMMENT "wayland-scanner ${name}")
    list(APPEND protocol_sources ${generated}/${name}-client.h ${generated}/${name}.c)
  endforeach()
  add_library(qv_wayland_protocols STATIC ${protocol_sources})
  target_include_directories(qv_wayland_protocols PUBLIC ${generated})
  target_link_libraries(qv_wayland_protocols PUBLIC PkgConfig::QV_WAYLAND_CLIENT)

  qv_display_driver(wayland
    SOURCES
      src/platform/wayland/connection.cpp
      src/platform/wayland/output.cpp
      src/platform/wayland/window.cpp
      src/platform/wayland/input.cpp
      src/platform/wayland/presenting.cpp
      src/platform/wayland/cursor.cpp
      src/platform/wayland/driver.cpp
    LIBRARIES qv_wayland_protocols)
endif()

if(QV_HAVE_WAYLAND)
  # What the toy's Wayland figures are measured against (make bench).
  add_executable(quorvelantix-wayland-floor bench/wayland_floor.cpp)
  qv_target(quorvelantix-wayland-floor)
  target_link_libraries(quorvelantix-wayland-floor PRIVATE qv_wayland_protocols)
  # Gives a headless compositor's seat a pointer for the end-to-end tests.
  add_executable(qv-wayland-pointer tests/e2e/wayland_pointer.cpp)
  qv_target(qv-wayland-pointer)
  target_link_libraries(qv-wayland-pointer PRIVATE PkgConfig::QV_WAYLAND_CLIENT)
endif()
