# 32-bit ARM Linux with hardware floating point (armhf: Raspberry Pi OS 32-bit), with
# Debian's g++-arm-linux-gnueabihf and qemu-arm for the tests.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(GFX_CROSS_TRIPLET arm-linux-gnueabihf)
set(GFX_QEMU_CPU arm)
set(GFX_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
