# Hardened binaries, as Debian builds its own: the compile and link options of every target of the
# project (executables and libraries alike, the generated protocol code included).
#
# Linux: fortified libc calls (where the optimiser can see sizes: -O2 and up, and not under the
# sanitizers, which replace those calls themselves), stack protector and stack clash probes,
# position-independent executables, and read-only relocations bound at start-up.
# Windows (MinGW-w64): address space layout randomisation and a non-executable stack and heap,
# with 64-bit randomisation on the 64-bit build.
if(WIN32)
  add_link_options(-Wl,--dynamicbase -Wl,--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_link_options(-Wl,--high-entropy-va)
  endif()
  return()
endif()

include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE qv_pie_failure LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "The compiler cannot link position-independent executables: ${qv_pie_failure}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection)
if(NOT QV_SANITIZE)
  # Some compilers define it already (Ubuntu's); one definition, ours.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(-Wl,-z,relro,-z,now)
