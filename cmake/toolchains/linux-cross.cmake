# Shared by the ARM Linux toolchain files: Debian's cross compiler for GFX_CROSS_TRIPLET,
# its libraries under /usr/<triplet>, and qemu-user to run what it builds, so that the
# tests (and gtest_discover_tests) run on the build machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${GFX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GFX_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${GFX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user-static and qemu-user name the same emulator differently; -L lets a dynamic
# program find the target's loader and libraries.
find_program(GFX_QEMU NAMES qemu-${GFX_QEMU_CPU}-static qemu-${GFX_QEMU_CPU}
             NO_CMAKE_FIND_ROOT_PATH)
if(NOT GFX_QEMU)
  message(FATAL_ERROR "qemu-${GFX_QEMU_CPU}-static or qemu-${GFX_QEMU_CPU} is needed to run "
                      "the tests; install qemu-user-static")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${GFX_QEMU} -L /usr/${GFX_CROSS_TRIPLET})

# The Debian architecture the package is built for.
set(GFX_DEBIAN_ARCHITECTURE ${GFX_DEBIAN_ARCH})
