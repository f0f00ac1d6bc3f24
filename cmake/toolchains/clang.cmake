# clang of the LLVM release pinned in cmake/pins.env, the one LLVM whose tools the
# project uses (the formatter and RealtimeSanitizer's runtime are of the same release).
include("${CMAKE_CURRENT_LIST_DIR}/../Pins.cmake")
set(CMAKE_C_COMPILER "clang-${SPINBRAKE_LLVM_VERSION}")
set(CMAKE_CXX_COMPILER "clang++-${SPINBRAKE_LLVM_VERSION}")
