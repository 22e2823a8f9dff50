/*
 * Runs GFXLIFT on the host's DOS layer; the call never returns.
 */
#include "gfxlift.h"
#include "host_dos.h"

int main() {
    gfx::HostDos dos;
    gfx::run_gfxlift(dos);
}
