# How the end-to-end tests reach the programs. Natively they run the built files. In a
# cross build the programs are for another CPU and the kernel here cannot run them, so the
# tests run them through a small launcher that starts them under the emulator; the tests see
# the launcher as the program. GFX_E2E_UNDER_QEMU tells them which, for the few checks that
# cannot hold under an emulator.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(GFX_E2E_UNDER_QEMU 1)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
  foreach(program gfxveil gfxlift)
    set(launcher ${PROJECT_BINARY_DIR}/emulated/${program})
    file(GENERATE OUTPUT ${launcher}
         CONTENT "#!/bin/sh
# Runs ${program} for the tests under the emulator; says so when this user cannot reach it.
program=\"$<TARGET_FILE:${program}>\"
[ -r \"$program\" ] || { echo \"launcher cannot reach $program\" >&2; exit 126; }
exec \"${emulator}\" \"$program\" \"$@\"
"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    string(TOUPPER ${program} name)
    set(GFX_E2E_${name} ${launcher})
  endforeach()
else()
  set(GFX_E2E_UNDER_QEMU 0)
  set(GFX_E2E_GFXVEIL $<TARGET_FILE:gfxveil>)
  set(GFX_E2E_GFXLIFT $<TARGET_FILE:gfxlift>)
endif()
