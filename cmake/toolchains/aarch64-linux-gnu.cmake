# 64-bit ARM Linux, from an x86-64 Debian machine: Debian's cross compiler
# (g++-aarch64-linux-gnu), which brings its own C and C++ libraries in
# /usr/aarch64-linux-gnu, so programs link without a system root. The programs run
# here under user-mode QEMU (qemu-user), which CMake puts in front of every program it
# runs for the build and the tests (GoogleTest's test discovery, CTest).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers for the target only from the cross toolchain's folder; the
# build's own tools (pkg-config, QEMU) from the machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: where QEMU finds the target's dynamic loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
