# A cross build cannot run what it builds while it builds: a host build of the project makes the
# tools it needs on the build machine. The Windows builds need the icon tool, which draws the icon;
# the arm64 build also needs the headless tool, which the arm64 one is compared with byte for byte
# (tests/program/identity_test.py). QV_HOST_TOOLS names the tools (both when unset); included by
# the first place that needs them.
include_guard(GLOBAL)
include(ExternalProject)
if(NOT QV_HOST_TOOLS)
  set(QV_HOST_TOOLS qv-render-icon quorvelantix-headless)
endif()
set(QV_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(QV_RENDER_ICON ${QV_HOST_TOOLS_DIR}/qv-render-icon CACHE INTERNAL "The host build's icon tool")
set(QV_HOST_HEADLESS ${QV_HOST_TOOLS_DIR}/quorvelantix-headless CACHE INTERNAL "The host build's snapshot tool")
list(TRANSFORM QV_HOST_TOOLS PREPEND ${QV_HOST_TOOLS_DIR}/ OUTPUT_VARIABLE byproducts)
ExternalProject_Add(qv_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${QV_HOST_TOOLS_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j 2 --target ${QV_HOST_TOOLS}
  BUILD_BYPRODUCTS ${byproducts}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
