# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) against the
# multiarch :arm64 development packages, which install next to the host's under /usr.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QV_CROSS_TRIPLET aarch64-linux-gnu)

find_program(CMAKE_CXX_COMPILER NAMES ${QV_CROSS_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${QV_CROSS_TRIPLET}-gcc REQUIRED)
set(CMAKE_LIBRARY_ARCHITECTURE ${QV_CROSS_TRIPLET})

# The headers are shared with the host in /usr/include and the libraries sit in
# /usr/lib/aarch64-linux-gnu, so the root stays /; the host's own library folders are never searched
# for aarch64 (CMAKE_LIBRARY_ARCHITECTURE picks the multiarch one). pkg-config reads only the arm64
# and the architecture-free .pc files; wayland-scanner is still the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QV_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Tests and test discovery run the arm64 executables under user-mode qemu, with the loader and
# every library from the :arm64 packages (libc6:arm64 puts the loader at /lib/ld-linux-aarch64.so.1).
# Not "-L /usr/aarch64-linux-gnu": that is the cross toolchain's loader, of another glibc build
# than libc6:arm64's libc.so.6, and the two together hang in pthread_create.
find_program(QV_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(QV_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_QEMU_AARCH64})
endif()
