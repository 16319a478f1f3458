# Cross-compiles the engine for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu), e.g.
#
#   cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
#
# The arm64 libraries are looked up in Debian's multiarch layout (<root>/usr/lib/aarch64-linux-gnu,
# <root>/usr/include/aarch64-linux-gnu), where <root> is QV_ARM64_ROOT: a folder holding arm64
# packages unpacked as dpkg would lay them out (scripts/cross-arm64.sh makes one), or, when it is
# empty, the machine itself (the packages installed as :arm64 next to the native ones).
# When qemu-aarch64 is installed, the build runs the programs it makes through it (the tests'
# discovery, ctest, custom commands).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The toolchain file is read again for every compiler check, in a project of its own: the root
# travels with the environment too.
if(NOT DEFINED QV_ARM64_ROOT AND DEFINED ENV{QV_ARM64_ROOT})
  set(QV_ARM64_ROOT "$ENV{QV_ARM64_ROOT}")
endif()
set(QV_ARM64_ROOT "${QV_ARM64_ROOT}" CACHE PATH
    "Folder of unpacked arm64 Debian packages; empty for the machine's own multiarch install")
set(ENV{QV_ARM64_ROOT} "${QV_ARM64_ROOT}")
if(QV_ARM64_ROOT)
  set(qv_arm64_root "${QV_ARM64_ROOT}")
else()
  set(qv_arm64_root "/")
endif()
string(REGEX REPLACE "/$" "" qv_arm64_prefix "${qv_arm64_root}")

# The cross compiler's own C and C++ runtimes live in /usr/aarch64-linux-gnu; headers, libraries and
# package files are taken from there and from the root only, programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu "${qv_arm64_root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A root's multiarch headers (jconfig.h, SDL's and Lua's configuration) are found as the machine's
# own are, and the linker finds the libraries the root's libraries need there too.
if(QV_ARM64_ROOT)
  set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${qv_arm64_prefix}/usr/include/aarch64-linux-gnu")
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${qv_arm64_prefix}/usr/include/aarch64-linux-gnu")
  set(qv_arm64_link "-Wl,-rpath-link,${qv_arm64_prefix}/usr/lib/aarch64-linux-gnu:${qv_arm64_prefix}/lib/aarch64-linux-gnu")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "${qv_arm64_link}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "${qv_arm64_link}")
  set(CMAKE_MODULE_LINKER_FLAGS_INIT "${qv_arm64_link}")
endif()

# pkg-config reads the arm64 package files only, and prefixes their paths with the root.
set(ENV{PKG_CONFIG_LIBDIR}
    "${qv_arm64_prefix}/usr/lib/aarch64-linux-gnu/pkgconfig:${qv_arm64_prefix}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
if(QV_ARM64_ROOT)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${qv_arm64_prefix}")
else()
  unset(ENV{PKG_CONFIG_SYSROOT_DIR})
endif()

# qemu finds the dynamic loader and the C runtimes under -L; the root's libraries are on the
# program's library path.
find_program(QV_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(QV_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QV_QEMU_AARCH64};-L;/usr/aarch64-linux-gnu")
  if(QV_ARM64_ROOT)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR
         "-E;LD_LIBRARY_PATH=${qv_arm64_prefix}/usr/lib/aarch64-linux-gnu:${qv_arm64_prefix}/lib/aarch64-linux-gnu")
  endif()
endif()
