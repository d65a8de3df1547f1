# What `cmake --install` puts in place.
#
# Windows: a flat folder for the zip, the executable named by its word size
# (quorvelantix-32bit.exe, quorvelantix-64bit.exe), the Windows readme and the licence, both with
# the line ends Notepad expects. Its icon resource is made in src/platform/windows/.
if(WIN32)
  math(EXPR QV_WORD_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
  install(PROGRAMS $<TARGET_FILE:quorvelantix> DESTINATION . RENAME quorvelantix-${QV_WORD_BITS}bit.exe)
  foreach(pair "docs/README-windows.txt:README-windows.txt" "LICENSE:LICENSE.txt")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
    file(READ ${from} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/dist/${to} "${text}")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dist/${to} DESTINATION .)
  endforeach()
  return()
endif()

# Linux (GNUInstallDirs under CMAKE_INSTALL_PREFIX): the program, its desktop entry, its icons from 16 to 512 pixels, its AppStream metadata, a manual page
# in section 6, the licence with a changelog in the documentation folder, and the link and the
# settings file that make the program a hack of the X11 screen-saver daemon. The icons are drawn
# at build time by qv-render-icon, which builds the program's own sprite for each size.
include(GNUInstallDirs)

# The one name the desktop entry, the metadata and the icons go by.
set(QV_APP_ID io.github.quorvelantix.Quorvelantix)
# The date of the release that PROJECT_VERSION names.
set(QV_RELEASE_DATE 2026-12-14)
set(QV_RELEASE_DATE_RFC2822 "Mon, 14 Dec 2026 12:00:00 +0000")
set(QV_MAINTAINER "quorvelantix developers <maintainers@users.noreply.github.com>")
set(QV_ICON_SIZES 16 22 24 32 48 64 128 256 512)

find_program(QV_GZIP gzip REQUIRED)

# The icon tool is tools/'s; a cross build runs a host build's.
if(CMAKE_CROSSCOMPILING)
  include(cmake/host-tools.cmake)
  set(QV_RENDER_ICON_DEPENDS qv_host_tools ${QV_RENDER_ICON})
else()
  set(QV_RENDER_ICON qv-render-icon)
  set(QV_RENDER_ICON_DEPENDS qv-render-icon)
endif()

set(QV_DATA_DIR ${CMAKE_CURRENT_BINARY_DIR}/data)
set(QV_DATA_FILES)
foreach(size IN LISTS QV_ICON_SIZES)
  set(dir ${QV_DATA_DIR}/icons/hicolor/${size}x${size}/apps)
  add_custom_command(OUTPUT ${dir}/${QV_APP_ID}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${QV_RENDER_ICON} png ${size} ${dir}/${QV_APP_ID}.png
    DEPENDS ${QV_RENDER_ICON_DEPENDS}
    COMMENT "Drawing the ${size} x ${size} icon")
  list(APPEND QV_DATA_FILES ${dir}/${QV_APP_ID}.png)
endforeach()

configure_file(data/${QV_APP_ID}.metainfo.xml.in ${QV_DATA_DIR}/${QV_APP_ID}.metainfo.xml @ONLY)
configure_file(data/${QV_APP_ID}.desktop ${QV_DATA_DIR}/${QV_APP_ID}.desktop COPYONLY)
configure_file(data/quorvelantix.6.in ${QV_DATA_DIR}/quorvelantix.6 @ONLY)
configure_file(data/changelog.in ${QV_DATA_DIR}/changelog @ONLY)

# Debian's machine-readable copyright file, around the text of LICENSE.
file(READ LICENSE QV_LICENSE_TEXT)
string(REGEX REPLACE "\n+$" "" QV_LICENSE_TEXT "${QV_LICENSE_TEXT}")
string(REGEX REPLACE "\n\n" "\n.\n" QV_LICENSE_TEXT "${QV_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " QV_LICENSE_TEXT "${QV_LICENSE_TEXT}")
configure_file(data/copyright.in ${QV_DATA_DIR}/copyright @ONLY)

# Manual pages and changelogs go compressed; -n keeps the result the same from build to build.
foreach(page quorvelantix.6 changelog)
  add_custom_command(OUTPUT ${QV_DATA_DIR}/${page}.gz
    COMMAND ${QV_GZIP} -9nc ${QV_DATA_DIR}/${page} > ${QV_DATA_DIR}/${page}.gz
    DEPENDS ${QV_DATA_DIR}/${page})
  list(APPEND QV_DATA_FILES ${QV_DATA_DIR}/${page}.gz)
endforeach()
add_custom_target(qv_data ALL DEPENDS ${QV_DATA_FILES})

if(TARGET quorvelantix)
  install(TARGETS quorvelantix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The toy as a display hack of the X11 screen-saver daemon (xscreensaver): the daemon runs its
  # hacks from its own folder, so a relative link there names the program, and its settings
  # program lists each hack by one XML file. Which hacks run is the user's choice (the programs:
  # list of ~/.xscreensaver, as the manual page says); no package edits it.
  set(QV_HACK_DIR ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
  file(RELATIVE_PATH QV_HACK_TARGET /prefix/${QV_HACK_DIR} /prefix/${CMAKE_INSTALL_BINDIR}/quorvelantix)
  file(MAKE_DIRECTORY ${QV_DATA_DIR}/xscreensaver)
  file(CREATE_LINK ${QV_HACK_TARGET} ${QV_DATA_DIR}/xscreensaver/quorvelantix SYMBOLIC)
  install(FILES ${QV_DATA_DIR}/xscreensaver/quorvelantix DESTINATION ${QV_HACK_DIR})
  install(FILES data/quorvelantix.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
  # The wallpaper at login: a systemd user unit that the user enables (no package enables it),
  # and an autostart entry that the user may copy to ~/.config/autostart (in /etc/xdg/autostart it
  # would start for every user).
  # The unit names the program where it is installed: the prefix of the install (cmake --install
  # --prefix, or the package's), known only then.
  install(CODE "
    set(QV_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/data/quorvelantix-wallpaper.service.in\"
                   \"${QV_DATA_DIR}/unit/quorvelantix-wallpaper.service\" @ONLY)")
  install(FILES ${QV_DATA_DIR}/unit/quorvelantix-wallpaper.service DESTINATION lib/systemd/user)
  install(FILES data/quorvelantix-wallpaper.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvelantix)
endif()
install(FILES ${QV_DATA_DIR}/${QV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QV_DATA_DIR}/${QV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS QV_ICON_SIZES)
  install(FILES ${QV_DATA_DIR}/icons/hicolor/${size}x${size}/apps/${QV_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${QV_DATA_DIR}/quorvelantix.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${QV_DATA_DIR}/copyright ${QV_DATA_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
