# A Linux cross build (the arm64 preset) cannot run what it builds while it builds: a host build of
# the project makes the icon tool that draws the icons, and the headless tool that the arm64 one is
# compared with byte for byte (tests/app/identity_test.py). Included by the tests and the install
# rules, whichever comes first.
include_guard(GLOBAL)
include(ExternalProject)
set(QV_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(QV_RENDER_ICON ${QV_HOST_TOOLS_DIR}/qv-render-icon CACHE INTERNAL "The host build's icon tool")
set(QV_HOST_HEADLESS ${QV_HOST_TOOLS_DIR}/quorvelantix-headless CACHE INTERNAL "The host build's snapshot tool")
ExternalProject_Add(qv_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${QV_HOST_TOOLS_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j 2 --target qv-render-icon quorvelantix-headless
  BUILD_BYPRODUCTS ${QV_HOST_TOOLS_DIR}/qv-render-icon ${QV_HOST_TOOLS_DIR}/quorvelantix-headless
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
