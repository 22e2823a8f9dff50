#include "gfxlift.h"
#include "msdos_calls.h"
#include "msdos_dos.h"

// The start-up code calls this once the .bss is clear.
extern "C" void gfx_com_main() {
    gfx::MsDos dos;
    gfx::run_gfxlift(dos);
}
