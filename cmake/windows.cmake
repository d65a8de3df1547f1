# The Windows program, cross-built with MinGW-w64 (cmake/toolchain-mingw-*.cmake): quorvelantix.exe
# over the system's own user32, gdi32 and kernel32, with its manifest, version record and icon;
# and two
# console checks run under Wine by tests/e2e/windows_wine_test.py: qv-precision-check.exe (the x87
# mode on threads that Windows starts) and qv-separator-check.exe (the user's decimal separator).
# The unit tests and benchmarks need the headless backend and are not built here.
enable_language(RC)
include(ExternalProject)

# The icon is drawn by qv-render-icon, which has to run here, on the build machine: a host build of
# the project that makes that one tool.
ExternalProject_Add(qv_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target qv-render-icon
  BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/host-tools/qv-render-icon
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
set(QV_ICON_PATH ${CMAKE_CURRENT_BINARY_DIR}/quorvelantix.ico)
add_custom_command(OUTPUT ${QV_ICON_PATH}
  COMMAND ${CMAKE_BINARY_DIR}/host-tools/qv-render-icon ico ${QV_ICON_PATH} 16 20 24 32 40 48 64 256
  DEPENDS qv_host_tools ${CMAKE_BINARY_DIR}/host-tools/qv-render-icon
  COMMENT "Drawing the icon")

# Statically linked, winpthreads included, so that the .exe needs no DLL beyond Windows' own.
set(QV_WINDOWS_LINK -static -static-libgcc -static-libstdc++)

set(QV_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(QV_MANIFEST_PATH ${CMAKE_CURRENT_BINARY_DIR}/quorvelantix.manifest)
configure_file(src/platform/windows/quorvelantix.manifest ${QV_MANIFEST_PATH} @ONLY)
configure_file(src/platform/windows/quorvelantix.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/quorvelantix.rc @ONLY)

add_executable(quorvelantix WIN32
  src/platform/windows/main_windows.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/quorvelantix.rc
)
qv_target(quorvelantix)
target_link_libraries(quorvelantix PRIVATE qv_program user32 gdi32 kernel32)
target_link_options(quorvelantix PRIVATE -mwindows ${QV_WINDOWS_LINK} $<$<CONFIG:Release>:-s>)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/quorvelantix.rc PROPERTIES
  OBJECT_DEPENDS "${QV_MANIFEST_PATH};${QV_ICON_PATH}")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Address space above 2 GiB where Windows offers it (4 GiB under 64-bit Windows): nothing in
  # the program takes an address for a signed number.
  target_link_options(quorvelantix PRIVATE -Wl,--large-address-aware)
endif()

add_executable(qv-precision-check tests/platform/windows_precision_check.cpp)
target_include_directories(qv-precision-check PRIVATE ${PROJECT_SOURCE_DIR}/tests)
qv_target(qv-precision-check)
target_link_libraries(qv-precision-check PRIVATE qv_program user32 gdi32 kernel32)
target_link_options(qv-precision-check PRIVATE ${QV_WINDOWS_LINK})

add_executable(qv-separator-check tests/platform/windows_separator_check.cpp)
qv_target(qv-separator-check)
target_link_libraries(qv-separator-check PRIVATE qv_rtl kernel32)
target_link_options(qv-separator-check PRIVATE ${QV_WINDOWS_LINK})
