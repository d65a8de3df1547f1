# The Windows program, cross-built with MinGW-w64 (cmake/toolchain-mingw-*.cmake): quorvelantix.exe
# over the system's own user32, gdi32 and kernel32, with its manifest and version record; and two
# console checks run under Wine by tests/e2e/windows_wine_test.py: qv-precision-check.exe (the x87
# mode on threads that Windows starts) and qv-separator-check.exe (the user's decimal separator).
# The unit tests and benchmarks need the headless backend and are not built here.
enable_language(RC)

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
  OBJECT_DEPENDS ${QV_MANIFEST_PATH})
install(TARGETS quorvelantix RUNTIME DESTINATION bin)

add_executable(qv-precision-check tests/platform/windows_precision_check.cpp)
target_include_directories(qv-precision-check PRIVATE ${PROJECT_SOURCE_DIR}/tests)
qv_target(qv-precision-check)
target_link_libraries(qv-precision-check PRIVATE qv_program user32 gdi32 kernel32)
target_link_options(qv-precision-check PRIVATE ${QV_WINDOWS_LINK})

add_executable(qv-separator-check tests/platform/windows_separator_check.cpp)
qv_target(qv-separator-check)
target_link_libraries(qv-separator-check PRIVATE qv_rtl kernel32)
target_link_options(qv-separator-check PRIVATE ${QV_WINDOWS_LINK})
