# Packages, made by CPack from the install rules (cmake/install.cmake), all named after the project
# version. On Linux: a Debian package (its dependencies worked out by dpkg-shlibdeps from the
# shared libraries the program links) and a tarball of the same tree. On Windows: a zip, each
# executable in it also as a screen saver (.scr). A zip with both executables is made from the
# 64-bit build by adding the 32-bit build's install project (CPACK_INSTALL_CMAKE_PROJECTS, as
# mk/package.mk does).
set(CPACK_PACKAGE_NAME quorvelantix)
set(CPACK_PACKAGE_VENDOR "the quorvelantix developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two red balls on a rod tumble over a felt-green screen")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/quorvelantix/quorvelantix)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 2) # compressing may use both cores, no more

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quorvelantix-${PROJECT_VERSION}-windows)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # The screen saver is the same file under the name Windows gives screen savers:
  # quorvelantix-64bit.scr beside quorvelantix-64bit.exe, byte for byte (install(PROGRAMS) does not
  # strip), read from the same build as the .exe that cmake/install.cmake installs.
  if(TARGET quorvelantix)
    math(EXPR QV_SCR_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
    install(PROGRAMS $<TARGET_FILE:quorvelantix> DESTINATION . RENAME quorvelantix-${QV_SCR_BITS}bit.scr)
  endif()
else()
  set(CPACK_GENERATOR DEB TGZ)
  execute_process(COMMAND uname -m OUTPUT_VARIABLE QV_MACHINE OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(CMAKE_CROSSCOMPILING)
    # The machine the program is built for (aarch64 in the arm64 preset), not this one; CPack asks
    # dpkg for the package's architecture otherwise.
    set(QV_MACHINE ${CMAKE_SYSTEM_PROCESSOR})
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    endif()
  endif()
  set(CPACK_PACKAGE_FILE_NAME quorvelantix-${PROJECT_VERSION}-linux-${QV_MACHINE})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QV_MAINTAINER}")
  # Not "games": Debian keeps those in /usr/games, which is not on every PATH (root's, for one),
  # and the desktop entry starts the program by its bare name.
  set(CPACK_DEBIAN_PACKAGE_SECTION x11)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CPACK_PACKAGE_HOMEPAGE_URL})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The readout's font: fontconfig's sans-serif has to find one (the libraries come by shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core | fonts-liberation2 | fonts-freefont-ttf")
  # It brings a display hack for the X11 screen-saver daemon (cmake/install.cmake), which it does
  # not need itself.
  set(CPACK_DEBIAN_PACKAGE_ENHANCES xscreensaver)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the extended description.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "A full-screen desktop toy: two shaded red balls, joined by a rigid rod,\n"
      "tumble over a felt-green field that covers the whole screen and bounce\n"
      "off its edges. The top left corner shows the rod length and the sum of\n"
      "the two ball speeds. A left click ends it.\n"
      ".\n"
      "It is also a display hack for the X11 screen-saver daemon, XScreenSaver.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})

  # A stripped install (CPACK_STRIP_FILES) also drops the compilers' version notes, which strip
  # alone keeps.
  if(TARGET quorvelantix AND CMAKE_STRIP)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:quorvelantix>\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()
endif()

include(CPack)

if(QV_BUILD_TESTS AND NOT WIN32)
  add_subdirectory(tests/package)
endif()
