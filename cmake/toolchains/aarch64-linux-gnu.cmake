# 64-bit ARM Linux (arm64: Raspberry Pi 3 and later on a 64-bit system), with Debian's
# g++-aarch64-linux-gnu and qemu-aarch64 for the tests.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GFX_CROSS_TRIPLET aarch64-linux-gnu)
set(GFX_QEMU_CPU aarch64)
set(GFX_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
