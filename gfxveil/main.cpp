/*
 * Runs the program on the host's DOS layer; run_gfxveil never returns.
 */
#include "gfxveil.h"
#include "host_dos.h"

int main() {
    gfx::HostDos dos;
    gfx::run_gfxveil(dos);
}
